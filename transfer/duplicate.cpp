#include "duplicate.h"

#include <cstdint>

#include "file_handle.h"
#include "texts.h"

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
outcome go_ahead(run_state& rs, const char* src, const char* dst) {
    if (rs.sys.same_file(src, dst)) return outcome_code::not_copied;
    file_handle h(rs.sys);
    if (rs.sys.open_write_existing(dst, h.slot()) != dos_error::none)
        return outcome_code::read_only;
    return outcome_code::transferred;
}

}  // namespace

outcome resolve_duplicate(run_state& rs, const char* src, const char* dst) {
    for (;;) {
        file_facts s, d;
        {
            file_handle hs(rs.sys), hd(rs.sys);
            if (rs.sys.open_read(src, hs.slot()) != dos_error::none ||
                rs.sys.open_read(dst, hd.slot()) != dos_error::none)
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
                return go_ahead(rs, src, dst);
            case 'O':
                return go_ahead(rs, src, dst);
            default:
                break;
        }
    }
}
