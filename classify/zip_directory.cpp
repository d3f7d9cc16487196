/*
 * Finds a ZIP's central directory from the end of the file, reads its records into a list,
 * compares them with the local headers and only then hands the members out. place_of gives the
 * directory's range and expected count, read_central consumes that range one record at a time, and
 * check_local goes back to the file with the offset and stored name a record gave. Each of these
 * answers with a zip_walk, and anything but `listed` ends the walk at once, so a walk that fails
 * has called back for no member.
 */
#include "classify/zip_directory.h"

#include <cstring>
#include <vector>

namespace {

// Record layouts (APPNOTE.TXT): signatures and the offsets of the fields used.
constexpr std::uint32_t end_signature = 0x06054b50;
constexpr std::size_t end_size = 22;
constexpr std::size_t end_this_disk = 4, end_directory_disk = 6, end_total = 10,
                      end_directory_size = 12, end_directory_offset = 16, end_comment = 20;
constexpr std::size_t comment_most = 65535;

constexpr std::uint32_t locator_signature = 0x07064b50;
constexpr std::size_t locator_size = 20;
constexpr std::size_t locator_end64_offset = 8;

constexpr std::uint32_t end64_signature = 0x06064b50;
constexpr std::size_t end64_size = 56;
constexpr std::size_t end64_this_disk = 16, end64_directory_disk = 20, end64_total = 32,
                      end64_directory_size = 40, end64_directory_offset = 48;

constexpr std::uint32_t central_signature = 0x02014b50;
constexpr std::size_t central_size = 46;
constexpr std::size_t central_made_by = 4, central_packed = 20, central_original = 24,
                      central_name_length = 28, central_extra_length = 30,
                      central_comment_length = 32, central_disk = 34, central_attributes = 38,
                      central_local_offset = 42;

constexpr std::uint32_t local_signature = 0x04034b50;
constexpr std::size_t local_size = 30;
constexpr std::size_t local_name_length = 26;

constexpr std::uint16_t zip64_extra = 0x0001;
constexpr std::uint16_t unicode_path_extra = 0x7075;
// All ones in a field says that the true value stands in a zip64 record or extra block instead.
constexpr std::uint32_t unset32 = 0xFFFFFFFF;
constexpr std::uint16_t unset16 = 0xFFFF;

constexpr unsigned made_on_unix = 3;
constexpr std::uint32_t unix_type_mask = 0170000, unix_regular = 0100000;
constexpr std::uint32_t dos_directory = 0x10;

// Reads `bytes` bytes (at most 8) as a little-endian number, from the last byte down, so neither
// alignment nor the host's byte order matters: 50 4B 05 06 gives 0x06054b50.
std::uint64_t le(const unsigned char* b, int bytes) {
    std::uint64_t v = 0;
    for (int k = bytes - 1; k >= 0; --k) v = v << 8 | b[k];
    return v;
}

std::uint32_t crc32_of(const unsigned char* p, std::size_t n) {
    std::uint32_t c = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < n; ++i) {
        c ^= p[i];
        // `0u - (c & 1u)` is all ones when the low bit is set and zero otherwise, so the
        // polynomial is applied without a branch.
        for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
    }
    return ~c;
}

/// Where the directory lies and what the end record says of the set.
struct directory_place {
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
    std::uint64_t total = 0;
    std::uint32_t this_disk = 0;
};

/// The end record: the last one whose comment runs exactly to the end of
/// the file. False when there is none.
bool find_end(archive_bytes& in, std::int64_t& at, unsigned char (&end)[end_size]) {
    const std::int64_t length = in.length();
    if (length < static_cast<std::int64_t>(end_size)) return false;
    // The comment's length is a 16-bit field, so the record starts within the last 22 + 65535 =
    // 65557 bytes; in a file of 100000 bytes the search goes no lower than 34443.
    std::int64_t lowest = length - static_cast<std::int64_t>(end_size + comment_most);
    if (lowest < 0) lowest = 0;
    std::vector<unsigned char> tail(static_cast<std::size_t>(length - lowest));
    if (!in.read_at(lowest, tail.data(), tail.size())) return false;
    // Starts at the last place a whole record fits and counts down through 0. The tail holds at
    // least 22 bytes, so the subtraction cannot wrap.
    for (std::size_t k = tail.size() - end_size + 1; k-- > 0;) {
        const unsigned char* p = tail.data() + k;
        if (le(p, 4) != end_signature) continue;
        // The signature's bytes can also occur by chance or inside a comment, so the declared
        // comment must end exactly at the file's end. In a 100-byte tail, a record at 78 needs a
        // comment length of 0, one at 70 a length of 8.
        if (k + end_size + le(p + end_comment, 2) != tail.size()) continue;
        std::memcpy(end, p, end_size);
        at = lowest + static_cast<std::int64_t>(k);
        return true;
    }
    return false;
}

zip_walk place_of(archive_bytes& in, directory_place& d) {
    unsigned char end[end_size];
    std::int64_t end_at = 0;
    // A read that failed is told apart from a file that simply has no end record; the two lead to
    // different results.
    if (!find_end(in, end_at, end)) return in.failed() ? zip_walk::unreadable : zip_walk::not_zip;
    d.this_disk = static_cast<std::uint32_t>(le(end + end_this_disk, 2));
    std::uint32_t directory_disk = static_cast<std::uint32_t>(le(end + end_directory_disk, 2));
    d.total = le(end + end_total, 2);
    d.size = le(end + end_directory_size, 4);
    d.offset = le(end + end_directory_offset, 4);
    // One field at its all-ones value is enough to require the zip64 record: without a locator the
    // directory's real place or count is unknown.
    bool zip64 = d.total == unset16 || d.size == unset32 || d.offset == unset32 ||
                 d.this_disk == unset16;
    unsigned char locator[locator_size];
    // The locator is looked for directly before the end record, and when it is there the zip64
    // values replace the short ones even if none of those was unset.
    if (end_at >= static_cast<std::int64_t>(locator_size) &&
        in.read_at(end_at - static_cast<std::int64_t>(locator_size), locator, sizeof locator) &&
        le(locator, 4) == locator_signature) {
        std::uint64_t end64_at = le(locator + locator_end64_offset, 8);
        unsigned char end64[end64_size];
        // Compared while still unsigned: a huge offset cast to a signed position could turn
        // negative.
        if (end64_at > static_cast<std::uint64_t>(in.length()) ||
            !in.read_at(static_cast<std::int64_t>(end64_at), end64, sizeof end64) ||
            le(end64, 4) != end64_signature)
            return in.failed() ? zip_walk::unreadable : zip_walk::damaged;
        d.this_disk = static_cast<std::uint32_t>(le(end64 + end64_this_disk, 4));
        directory_disk = static_cast<std::uint32_t>(le(end64 + end64_directory_disk, 4));
        d.total = le(end64 + end64_total, 8);
        d.size = le(end64 + end64_directory_size, 8);
        d.offset = le(end64 + end64_directory_offset, 8);
    } else if (zip64) {
        return zip_walk::damaged;
    }
    // A split set is read from its last part, which must hold the whole
    // directory.
    if (directory_disk != d.this_disk) return zip_walk::damaged;
    // The directory must end at or before the end record. Subtracting avoids the overflow that
    // `offset + size` could have: with the end record at 1000 and an offset of 900, a size up to
    // 100 passes.
    if (d.offset > static_cast<std::uint64_t>(end_at) ||
        d.size > static_cast<std::uint64_t>(end_at) - d.offset)
        return zip_walk::damaged;
    return zip_walk::listed;
}

/// The fields of a zip64 extra block that the central record leaves unset.
bool apply_zip64(const unsigned char* extra, std::size_t n, bool original_unset,
                 bool packed_unset, bool offset_unset, bool disk_unset, std::uint64_t& original,
                 std::uint64_t& offset, std::uint32_t& disk) {
    // The block holds only the values whose short fields are unset, in a fixed order and without
    // tags, so one cursor must step through them. If just the packed size and the offset are
    // unset, bytes 0 to 7 are the packed size and 8 to 15 the offset.
    std::size_t at = 0;
    auto take = [&](int bytes, std::uint64_t& v) {
        if (at + static_cast<std::size_t>(bytes) > n) return false;
        v = le(extra + at, bytes);
        at += static_cast<std::size_t>(bytes);
        return true;
    };
    std::uint64_t ignored = 0, d = 0;
    if (original_unset && !take(8, original)) return false;
    // The packed size is not used, but has to be stepped over to reach the offset behind it.
    if (packed_unset && !take(8, ignored)) return false;
    if (offset_unset && !take(8, offset)) return false;
    if (disk_unset) {
        if (!take(4, d)) return false;
        disk = static_cast<std::uint32_t>(d);
    }
    return true;
}

struct listed_member {
    zip_member m;
    std::uint64_t local_offset = 0;
    std::uint32_t disk = 0;
    std::string stored;  ///< the name as the central record stores it
};

/// One central record at `at`, of `room` bytes left in the directory.
zip_walk read_central(archive_bytes& in, std::uint64_t at, std::uint64_t room, listed_member& out,
                      std::uint64_t& used) {
    unsigned char h[central_size];
    if (room < central_size || !in.read_at(static_cast<std::int64_t>(at), h, sizeof h))
        return in.failed() ? zip_walk::unreadable : zip_walk::damaged;
    if (le(h, 4) != central_signature) return zip_walk::damaged;
    std::size_t name_length = le(h + central_name_length, 2);
    std::size_t extra_length = le(h + central_extra_length, 2);
    std::size_t comment_length = le(h + central_comment_length, 2);
    // The three lengths are 16-bit, so this stays below 200000 and cannot overflow. The comment
    // counts toward the step to the next record but is not read.
    used = central_size + name_length + extra_length + comment_length;
    if (used > room) return zip_walk::damaged;
    std::vector<unsigned char> rest(name_length + extra_length);
    if (!rest.empty() && !in.read_at(static_cast<std::int64_t>(at + central_size), rest.data(),
                                     rest.size()))
        return in.failed() ? zip_walk::unreadable : zip_walk::damaged;
    out.stored.assign(reinterpret_cast<const char*>(rest.data()), name_length);
    // The stored name stands unless a valid Unicode path below replaces it; `stored` itself stays
    // unchanged, because check_local compares those bytes.
    out.m.name = out.stored;
    std::uint64_t original = le(h + central_original, 4);
    std::uint64_t offset = le(h + central_local_offset, 4);
    std::uint32_t disk = static_cast<std::uint32_t>(le(h + central_disk, 2));
    // Taken from the header's own fields before the loop, since apply_zip64 overwrites `original`,
    // `offset` and `disk`.
    const bool original_unset = original == unset32, offset_unset = offset == unset32,
               disk_unset = disk == unset16,
               packed_unset = le(h + central_packed, 4) == unset32;
    const unsigned char* extra = rest.data() + name_length;
    for (std::size_t k = 0; k + 4 <= extra_length;) {
        std::size_t id = le(extra + k, 2), size = le(extra + k + 2, 2);
        // A block that claims more than is left ends the parsing without failing the record; what
        // earlier blocks gave is kept.
        if (k + 4 + size > extra_length) break;
        const unsigned char* body = extra + k + 4;
        if (id == zip64_extra &&
            !apply_zip64(body, size, original_unset, packed_unset, offset_unset, disk_unset,
                         original, offset, disk))
            return zip_walk::damaged;
        // The Info-ZIP Unicode path: UTF-8 of the name, kept only while it
        // still belongs to the stored name (its CRC).
        if (id == unicode_path_extra && size >= 5 && body[0] == 1 &&
            le(body + 1, 4) == crc32_of(rest.data(), name_length))
            out.m.name.assign(reinterpret_cast<const char*>(body + 5), size - 5);
        k += 4 + size;
    }
    // The high byte names the system that made the entry, which decides how the attributes are
    // read.
    unsigned made_by = static_cast<unsigned>(le(h + central_made_by, 2)) >> 8;
    std::uint32_t attributes = static_cast<std::uint32_t>(le(h + central_attributes, 4));
    std::uint32_t mode = attributes >> 16;
    // A trailing slash is enough on any system. For Unix, the mode lies in the upper 16 bits, and
    // a type other than a regular file counts: a link's 0120777 masks to 0120000, so it is marked,
    // while a mode with no type bits is not.
    out.m.directory = (!out.stored.empty() && out.stored.back() == '/') ||
                      (made_by == made_on_unix && (mode & unix_type_mask) != 0 &&
                       (mode & unix_type_mask) != unix_regular) ||
                      (made_by != made_on_unix && (attributes & dos_directory) != 0);
    out.m.original = original;
    out.local_offset = offset;
    out.disk = disk;
    return zip_walk::listed;
}

/// The local header of `m` names the file its central record names.
zip_walk check_local(archive_bytes& in, const listed_member& m) {
    unsigned char h[local_size];
    if (m.local_offset > static_cast<std::uint64_t>(in.length()) ||
        !in.read_at(static_cast<std::int64_t>(m.local_offset), h, sizeof h))
        return in.failed() ? zip_walk::unreadable : zip_walk::damaged;
    if (le(h, 4) != local_signature) return zip_walk::damaged;
    std::size_t n = le(h + local_name_length, 2);
    // Unequal lengths already settle the matter, so the local name is read only when it could
    // match.
    if (n != m.stored.size()) return zip_walk::names_disagree;
    std::string name(n, '\0');
    if (n != 0 && !in.read_at(static_cast<std::int64_t>(m.local_offset + local_size),
                              reinterpret_cast<unsigned char*>(name.data()), n))
        return in.failed() ? zip_walk::unreadable : zip_walk::damaged;
    return name == m.stored ? zip_walk::listed : zip_walk::names_disagree;
}

}  // namespace

zip_walk walk_zip_directory(archive_bytes& in, unsigned long most,
                            void (*each)(void* context, const zip_member& m), void* context) {
    directory_place d;
    if (zip_walk w = place_of(in, d); w != zip_walk::listed) return w;
    std::vector<listed_member> members;
    std::uint64_t at = d.offset, left = d.size;
    // read_central accepts no record longer than `left` and none shorter than 46 bytes, so the
    // subtraction cannot wrap and the loop ends.
    while (left > 0) {
        // Tested before a further record is read, so exactly `most` members pass and bytes beyond
        // them do not.
        if (members.size() >= most) return zip_walk::too_many;
        listed_member m;
        std::uint64_t used = 0;
        if (zip_walk w = read_central(in, at, left, m, used); w != zip_walk::listed) return w;
        at += used;
        left -= used;
        members.push_back(std::move(m));
    }
    // A directory that says it holds another count than it does is damaged.
    if (members.size() != d.total) return zip_walk::damaged;
    for (const listed_member& m : members) {
        if (m.disk != d.this_disk) continue;
        if (zip_walk w = check_local(in, m); w != zip_walk::listed) return w;
    }
    // The references point into `members`, which is gone once the walk returns; a callback that
    // needs a member later must copy it.
    for (const listed_member& m : members) each(context, m.m);
    return zip_walk::listed;
}
