#include "duplicate.h"

#include <cstdint>
#include <string>
#include <string_view>

#include "file_handle.h"
#include "path_parts.h"
#include "text/texts.h"
#include "text/voice.h"

namespace {

struct file_facts {
    std::int64_t length = 0;
    file_stamp stamp;
    bool stamp_read = false;
};

// Size and stamp of one open file, by handle.
file_facts facts_of(dos_services& sys, const file_handle& h) {
    file_facts f;
    f.stamp_read = sys.get_stamp(h.get(), f.stamp);
    f.length = sys.file_length(h.get());
    return f;
}

void print_line(run_state& rs, text_id id, const file_facts& f) {
    const std::uint16_t d = f.stamp.date, t = f.stamp.time;
    // The real size: files here may pass 2 GB, which no DOS file did.
    con_printf(rs.sys, console_stream::out, text(rs, id), static_cast<long long>(f.length),
               (d >> 9) + 1980, (d >> 5) & 0x0F, d & 0x1F, t >> 11, (t >> 5) & 0x3F,
               (t & 0x1F) * 2);
}

// The preset answer, or one key with bit 0x20 cleared; no key at all (end
// of input) answers I, since asking again could never end.
int take_answer(run_state& rs) {
    if (rs.settings.dup_policy != 0) return rs.settings.dup_policy;
    // A dry run waits for no key: it says that the run would ask, and takes
    // the answer that no key gives.
    if (rs.settings.ext.dry_run) {
        con_printf(rs.sys, console_stream::out, "%s", text(rs, text_id::dup_would_ask));
        return 'I';
    }
    con_printf(rs.sys, console_stream::out, "%s", text(rs, text_id::dup_question));
    // A watch that runs without a terminal reads no keys: the answer is the
    // end of input's, whatever standard input holds.
    bool keys = !rs.settings.ext.watch || rs.sys.keys_from_terminal();
    int key = keys ? rs.sys.read_key() : -1;
    con_printf(rs.sys, console_stream::out, "\n");
    if (key < 0) return 'I';
    return key & ~0x20;
}

bool is_newer(const file_stamp& src, const file_stamp& dst) {
    if (src.date != dst.date) return src.date > dst.date;
    return src.time > dst.time;
}

// The go-ahead for an overwrite. Copying a file onto itself would destroy
// it, so nothing is copied; a destination that cannot be written is refused
// before anything touches it.
outcome go_ahead(run_state& rs, const char* src, const char* dst, sameness* seen) {
    sameness one = sameness_of(rs, src, dst);
    if (seen) *seen = one;
    if (one == sameness::same) return outcome_code::not_copied;
    file_handle h(rs.sys);
    if (rs.sys.open_write_existing(dst, h.slot()) != dos_error::none)
        return outcome_code::read_only;
    return outcome_code::transferred;
}

bool names_alike(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto fold = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; };
        if (fold(a[i]) != fold(b[i])) return false;
    }
    return true;
}

// Whether a new entry made in the folder of `here` shows in the folder of
// `there` under its name: 1 it does (one folder, two views), 0 it does not,
// -1 no entry could be made. The entry is a new temporary, gone again
// before this returns; a name never asked for before cannot be answered
// from a cache of either view.
int shows_through(run_state& rs, const char* here, const char* there) {
    std::string probe;
    if (rs.sys.make_probe(here, probe) != dos_error::none) return -1;
    rs.sys.guard_partial(probe);
    std::string_view t = there;
    std::string other(t.substr(0, leaf_start(t)));
    other += std::string_view(probe).substr(leaf_start(probe));
    file_identity id;
    bool shows = rs.sys.identify_path(other, id);
    if (!shows) {
        // A look that fails is taken again through the search, so that one
        // failed call is never read as the entry's absence.
        dos_find f;
        std::string name;
        shows = rs.sys.find_first(other, 0, f, name);
    }
    rs.sys.delete_file(probe);
    rs.sys.guard_partial("");
    return shows ? 1 : 0;
}

}  // namespace

sameness sameness_of(run_state& rs, const char* src, const char* dst) {
    if (rs.sys.same_file(src, dst)) return sameness::same;
    file_identity a, b;
    if (!rs.sys.identify_path(src, a) || !rs.sys.identify_path(dst, b)) return sameness::unknown;
    // One volume tells its files apart by their numbers.
    if (a.volume == b.volume) return sameness::distinct;
    std::string_view s = src, d = dst;
    if (!names_alike(s.substr(leaf_start(s)), d.substr(leaf_start(d)))) {
        // Another name of the same number may be a second link seen through
        // a view; nothing cheap tells it from a chance equal number.
        return a.number == b.number && a.length == b.length ? sameness::unknown
                                                            : sameness::distinct;
    }
    int seen = shows_through(rs, dst, src);
    if (seen < 0) seen = shows_through(rs, src, dst);
    if (seen < 0) return sameness::unknown;
    return seen > 0 ? sameness::same : sameness::distinct;
}

outcome resolve_duplicate(run_state& rs, const char* src, const char* dst, sameness* seen) {
    for (;;) {
        file_facts s, d;
        {
            file_handle hs(rs.sys), hd(rs.sys);
            dos_error e = rs.sys.open_read(src, hs.slot());
            if (e == dos_error::not_regular) return outcome_code::not_regular;
            if (e != dos_error::none || rs.sys.open_read(dst, hd.slot()) != dos_error::none)
                return outcome_code::unreadable;
            s = facts_of(rs.sys, hs);
            d = facts_of(rs.sys, hd);
        }
        con_printf(rs.sys, console_stream::out, "%s", text(rs, text_id::dup_heading));
        print_line(rs, text_id::dup_source, s);
        print_line(rs, text_id::dup_dest, d);
        switch (take_answer(rs)) {
            case 'I':
                return outcome_code::not_copied;
            case 'N':
                // A stamp that could not be read never makes the source newer:
                // a destination of unknown age may be the newer file.
                if (!s.stamp_read || !d.stamp_read || !is_newer(s.stamp, d.stamp))
                    return outcome_code::not_copied;
                return go_ahead(rs, src, dst, seen);
            case 'O':
                return go_ahead(rs, src, dst, seen);
            default:
                break;
        }
    }
}
