/*
 * Finds how large a 7z archive's header is once unpacked, without unpacking it. The start of the
 * file gives the header's place and stored size; from the header's own bytes, a plain header
 * yields that stored size, while an encoded one has its pack-info and unpack-info records walked
 * for the largest unpacked size. The record walkers share one reader and must run in file order.
 * Its failure flag stays set, and an unreadable record ends as the largest 64-bit value.
 */
#include "classify/seven_zip_header.h"

#include <cstring>

namespace {

// Property IDs of the 7z header.
constexpr unsigned char k_end = 0x00;
constexpr unsigned char k_pack_info = 0x06;
constexpr unsigned char k_unpack_info = 0x07;
constexpr unsigned char k_size = 0x09;
constexpr unsigned char k_crc = 0x0A;
constexpr unsigned char k_folder = 0x0B;
constexpr unsigned char k_coders_unpack_size = 0x0C;
constexpr unsigned char k_encoded_header = 0x17;

constexpr unsigned char signature[6] = {'7', 'z', 0xBC, 0xAF, 0x27, 0x1C};
constexpr std::size_t next_offset_at = 12;
constexpr std::size_t next_size_at = 20;

// Counts beyond these are no header the library reads either.
constexpr std::uint64_t most_streams = 64;
constexpr std::uint64_t most_coders = 4;
// What an encoded-header record that cannot be read counts as.
constexpr std::uint64_t unreadable_size = UINT64_MAX;

// Little-endian, taken from the last byte down: 0x34 0x12 gives 0x1234. `size` is at most 8.
std::uint64_t le(const unsigned char* p, std::size_t size) {
    std::uint64_t v = 0;
    for (std::size_t k = size; k-- > 0;) v = v << 8 | p[k];
    return v;
}

/// The header's bytes, read front to back; any read past the end fails.
struct reader {
    const unsigned char* p;
    std::size_t n;
    std::size_t at = 0;
    // Never cleared, so several reads may run before one check.
    bool failed = false;

    unsigned char byte() {
        if (at >= n) {
            failed = true;
            return 0;
        }
        return p[at++];
    }
    void skip(std::uint64_t count) {
        // Compared with what is left, since at + count could wrap for a huge count; `at` never
        // passes `n`.
        if (count > n - at) {
            failed = true;
            at = n;
        } else {
            at += static_cast<std::size_t>(count);
        }
    }
    /// A 7z number: the high bits of the first byte say how many bytes follow.
    std::uint64_t number() {
        unsigned char first = byte();
        unsigned char mask = 0x80;
        std::uint64_t v = 0;
        for (int i = 0; i < 8; ++i) {
            if ((first & mask) == 0) {
                // The bits of the first byte below the mask are the value's top bits. For 0x81
                // 0x02, one byte follows, so v is 2, high is 1, and the result is 1 << 8 | 2 =
                // 258.
                std::uint64_t high = first & (mask - 1u);
                return v | high << (8 * i);
            }
            v |= static_cast<std::uint64_t>(byte()) << (8 * i);
            mask >>= 1;
        }
        return v;
    }
};

/// Passes over a pack-info record up to its end.
void skip_pack_info(reader& r) {
    r.number();  // the position of the packed streams
    std::uint64_t streams = r.number();
    if (streams > most_streams) r.failed = true;
    while (!r.failed) {
        unsigned char id = r.byte();
        // A read past the end also gives 0 and leaves here, so the caller has to check `failed` as
        // well.
        if (id == k_end) return;
        if (id == k_size) {
            for (std::uint64_t i = 0; i < streams && !r.failed; ++i) r.number();
        } else if (id == k_crc) {
            bool all = r.byte() != 0;
            std::uint64_t defined = streams;
            // One bit per stream tells which have a checksum, eight streams to a byte. Each turn
            // of the inner loop clears the lowest set bit, so 0xA0 counts two and 8 bytes are
            // skipped.
            if (!all) {
                defined = 0;
                for (std::uint64_t i = 0; i < streams; i += 8) {
                    unsigned char bits = r.byte();
                    for (; bits != 0; bits &= static_cast<unsigned char>(bits - 1)) ++defined;
                }
            }
            r.skip(4 * defined);
        } else {
            r.failed = true;
        }
    }
}

/// The largest unpacked size of the folders of an unpack-info record.
std::uint64_t largest_unpack_size(reader& r) {
    if (r.byte() != k_folder) r.failed = true;
    std::uint64_t folders = r.number();
    if (r.byte() != 0 || folders > most_streams) r.failed = true;  // folders given outside
    // The sizes follow only after all folders, so each folder's count of out streams is kept until
    // then. The limit on `folders` keeps the index inside this array.
    std::uint64_t outs[most_streams] = {};
    for (std::uint64_t f = 0; f < folders && !r.failed; ++f) {
        std::uint64_t coders = r.number();
        if (coders > most_coders) r.failed = true;
        std::uint64_t in_total = 0, out_total = 0;
        for (std::uint64_t c = 0; c < coders && !r.failed; ++c) {
            unsigned char flags = r.byte();
            // The low four bits of the flags are the length of the coder's ID.
            r.skip(flags & 0x0Fu);
            std::uint64_t ins = 1, out = 1;
            if ((flags & 0x10u) != 0) {
                ins = r.number();
                out = r.number();
            }
            if ((flags & 0x20u) != 0) r.skip(r.number());
            // With at most four coders, this limit also keeps both totals small enough never to
            // wrap.
            if (ins > most_streams || out > most_streams) r.failed = true;
            in_total += ins;
            out_total += out;
        }
        if (out_total == 0 || out_total > most_streams) {
            r.failed = true;
            break;
        }
        // One pair of numbers for each out stream but one, joining it to an in stream.
        for (std::uint64_t b = 0; b + 1 < out_total && !r.failed; ++b) {
            r.number();
            r.number();
        }
        // In streams left unjoined are fed from packed data, and their indexes are stored only
        // when there are several. Two coders with one stream each way leave 2 - 1 = 1, so nothing
        // is read; one coder with four in streams leaves 4, so four numbers are.
        std::uint64_t packed = in_total - (out_total - 1);
        if (in_total + 1 < out_total) r.failed = true;
        if (packed > 1)
            for (std::uint64_t k = 0; k < packed && !r.failed; ++k) r.number();
        outs[f] = out_total;
    }
    if (r.byte() != k_coders_unpack_size) r.failed = true;
    std::uint64_t largest = 0;
    // One size per out stream, in folder order; those that feed another coder count too.
    for (std::uint64_t f = 0; f < folders && !r.failed; ++f) {
        for (std::uint64_t k = 0; k < outs[f] && !r.failed; ++k) {
            std::uint64_t v = r.number();
            if (v > largest) largest = v;
        }
    }
    return r.failed ? unreadable_size : largest;
}

}  // namespace

// On false, `offset` and `size` are left as they were.
bool seven_zip_header_place(const unsigned char (&start)[seven_zip_start_size],
                            std::uint64_t& offset, std::uint64_t& size) {
    if (std::memcmp(start, signature, sizeof signature) != 0) return false;
    offset = le(start + next_offset_at, 8);
    size = le(start + next_size_at, 8);
    return true;
}

std::uint64_t seven_zip_unpacked_size(const unsigned char* header, std::size_t n,
                                      std::uint64_t size) {
    reader r{header, n};
    // An empty header fails on this first read and counts as unreadable, not as plain.
    if (r.byte() != k_encoded_header) return r.failed ? unreadable_size : size;
    if (r.byte() != k_pack_info) return unreadable_size;
    skip_pack_info(r);
    if (r.failed || r.byte() != k_unpack_info) return unreadable_size;
    return largest_unpack_size(r);
}
