#include "archive_header.h"

#include <cstring>

#include "outcome.h"

namespace {

// Offsets from a member's first byte, common to every level.
constexpr std::size_t method_at = 2;
constexpr std::size_t method_letter_at = method_at + 3;
constexpr std::size_t packed_size_at = 7;
constexpr std::size_t original_size_at = 11;
constexpr std::size_t level_at = 20;

// Levels 0 and 1: a size byte H and a checksum byte, then the H header bytes
// (what the base header buffer holds), with N and the name.
constexpr std::size_t base_start = 2;
constexpr std::size_t name_length_at = 21;
constexpr std::size_t name_at = 22;
// A level-1 base header holds, after the name, the CRC (2), the OS byte and
// the size of the first extended header (2): its H is at least 25 + N.
constexpr std::size_t level1_fixed = 25;

// Levels 2 and 3: fixed fields up to the size of the first extended header.
constexpr std::size_t os_at = 23;
constexpr std::size_t level2_fixed = 26;
constexpr std::size_t level2_first_size_at = 24;
constexpr std::size_t level3_fixed = 32;
constexpr std::size_t level3_header_size_at = 24;
constexpr std::size_t level3_first_size_at = 28;
// Level 3 begins with its word size, which is always 4.
constexpr unsigned level3_word_size = 4;
// LHa for OS-9/68k writes the level-2 header size without its own two bytes.
constexpr unsigned char os9_68k = 'K';

constexpr unsigned char directory_letter = 'd';
constexpr unsigned char name_type = 0x01;
constexpr unsigned char directory_type = 0x02;
constexpr unsigned char directory_separator = 0xFF;

constexpr std::size_t base_size = 256;

/// The H header bytes of a level-0 or level-1 member, as read.
struct base_header {
    unsigned char bytes[base_size];
    std::size_t length;  ///< H
};

/// The byte at a member offset; a byte beyond the H bytes read is zero.
unsigned byte_at(const base_header& h, std::size_t offset) {
    std::size_t i = offset - base_start;
    return i < h.length ? h.bytes[i] : 0u;
}

std::uint64_t little_endian(const unsigned char* p, std::size_t size) {
    std::uint64_t v = 0;
    for (std::size_t k = size; k-- > 0;) v = v << 8 | p[k];
    return v;
}

std::uint32_t number_at(const base_header& h, std::size_t offset, std::size_t size) {
    std::uint32_t v = 0;
    for (std::size_t k = size; k-- > 0;) v = v << 8 | byte_at(h, offset + k);
    return v;
}

bool is_lh_method(const unsigned char* method) {
    return method[0] == '-' && method[1] == 'l' && method[2] == 'h' && method[4] == '-';
}

/// A name or directory from an extended header: its first bytes, as many as
/// the member name can hold.
struct name_part {
    unsigned char bytes[member_name_size];
    std::size_t length = 0;
    bool given = false;
};

struct extended_names {
    name_part file;
    name_part dir;
};

/// Reads `size` bytes of extended header data into `part`, keeping what fits.
int read_part(archive_input& in, std::uint64_t size, name_part& part) {
    std::size_t keep =
        size < sizeof part.bytes ? static_cast<std::size_t>(size) : sizeof part.bytes;
    if (in.read(part.bytes, keep) != keep) return outcome_code::archive_unreadable;
    if (!in.skip(size - keep)) return outcome_code::archive_unreadable;
    part.length = keep;
    part.given = true;
    return 0;
}

/// Walks a chain of extended headers, the first of `first` bytes: each a type
/// byte, its data and the `size_bytes` size of the next one, 0 ending the
/// chain. They must fit in `room` bytes, which is left holding what the chain
/// did not use. Each header is at least 1 + size_bytes long, so the walk ends
/// within room / 3 steps; only names and directories are read, the rest is
/// skipped. Returns 0 or the outcome 256 or 257.
int walk_extended(archive_input& in, std::uint64_t first, std::size_t size_bytes,
                  std::uint64_t& room, extended_names& names) {
    for (std::uint64_t size = first; size != 0;) {
        if (size < 1 + size_bytes || size > room) return outcome_code::archive_bad_header;
        room -= size;
        unsigned char type = 0;
        if (in.read(&type, 1) != 1) return outcome_code::archive_unreadable;
        std::uint64_t data = size - 1 - size_bytes;
        int r = 0;
        if (type == name_type) {
            r = read_part(in, data, names.file);
        } else if (type == directory_type) {
            r = read_part(in, data, names.dir);
        } else if (!in.skip(data)) {
            r = outcome_code::archive_unreadable;
        }
        if (r != 0) return r;
        unsigned char next[4];
        if (in.read(next, size_bytes) != size_bytes) return outcome_code::archive_unreadable;
        size = little_endian(next, size_bytes);
    }
    return 0;
}

/// The member name: the directory with its 0xFF separators as '\', a '\'
/// unless the directory ends with one, then the file name; cut to fit. As
/// lhasa reads a directory, a NUL inside it ends it there, with no separator
/// added: the separator would come after the NUL.
void join_name(const extended_names& names, const unsigned char* file, std::size_t file_length,
               char (&name)[member_name_size]) {
    std::size_t n = 0;
    auto put = [&](unsigned char c) {
        if (n < member_name_size - 1) name[n++] = static_cast<char>(c);
    };
    const name_part& dir = names.dir;
    const void* nul = std::memchr(dir.bytes, '\0', dir.length);
    const std::size_t dir_length =
        nul == nullptr ? dir.length : static_cast<const unsigned char*>(nul) - dir.bytes;
    for (std::size_t k = 0; k < dir_length; ++k)
        put(dir.bytes[k] == directory_separator ? '\\' : dir.bytes[k]);
    if (nul == nullptr && dir.length > 0 && dir.bytes[dir.length - 1] != directory_separator)
        put('\\');
    for (std::size_t k = 0; k < file_length; ++k) put(file[k]);
    name[n] = '\0';
}

/// Reads a member whose first byte is H: the DOS reading of levels 0 and 1,
/// and with `all_levels` the extended headers of level 1.
int read_base(archive_input& in, bool all_levels, member_entry& m) {
    unsigned char size = 0;
    if (in.read(&size, 1) != 1) return outcome_code::archive_unreadable;
    if (size == 0) return end_of_archive;
    // The checksum byte is passed over, never verified.
    if (!in.skip(1)) return outcome_code::archive_unreadable;
    base_header h;
    h.length = size;
    if (in.read(h.bytes, size) != size) return outcome_code::archive_unreadable;

    unsigned char method[5];
    for (std::size_t k = 0; k < 5; ++k)
        method[k] = static_cast<unsigned char>(byte_at(h, method_at + k));
    if (!is_lh_method(method)) return outcome_code::archive_bad_header;
    m.level = byte_at(h, level_at);
    if (m.level > 1) return outcome_code::archive_bad_level;
    m.directory = method[3] == directory_letter;
    m.original = number_at(h, original_size_at, 4);
    m.data_size = number_at(h, packed_size_at, 4);

    // N name bytes, cut where the H header bytes end.
    std::size_t n = byte_at(h, name_length_at);
    std::size_t first = name_at - base_start;
    std::size_t room = h.length > first ? h.length - first : 0;
    if (n > room) n = room;
    const unsigned char* base_name = h.bytes + first;
    if (m.level == 0 || !all_levels) {
        std::memcpy(m.name, base_name, n);
        m.name[n] = '\0';
        return member_read;
    }

    // The packed size of level 1 counts the extended headers, whose chain
    // begins with the two bytes that end the base header.
    if (h.length < level1_fixed + n) return outcome_code::archive_bad_header;
    extended_names names;
    std::uint64_t first_size = little_endian(h.bytes + h.length - 2, 2);
    int r = walk_extended(in, first_size, 2, m.data_size, names);
    if (r != 0) return r;
    if (names.file.given)
        join_name(names, names.file.bytes, names.file.length, m.name);
    else
        join_name(names, base_name, n, m.name);
    return member_read;
}

/// Reads a level-2 or level-3 member, whose first bytes are a header size
/// (level 2) or the word size (level 3) and whose extended headers lie within
/// the header size; the member's data follows the header.
int read_long(archive_input& in, unsigned level, member_entry& m) {
    const unsigned char* peeked = in.held();
    if (!is_lh_method(peeked + method_at)) return outcome_code::archive_bad_header;
    if (level == 3 && little_endian(peeked, 2) != level3_word_size)
        return outcome_code::archive_bad_header;

    std::size_t fixed = level == 2 ? level2_fixed : level3_fixed;
    unsigned char f[level3_fixed];
    if (in.read(f, fixed) != fixed) return outcome_code::archive_unreadable;
    std::uint64_t total =
        level == 2 ? little_endian(f, 2) : little_endian(f + level3_header_size_at, 4);
    if (total < fixed) return outcome_code::archive_bad_header;
    if (level == 2 && f[os_at] == os9_68k) total += 2;
    std::uint64_t first_size = level == 2 ? little_endian(f + level2_first_size_at, 2)
                                          : little_endian(f + level3_first_size_at, 4);

    extended_names names;
    std::uint64_t room = total - fixed;
    int r = walk_extended(in, first_size, level == 2 ? 2 : 4, room, names);
    if (r != 0) return r;
    m.level = level;
    m.directory = f[method_letter_at] == directory_letter;
    m.original = static_cast<std::uint32_t>(little_endian(f + original_size_at, 4));
    // What the chain left of the header (padding), then the data.
    m.data_size = room + little_endian(f + packed_size_at, 4);
    join_name(names, names.file.bytes, names.file.length, m.name);
    return member_read;
}

/// A first byte of 0 is the end byte, unless a level-2 header begins there
/// whose size is a multiple of 256 (as lhasa reads it): its level byte, a
/// size of at least 256, and the method of an LH header.
bool long_header_at_zero(const unsigned char* b) {
    return b[level_at] == 2 && b[1] != 0 && is_lh_method(b + method_at);
}

}  // namespace

std::size_t archive_input::peek(std::size_t n) {
    if (n > lookahead) n = lookahead;
    if (len_ - pos_ >= n) return n;
    std::memmove(buf_, buf_ + pos_, len_ - pos_);
    len_ -= pos_;
    pos_ = 0;
    len_ += s_.read(buf_ + len_, n - len_);
    return len_;
}

std::size_t archive_input::read(void* out, std::size_t n) {
    auto* dst = static_cast<unsigned char*>(out);
    std::size_t take = len_ - pos_ < n ? len_ - pos_ : n;
    if (take > 0) std::memcpy(dst, buf_ + pos_, take);
    pos_ += take;
    if (take == n) return n;
    return take + s_.read(dst + take, n - take);
}

bool archive_input::skip(std::uint64_t n) {
    std::uint64_t held = len_ - pos_;
    if (held == 0) return s_.skip(n);
    std::size_t take = n < held ? static_cast<std::size_t>(n) : static_cast<std::size_t>(held);
    pos_ += take;
    return take == n || s_.skip(n - take);
}

int read_member(archive_input& in, bool all_levels, member_entry& m) {
    if (all_levels) {
        // Levels 2 and 3 put a 16-bit size (or the word size 4) where H stands,
        // so the level byte decides before H is trusted. Any other level byte
        // leaves the header to the reading of levels 0 and 1, as it always was.
        std::size_t held = in.peek(archive_input::lookahead);
        const unsigned char* b = in.held();
        if (held == archive_input::lookahead && (b[level_at] == 2 || b[level_at] == 3) &&
            (b[0] != 0 || long_header_at_zero(b)))
            return read_long(in, b[level_at], m);
    }
    return read_base(in, all_levels, m);
}
