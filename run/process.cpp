#include "process.h"

#include <cstring>

#include "classify/archive_library.h"
#include "classify/archive_scan.h"
#include "classify/content.h"
#include "classify/destinations.h"
#include "classify/match.h"
#include "content_ahead.h"
#include "copy_ahead.h"
#include "found_name.h"
#include "report/report.h"
#include "text/text_field.h"
#include "text/texts.h"
#include "text/voice.h"
#include "transfer/copy.h"
#include "transfer/move.h"

namespace {

// The width of the name line's field (%-12s).
constexpr std::size_t name_columns = 12;

void out(run_state& rs, const char* s) {
    rs.sys.console_write(console_stream::out, output_line_ends(rs.sys, s));
}

// Outcomes after which the run goes on with the next file; over a tree,
// also a source that cannot be read.
bool goes_on(const run_state& rs, outcome r) {
    r = counted_as(r);
    if (r == outcome_code::unreadable && rs.settings.ext.unreadable_goes_on) return true;
    return r == outcome_code::read_only || r == outcome_code::not_copied ||
           r == outcome_code::disk_full || r == outcome_code::not_regular;
}

void report_failure(run_state& rs, outcome r) {
    mark_uncopied(rs, rs.work_path);
    report_outcome(rs, rs.work_path, r);
}

// The name as found: under --recursive, its path below the pattern's folder.
void show_name(run_state& rs) {
    con_printf(rs.sys, console_stream::out, text(rs, text_id::file_name),
               shown_column(rs, for_console(rs, console_stream::out, rs.work_path + rs.name_pos),
                            name_columns)
                   .c_str());
}

// A later volume of a split set goes where the set's deciding volume sends
// it: that volume is scanned (or its result taken, when this run scanned it
// already and it has left its folder since); a set whose deciding volume is
// missing goes to other_path, with a message.
int classify_volume(run_state& rs, const std::string& first, bool& done) {
    done = true;
    // The folder of the volume: its path less its bare name.
    std::string path(rs.work_path, std::strlen(rs.work_path) - std::strlen(rs.cur_name));
    path += first;
    if (rs.sys.file_exists(path)) {
        done = false;
        return 0;
    }
    if (auto seen = rs.volume_slots.find(path); seen != rs.volume_slots.end()) return seen->second;
    out(rs, "\n");
    con_printf(rs.sys, console_stream::err, text(rs, text_id::volume_without_first),
               shown_on(rs, console_stream::err, first).c_str());
    return -1;
}

// Picks the slot of an archive by its members. Returns the slot or -1, or
// the scan's outcome; -2 when the archive cannot be opened at all.
int classify_archive(run_state& rs, archive_reader reader, archive_type f,
                     const std::string& first) {
    std::string path = rs.work_path;
    if (reader == archive_reader::volume) {
        bool done = false;
        int r = classify_volume(rs, first, done);
        if (done) return r;
        path.resize(path.size() - std::strlen(rs.cur_name));
        path += first;
    }
    file_byte_stream stream(rs.sys);
    library_scan library(rs);
    // Something else in the archive's place (a FIFO put there since the
    // search) is never read: the archive cannot be read, and the run goes
    // on, as the reader of the other formats says it.
    dos_error lzh_open = dos_error::none;
    if (reader == archive_reader::lzh) lzh_open = stream.open_classified(rs.work_path);
    bool opened = lzh_open == dos_error::none || lzh_open == dos_error::not_regular;
    if (reader != archive_reader::lzh) {
        // The library reads in a child process, which no thread looking at
        // contents may be inside a call when it is made.
        looks_paused paused(rs.looks);
        opened = library.open(path, f);
    }
    if (!opened) {
        con_printf(rs.sys, console_stream::err, "%s", text(rs, text_id::archive_not_opened));
        return -2;
    }
    // The note is drawn over by the next line on a terminal; a file or a
    // pipe under --modern gets no backspaces to read.
    if (!rs.settings.ext.script_output || rs.sys.is_terminal(console_stream::out))
        out(rs, text(rs, text_id::archive_note));
    if (rs.settings.show_members) out(rs, text(rs, text_id::member_heading));
    int r = 0;
    if (reader == archive_reader::lzh) {
        r = lzh_open == dos_error::none ? scan_archive(rs, stream)
                                        : outcome_code::archive_unreadable;
        stream.close();
    } else {
        r = library.scan();
        // What a volume that may route a set gave, for its later volumes.
        std::string ignored;
        if (reader == archive_reader::volume || f == archive_type::rar ||
            f == archive_type::zip ||
            volume_role_of(rs.cur_name, ignored) == volume_role::deciding)
            rs.volume_slots[path] = r;
    }
    if (r >= outcome_code::archive_unreadable) {
        if (!rs.settings.show_members) out(rs, "\n");
        return r;
    }
    if (rs.settings.show_members) out(rs, text(rs, text_id::member_rule));
    return r;
}

// --mkdir: before the first line that copies into a directory, the line
// that creates it, once per directory. A destination in the current
// directory or at a root needs none.
void write_batch_dir(run_state& rs) {
    std::string_view dst = rs.dest_path;
    std::size_t cut = dst.find_last_of("\\/:");
    if (cut == std::string_view::npos || dst[cut] == ':') return;
    std::string_view dir = dst.substr(0, cut);
    if (dir.empty() || dir.back() == ':') return;
    std::string line = rs.sys.batch_make_dir(dir);
    if (rs.batch_dirs.insert(line).second) rs.batch_script.write_exact(line + rs.sys.line_end());
}

}  // namespace

bool passes_link(run_state& rs, bool report, std::optional<file_identity>* file) {
    const link_kind k = rs.sys.link_at(rs.work_path, report ? &rs.entry_seen : file);
    // A link's own entry is not the file it leads to.
    if (k != link_kind::none && !report && file != nullptr) file->reset();
    if (k == link_kind::none || (k == link_kind::to_file && !rs.settings.ext.links_stay))
        return false;
    // The DOS search never found a link to a folder: it stays unseen there.
    const bool shown = k == link_kind::dangling || rs.settings.ext.links_stay;
    if (report && shown) {
        show_name(rs);
        out(rs, text(rs, k == link_kind::dangling ? text_id::link_dangling : text_id::link_left));
        ++rs.counts.links;
    }
    return true;
}

int process_file(run_state& rs) {
    const run_settings& s = rs.settings;
    show_name(rs);

    int slot = match_extension(rs.table, rs.cur_name, s.no_archive_search ? 1 : 0,
                               name_form::host_text, ext_rule_of(s));
    archive_type format = archive_type::lha;
    std::string first;
    archive_reader reader = reader_of(rs, slot, format, first);
    // --content: a name that no rule names is looked at; a name that one
    // names is never opened for it.
    if (slot < 0 && reader == archive_reader::none && s.ext.content) {
        content_route c = route_by_content(
            rs, rs.looks != nullptr ? rs.looks->facts_of_current() : look_at_content(rs.work_path));
        slot = c.slot;
        format = c.format;
        if (c.archive)
            reader = c.format == archive_type::lha ? archive_reader::lzh : archive_reader::library;
    }
    if (reader != archive_reader::none) {
        slot = classify_archive(rs, reader, format, first);
        if (slot == -2) {
            // Over a tree it is one unreadable file: reported, marked, and the
            // run goes on.
            if (s.ext.unreadable_goes_on) {
                report_failure(rs, outcome_code::unreadable);
                return 0;
            }
            ++rs.counts.failed;
            return 1;
        }
        if (slot >= outcome_code::archive_unreadable) {
            report_failure(rs, slot);
            return 0;
        }
        // Members that match nothing leave the archive to its own name's
        // rule (C:.ZIP = Archives), where there is one.
        if (slot < 0 && s.ext.archive_own_rule)
            slot = match_extension(rs.table, rs.cur_name, 1, name_form::host_text, ext_rule_of(s));
    }

    if (!build_destination(rs, slot)) {
        // A destination that does not fit is refused, never shortened.
        out(rs, "\n");
        report_failure(rs, outcome_code::other_error);
        return 1;
    }
    // A copy kept beside an existing file shows the name it was given.
    if (s.ext.keep_both && !s.batch_mode)
        rs.arrow_due = true;
    else
        show_arrow(rs);

    if (s.batch_mode) {
        const std::string from = rs.sys.batch_word(rs.work_path);
        const std::string to = rs.sys.batch_word(rs.dest_path);
        if (from.empty() || to.empty()) {
            // A name that no line of the script carries is refused, never
            // written so that the line names another file.
            mark_uncopied(rs, rs.work_path);
            report_refused(rs, rs.work_path, text_id::batch_refused);
            return 0;
        }
        if (s.ext.mkdir) write_batch_dir(rs);
        // The line ends of the format and the command become CR LF; a line
        // feed inside a quoted word is a byte of the name and stays one.
        rs.batch_script.write_exact(
            format_text(output_line_ends(rs.sys, text(rs, text_id::batch_line)).c_str(),
                        output_line_ends(rs.sys, s.copy_cmd).c_str(), from.c_str(), to.c_str()));
        return 0;
    }

    outcome r = rs.ahead != nullptr ? rs.ahead->transfer(rs.work_path, rs.dest_path)
                : s.ext.move        ? move_file(rs, rs.work_path, rs.dest_path)
                                    : copy_file(rs, rs.work_path, rs.dest_path);
    show_arrow_if_due(rs);
    if (r == outcome_code::transferred) return 0;
    if (r == outcome_code::already_sorted) {
        report_already_sorted(rs);
        return 0;
    }
    report_failure(rs, r);
    return goes_on(rs, r) ? 0 : 1;
}
