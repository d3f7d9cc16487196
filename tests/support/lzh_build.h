// Archives built byte by byte in tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

/// One member header as a test writes it. The header holds the method, the
/// sizes, a zero stamp and attribute, the level, N and the name, then two CRC
/// bytes; `header_size` cuts or pads those bytes to a given H.
struct lzh_member {
    std::string name;
    std::string method = "-lh0-";
    unsigned level = 0;
    std::uint32_t packed = 3;
    std::uint32_t original = 3;
    int name_length = -1;          ///< N as written; -1 for the length of `name`
    int header_size = -1;          ///< H as written; -1 for all the bytes above
    std::int64_t data_bytes = -1;  ///< data written after the header; -1 for `packed`
};

inline void lzh_put_le(std::string& s, std::uint32_t v) {
    for (int k = 0; k < 4; ++k) s.push_back(static_cast<char>(v >> (8 * k) & 0xFF));
}

inline std::string lzh_bytes(const lzh_member& m) {
    std::string h = m.method;
    lzh_put_le(h, m.packed);
    lzh_put_le(h, m.original);
    lzh_put_le(h, 0);
    h.push_back(0x20);
    h.push_back(static_cast<char>(m.level));
    h.push_back(static_cast<char>(m.name_length < 0 ? m.name.size() : m.name_length));
    h += m.name;
    h += "\x12\x34";
    if (m.header_size >= 0) h.resize(static_cast<std::size_t>(m.header_size), '\0');
    std::string out(1, static_cast<char>(h.size()));
    out.push_back('\x5A');  // a checksum byte, never checked
    out += h;
    out.append(static_cast<std::size_t>(m.data_bytes < 0 ? m.packed : m.data_bytes), 'x');
    return out;
}

/// An archive of the members and the end byte.
inline std::string lzh_archive(const std::vector<lzh_member>& members, bool end_byte = true) {
    std::string out;
    for (const lzh_member& m : members) out += lzh_bytes(m);
    if (end_byte) out.push_back('\0');
    return out;
}

