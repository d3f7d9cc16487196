#include "archive_scan.h"

#include <cstddef>
#include <string>

#include "classify/archive_header.h"
#include "classify/match.h"
#include "classify/member_listing.h"
#include "text/cp932.h"
#include "text/text_field.h"
#include "text/texts.h"
#include "text/voice.h"

namespace {

// Above every real priority, so the first matching member always wins it.
constexpr int no_priority = 3;
// What the member line shows for a member that has no slot.
constexpr int no_slot = -1;
constexpr char no_slot_letter = '-';
// The width of a member line's name field (%-12s).
constexpr std::size_t member_name_columns = 12;

/// The members of an LZH archive, read by the program's own header reader.
/// The data of each member is passed over when the next one is asked for.
class lzh_members : public member_source {
  public:
    lzh_members(run_state& rs, byte_stream& stream, member_listing& listing)
        : rs_(rs), in_(stream), listing_(listing), all_levels_(rs.settings.ext.all_levels) {}

    int next(archive_member& m) override {
        if (pending_ && !in_.skip(entry_.data_size)) return outcome_code::archive_unreadable;
        pending_ = false;
        int got = read_member(in_, all_levels_, entry_);
        if (got == outcome_code::archive_bad_level) {
            listing_.flush();
            con_printf(rs_.sys, console_stream::err, text(rs_, text_id::header_level),
                       static_cast<unsigned char>('0' + entry_.level));
        }
        m.level = static_cast<int>(entry_.level);
        if (got != member_read) return got;
        pending_ = true;
        m.name = entry_.name;
        m.directory = entry_.directory;
        m.original = entry_.original;
        return member_read;
    }

  private:
    run_state& rs_;
    archive_input in_;
    member_listing& listing_;
    bool all_levels_;
    bool pending_ = false;
    member_entry entry_;
};

// A member's stored name as host text for output in UTF-8: old archives
// store code page 932, which the default output shows as it is. A name that
// is UTF-8 already, or not code page 932 either, keeps its bytes.
std::string member_text(const run_state& rs, const char* stored) {
    std::string name(stored);
    if (rs.settings.ext.encoding != text_encoding::utf8 || is_utf8(name)) return name;
    std::string host;
    cp932_to_host(name, host);
    return host;
}

int route_in(run_state& rs, member_source& members, member_listing& listing) {
    int best = -1;
    int best_priority = no_priority;
    archive_member m;
    for (;;) {
        int got = members.next(m);
        if (got == end_of_archive) return best;
        if (got != member_read) return got;
        int slot = no_slot;
        char letter = no_slot_letter;
        // A directory entry names no file, so it plays no part in the choice.
        if (!m.directory) {
            slot = match_extension(rs.table, m.name, 1, m.form,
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
            std::string name = shown_column(
                rs, for_console(rs, console_stream::out, member_text(rs, m.name)),
                member_name_columns);
            auto size = static_cast<unsigned long>(m.original);
            // The level column is the LZH reader's; other formats have none.
            if (rs.settings.ext.all_levels && m.level >= 0) {
                listing.printf(text(rs, text_id::member_line_level), name.c_str(), size, slot,
                               letter, static_cast<unsigned>(m.level));
            } else {
                listing.printf(text(rs, text_id::member_line), name.c_str(), size, slot, letter);
            }
        }
    }
}

}  // namespace

int route_members(run_state& rs, member_source& members) {
    member_listing listing(rs.sys);
    return route_in(rs, members, listing);
}

int scan_archive(run_state& rs, byte_stream& stream) {
    if (!stream.rewind()) return outcome_code::archive_unreadable;
    member_listing listing(rs.sys);
    lzh_members members(rs, stream, listing);
    return route_in(rs, members, listing);
}
