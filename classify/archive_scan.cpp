#include "archive_scan.h"

#include <cstddef>
#include <cstdint>

#include "classify/match.h"
#include "texts.h"

namespace {

// Member header layout, as offsets from the member's first byte. The size
// byte and the checksum byte come first; the H header bytes that the size
// byte counts start at header_start and are what the header buffer holds.
constexpr std::size_t header_start = 2;
constexpr std::size_t method_at = 2;
constexpr std::size_t method_letter_at = method_at + 3;
constexpr std::size_t packed_size_at = 7;
constexpr std::size_t original_size_at = 11;
constexpr std::size_t level_at = 20;
constexpr std::size_t name_length_at = 21;
constexpr std::size_t name_at = 22;

constexpr unsigned char directory_letter = 'd';
// Above every real priority, so the first matching member always wins it.
constexpr int no_priority = 3;
// What the member line shows for a member that has no slot.
constexpr int no_slot = -1;
constexpr char no_slot_letter = '-';

constexpr std::size_t buffer_size = 256;

/// The H header bytes of one member, as read.
struct member_header {
    unsigned char bytes[buffer_size];
    std::size_t length;  ///< H, the count of bytes read into `bytes`
};

/// The byte at a member offset; a byte beyond the H bytes read is zero.
unsigned byte_at(const member_header& h, std::size_t offset) {
    std::size_t i = offset - header_start;
    return i < h.length ? h.bytes[i] : 0u;
}

/// The little-endian number of `size` bytes at a member offset.
std::uint32_t number_at(const member_header& h, std::size_t offset, std::size_t size) {
    std::uint32_t v = 0;
    for (std::size_t k = size; k-- > 0;) v = v << 8 | byte_at(h, offset + k);
    return v;
}

bool is_lh_method(const member_header& h) {
    return byte_at(h, method_at) == '-' && byte_at(h, method_at + 1) == 'l' &&
           byte_at(h, method_at + 2) == 'h' && byte_at(h, method_at + 4) == '-';
}

/// Copies the member name into `name` with a NUL: N bytes, cut where the H
/// header bytes end.
void copy_name(const member_header& h, char (&name)[buffer_size]) {
    std::size_t n = byte_at(h, name_length_at);
    std::size_t first = name_at - header_start;
    std::size_t room = h.length > first ? h.length - first : 0;
    if (n > room) n = room;
    for (std::size_t k = 0; k < n; ++k) name[k] = static_cast<char>(h.bytes[first + k]);
    name[n] = '\0';
}

/// Reads the size byte and the H header bytes of the next member. Returns 0
/// at the end marker, 1 with a header read, or the outcome 256.
int read_header(byte_stream& stream, member_header& h) {
    unsigned char size = 0;
    if (stream.read(&size, 1) != 1) return outcome_code::archive_unreadable;
    if (size == 0) return 0;
    // The checksum byte is passed over, never verified.
    if (!stream.skip(1)) return outcome_code::archive_unreadable;
    h.length = size;
    if (stream.read(h.bytes, size) != size) return outcome_code::archive_unreadable;
    return 1;
}

}  // namespace

int scan_archive(run_state& rs, byte_stream& stream) {
    if (!stream.rewind()) return outcome_code::archive_unreadable;
    int best = -1;
    int best_priority = no_priority;
    member_header h;
    char name[buffer_size];
    for (;;) {
        int got = read_header(stream, h);
        if (got == 0) return best;
        if (got != 1) return got;
        if (!is_lh_method(h)) return outcome_code::archive_bad_header;
        unsigned level = byte_at(h, level_at);
        if (level > 1) {
            con_printf(rs.sys, console_stream::err, text(rs, text_id::header_level),
                       static_cast<unsigned char>('0' + level));
            return outcome_code::archive_bad_level;
        }
        copy_name(h, name);
        int slot = no_slot;
        char letter = no_slot_letter;
        // A directory entry names no file, so it plays no part in the choice.
        if (byte_at(h, method_letter_at) != directory_letter) {
            slot = match_extension(rs.table, name, 1, name_form::stored_bytes,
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
            con_printf(rs.sys, console_stream::out, text(rs, text_id::member_line),
                       shown(rs, name).c_str(),
                       static_cast<unsigned long>(number_at(h, original_size_at, 4)), slot, letter);
        }
        if (!stream.skip(number_at(h, packed_size_at, 4))) return outcome_code::archive_unreadable;
    }
}
