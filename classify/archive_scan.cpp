#include "archive_scan.h"

#include <cstddef>

#include "classify/archive_header.h"
#include "classify/match.h"
#include "texts.h"

namespace {

// Above every real priority, so the first matching member always wins it.
constexpr int no_priority = 3;
// What the member line shows for a member that has no slot.
constexpr int no_slot = -1;
constexpr char no_slot_letter = '-';
// The width of a member line's name field (%-12s).
constexpr std::size_t member_name_columns = 12;

}  // namespace

int scan_archive(run_state& rs, byte_stream& stream) {
    if (!stream.rewind()) return outcome_code::archive_unreadable;
    const bool all_levels = rs.settings.ext.all_levels;
    archive_input in(stream);
    int best = -1;
    int best_priority = no_priority;
    member_entry m;
    for (;;) {
        int got = read_member(in, all_levels, m);
        if (got == end_of_archive) return best;
        if (got == outcome_code::archive_bad_level) {
            con_printf(rs.sys, console_stream::err, text(rs, text_id::header_level),
                       static_cast<unsigned char>('0' + m.level));
        }
        if (got != member_read) return got;
        int slot = no_slot;
        char letter = no_slot_letter;
        // A directory entry names no file, so it plays no part in the choice.
        if (!m.directory) {
            slot = match_extension(rs.table, m.name, 1, name_form::stored_bytes,
                                   ext_rule_of(rs.settings));
        }
        if (slot != no_slot) {
            int p = rs.table[static_cast<std::size_t>(slot)].priority;
            if (p == 0 && rs.settings.quick_priority) return slot;
            if (p < best_priority || (p == best_priority && slot < best)) {
                best = slot;
                best_priority = p;
            }
            letter = static_cast<char>('A' + p);
        }
        if (rs.settings.show_members) {
            std::string name =
                shown_column(rs, for_console(rs, console_stream::out, m.name), member_name_columns);
            auto size = static_cast<unsigned long>(m.original);
            if (all_levels) {
                con_printf(rs.sys, console_stream::out, text(rs, text_id::member_line_level),
                           name.c_str(), size, slot, letter, m.level);
            } else {
                con_printf(rs.sys, console_stream::out, text(rs, text_id::member_line),
                           name.c_str(), size, slot, letter);
            }
        }
        if (!in.skip(m.data_size)) return outcome_code::archive_unreadable;
    }
}
