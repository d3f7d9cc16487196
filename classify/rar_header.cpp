#include "classify/rar_header.h"

#include <cstring>

namespace {

constexpr unsigned char rar5_signature[] = {'R', 'a', 'r', '!', 0x1A, 0x07, 0x01, 0x00};
constexpr std::uint64_t type_file = 2, type_encryption = 4, type_end = 5;
constexpr std::uint64_t flag_extra = 0x0001, flag_data = 0x0002;
constexpr std::uint64_t record_encryption = 1;
// A header is at most 2 MB (the format's own bound).
constexpr std::uint64_t header_most = 2u << 20;
constexpr std::size_t header_room = 4096;

/// A RAR 5 variable-length integer from `p` (of `n` bytes) at `at`.
bool vint(const unsigned char* p, std::size_t n, std::size_t& at, std::uint64_t& v) {
    v = 0;
    for (int shift = 0; at < n && shift < 64; shift += 7) {
        unsigned char b = p[at++];
        v |= static_cast<std::uint64_t>(b & 0x7F) << shift;
        if ((b & 0x80) == 0) return true;
    }
    return false;
}

}  // namespace

rar5_sealing rar5_sealing_of(archive_bytes& in, unsigned long most) {
    unsigned char sig[sizeof rar5_signature];
    if (!in.read_at(0, sig, sizeof sig) || std::memcmp(sig, rar5_signature, sizeof sig) != 0)
        return rar5_sealing::none;
    // Positions are unsigned and never pass the archive's end: a header's sizes
    // come from the archive and may be anything up to 2^64.
    const std::uint64_t length = in.length() > 0 ? static_cast<std::uint64_t>(in.length()) : 0;
    std::uint64_t at = sizeof sig;
    unsigned char h[header_room];
    for (unsigned long count = 0; count < most; ++count) {
        // CRC32, then the size of the header, then the header.
        if (at >= length) return rar5_sealing::none;
        const std::size_t room =
            length - at < sizeof h ? static_cast<std::size_t>(length - at) : sizeof h;
        if (room < 6 || !in.read_at(static_cast<std::int64_t>(at), h, room))
            return rar5_sealing::none;
        std::size_t p = 4;
        std::uint64_t size = 0, type = 0, flags = 0, extra = 0, data = 0;
        if (!vint(h, room, p, size) || size > header_most) return rar5_sealing::none;
        const std::size_t body = p;
        const std::size_t end = body + size < room ? static_cast<std::size_t>(body + size) : room;
        if (!vint(h, end, p, type) || !vint(h, end, p, flags)) return rar5_sealing::none;
        if (type == type_encryption) return rar5_sealing::headers;
        if (type == type_end) return rar5_sealing::none;
        if ((flags & flag_extra) != 0 && !vint(h, end, p, extra)) return rar5_sealing::none;
        if ((flags & flag_data) != 0 && !vint(h, end, p, data)) return rar5_sealing::none;
        // The extra area ends the header; its records are sized.
        if (type == type_file && extra != 0 && extra <= size && body + size <= room) {
            const std::size_t stop = static_cast<std::size_t>(body + size);
            std::size_t r = static_cast<std::size_t>(stop - extra);
            while (r < stop) {
                std::uint64_t record = 0, kind = 0;
                if (!vint(h, stop, r, record) || record == 0 || record > stop - r) break;
                const std::size_t next = r + static_cast<std::size_t>(record);
                if (!vint(h, stop, r, kind)) break;
                if (kind == record_encryption) return rar5_sealing::data;
                r = next;
            }
        }
        // The next header follows this one's data; data said to reach past the
        // archive's end means there is no next header to read.
        const std::uint64_t left = length - at;
        if (body + size > left || data > left - (body + size)) return rar5_sealing::none;
        at += body + size + data;
    }
    return rar5_sealing::none;
}
