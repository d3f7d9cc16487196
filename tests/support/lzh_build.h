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

/// One extended header: a type byte and its data. `size` is the size as
/// written in the field before it (-1 for its real size).
struct lzh_ext {
    unsigned char type;
    std::string data;
    std::int64_t size = -1;
};

/// The extended headers as written after their first size field: each one's
/// type and data, then the size of the next one (0 after the last).
inline std::string lzh_ext_chain(const std::vector<lzh_ext>& ext, int size_bytes) {
    auto size_of = [&](const lzh_ext& e) {
        return e.size >= 0 ? static_cast<std::uint64_t>(e.size) : 1 + e.data.size() + size_bytes;
    };
    std::string out;
    for (std::size_t i = 0; i < ext.size(); ++i) {
        out.push_back(static_cast<char>(ext[i].type));
        out += ext[i].data;
        std::uint64_t next = i + 1 < ext.size() ? size_of(ext[i + 1]) : 0;
        for (int k = 0; k < size_bytes; ++k)
            out.push_back(static_cast<char>(next >> (8 * k) & 0xFF));
    }
    std::uint64_t first = ext.empty() ? 0 : size_of(ext[0]);
    std::string head;
    for (int k = 0; k < size_bytes; ++k) head.push_back(static_cast<char>(first >> (8 * k) & 0xFF));
    return head + out;
}

/// A level-1 member: the base header of `m` (its name, H = 25 + N, or
/// m.header_size) ending with the size of the first extended header, then the
/// extended headers, then the data. The packed size counts the extended
/// headers, unless m.packed is given as `packed_field`.
inline std::string lzh_level1_bytes(const lzh_member& m, const std::vector<lzh_ext>& ext,
                                    std::int64_t packed_field = -1) {
    std::string chain = lzh_ext_chain(ext, 2);
    std::string h = m.method;
    lzh_put_le(h, packed_field >= 0 ? static_cast<std::uint32_t>(packed_field)
                                    : static_cast<std::uint32_t>(m.packed + chain.size() - 2));
    lzh_put_le(h, m.original);
    lzh_put_le(h, 0);
    h.push_back(0x20);
    h.push_back(1);
    h.push_back(static_cast<char>(m.name_length < 0 ? m.name.size() : m.name_length));
    h += m.name;
    h += "\x12\x34";
    h.push_back('M');
    h += chain.substr(0, 2);
    if (m.header_size >= 0) h.resize(static_cast<std::size_t>(m.header_size), '\0');
    std::string out(1, static_cast<char>(h.size()));
    out.push_back('\x5A');
    out += h;
    out += chain.substr(2);
    out.append(static_cast<std::size_t>(m.data_bytes < 0 ? m.packed : m.data_bytes), 'x');
    return out;
}

/// A level-2 or level-3 member.
struct lzh_long_member {
    unsigned level = 2;
    std::vector<lzh_ext> ext;
    std::string method = "-lh0-";
    std::uint32_t packed = 3;
    std::uint32_t original = 3;
    unsigned char os = 'U';
    std::size_t pad = 0;            ///< bytes after the chain, inside the header size
    std::int64_t header_size = -1;  ///< the header size as written; -1 for the real one
    std::int64_t data_bytes = -1;   ///< data written after the header; -1 for `packed`
    unsigned word_size = 4;         ///< what a level-3 header holds at bytes 0-1
};

inline std::string lzh_long_bytes(const lzh_long_member& m) {
    const int size_bytes = m.level == 3 ? 4 : 2;
    std::string chain = lzh_ext_chain(m.ext, size_bytes);
    std::string h = m.method;
    lzh_put_le(h, m.packed);
    lzh_put_le(h, m.original);
    lzh_put_le(h, 0x5A210000);
    h.push_back(0x20);
    h.push_back(static_cast<char>(m.level));
    h += "\x12\x34";
    h.push_back(static_cast<char>(m.os));
    std::uint64_t total = (m.level == 3 ? 28 : 24) + chain.size() + m.pad;
    if (m.header_size >= 0) total = static_cast<std::uint64_t>(m.header_size);
    std::string out;
    if (m.level == 3) {
        out.push_back(static_cast<char>(m.word_size & 0xFF));
        out.push_back(static_cast<char>(m.word_size >> 8 & 0xFF));
        out += h;
        lzh_put_le(out, static_cast<std::uint32_t>(total));
    } else {
        out.push_back(static_cast<char>(total & 0xFF));
        out.push_back(static_cast<char>(total >> 8 & 0xFF));
        out += h;
    }
    out += chain;
    out.append(m.pad, '\0');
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
