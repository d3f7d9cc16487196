// Archives of formats that no Debian tool writes (cab, RAR, RAR5), built
// byte by byte from the formats' published header layouts: stored members,
// every header checksum right, so that a reader takes them as real.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

/// One member: its name (folders with '/'), its data; a folder has none.
struct built_member {
    std::string name;
    std::string data;
    bool folder = false;
};

inline std::uint32_t crc32_of(const std::string& s) {
    std::uint32_t c = 0xFFFFFFFFu;
    for (unsigned char b : s) {
        c ^= b;
        for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
    }
    return ~c;
}

/// `v` in `bytes` little-endian bytes; bytes past the eighth are zero.
inline void put_le(std::string& s, std::uint64_t v, int bytes) {
    for (int k = 0; k < bytes; ++k) s.push_back(static_cast<char>(k < 8 ? v >> (8 * k) & 0xFF : 0));
}

/// A cabinet of one folder, stored (no compression), every file in it; the
/// names with '\' as cab writes them. Folders are not members of a cab.
inline std::string cab_archive(const std::vector<built_member>& members) {
    std::string files, data;
    std::uint32_t offset = 0;
    for (const built_member& m : members) {
        if (m.folder) continue;
        put_le(files, m.data.size(), 4);  // cbFile
        put_le(files, offset, 4);         // uoffFolderStart
        put_le(files, 0, 2);              // iFolder
        put_le(files, 0x5A21, 2);         // date
        put_le(files, 0, 2);              // time
        put_le(files, 0x20, 2);           // attribs
        std::string name = m.name;
        for (char& c : name)
            if (c == '/') c = '\\';
        files += name;
        files.push_back('\0');
        data += m.data;
        offset += static_cast<std::uint32_t>(m.data.size());
    }
    const std::uint32_t header = 36, folder = 8;
    std::uint32_t first_data = header + folder + static_cast<std::uint32_t>(files.size());
    std::string block;
    put_le(block, 0, 4);  // checksum: 0 means none
    put_le(block, data.size(), 2);
    put_le(block, data.size(), 2);
    block += data;
    std::string out = "MSCF";
    put_le(out, 0, 4);
    put_le(out, first_data + block.size(), 4);  // cbCabinet
    put_le(out, 0, 4);
    put_le(out, header + folder, 4);  // coffFiles
    put_le(out, 0, 4);
    out.push_back(3);  // version 1.3
    out.push_back(1);
    put_le(out, 1, 2);  // cFolders
    std::uint32_t count = 0;
    for (const built_member& m : members) count += m.folder ? 0 : 1;
    put_le(out, count, 2);
    put_le(out, 0, 2);       // flags
    put_le(out, 0x1234, 2);  // setID
    put_le(out, 0, 2);       // iCabinet
    put_le(out, first_data, 4);
    put_le(out, 1, 2);  // cCFData
    put_le(out, 0, 2);  // typeCompress: none
    return out + files + block;
}

/// How a RAR is made beyond its members.
struct rar_options {
    bool solid = false;           ///< one solid stream: a member's data needs the one before
    bool encrypted_data = false;  ///< every file's data encrypted, its header not (-p)
    bool encrypted_headers = false;  ///< RAR 5: the headers themselves encrypted (-hp)
    /// RAR 4: a volume of a set: the first or a later one; its last member
    /// goes on in the next volume, cut after half its data.
    enum class volume_kind { none, first, later } volume = volume_kind::none;
};

/// A RAR 4 archive of stored members (RAR 2.9 headers), Unix attributes;
/// encrypted data is compressed (method 3) and salted, its bytes as given.
inline std::string rar4_archive(const std::vector<built_member>& members,
                                const rar_options& o = {}) {
    auto block = [](std::string body) {  // body from HEAD_TYPE on
        std::string out;
        put_le(out, crc32_of(body) & 0xFFFF, 2);
        return out + body;
    };
    std::string out = std::string("Rar!\x1A\x07\x00", 7);
    std::string main;
    main.push_back(0x73);
    unsigned main_flags = o.solid ? 0x0008 : 0;
    if (o.volume != rar_options::volume_kind::none) main_flags |= 0x0001 | 0x0010;  // new names
    if (o.volume == rar_options::volume_kind::first) main_flags |= 0x0100;
    put_le(main, main_flags, 2);  // flags
    put_le(main, 13, 2);  // size
    put_le(main, 0, 6);   // reserved
    out += block(main);
    bool first = true;
    for (const built_member& m : members) {
        std::string h;
        h.push_back(0x74);
        const bool sealed = o.encrypted_data && !m.folder;
        unsigned flags = 0x8000 | (m.folder ? 0xE0 : 0);  // a data area follows; a folder
        if (sealed) flags |= 0x0004 | 0x0400;              // encrypted, salted
        if (o.solid && !first) flags |= 0x0010;             // continues the solid stream
        const bool cut = o.volume != rar_options::volume_kind::none && &m == &members.back();
        if (cut) flags |= 0x0002;  // goes on in the next volume
        if (o.volume == rar_options::volume_kind::later && first) flags |= 0x0001;  // from the last
        first = false;
        const std::string stored = cut ? m.data.substr(0, m.data.size() / 2) : m.data;
        put_le(h, flags, 2);
        put_le(h, 32 + m.name.size() + (sealed ? 8 : 0), 2);
        put_le(h, stored.size(), 4);  // packed
        put_le(h, m.data.size(), 4);  // unpacked
        h.push_back(3);               // Unix
        put_le(h, crc32_of(m.data), 4);
        put_le(h, 0x5A210000, 4);  // DOS date and time
        h.push_back(29);
        h.push_back(sealed ? 0x33 : 0x30);  // normal compression, or stored
        put_le(h, m.name.size(), 2);
        put_le(h, m.folder ? 040755 : 0100644, 4);
        h += m.name;
        if (sealed) h += std::string("saltsalt");
        out += block(h) + stored;
    }
    std::string end;
    end.push_back(0x7B);
    put_le(end, 0x4000 | (o.volume != rar_options::volume_kind::none ? 0x0001 : 0), 2);
    put_le(end, 7, 2);
    return out + block(end);
}

inline void put_vint(std::string& s, std::uint64_t v) {
    do {
        unsigned char b = v & 0x7F;
        v >>= 7;
        if (v != 0) b |= 0x80;
        s.push_back(static_cast<char>(b));
    } while (v != 0);
}

/// A RAR 5 archive of stored members, UTF-8 names, Unix attributes;
/// encrypted data is compressed (method 3) with an encryption record, its
/// bytes as given. With encrypted headers only the encryption header and
/// bytes that stand for the encrypted rest are written.
inline std::string rar5_archive(const std::vector<built_member>& members,
                                const rar_options& o = {}) {
    auto block = [](const std::string& body) {  // body from the header type on
        std::string sized;
        put_vint(sized, body.size());
        sized += body;
        std::string out;
        put_le(out, crc32_of(sized), 4);
        return out + sized;
    };
    std::string out = std::string("Rar!\x1A\x07\x01\x00", 8);
    if (o.encrypted_headers) {
        std::string crypt;
        put_vint(crypt, 4);  // archive encryption header
        put_vint(crypt, 0);  // header flags
        put_vint(crypt, 0);  // encryption version: AES-256
        put_vint(crypt, 0);  // no password check value
        crypt.push_back(15);  // the KDF's count, as a power of 2
        crypt += std::string(16, 's');  // salt
        return out + block(crypt) + std::string(64, '\x5A');
    }
    std::string main;
    put_vint(main, 1);  // main archive header
    put_vint(main, 0);  // header flags
    put_vint(main, o.solid ? 4 : 0);  // archive flags
    out += block(main);
    bool first = true;
    for (const built_member& m : members) {
        const bool sealed = o.encrypted_data && !m.folder;
        std::string extra;
        if (sealed) {
            std::string record;
            put_vint(record, 1);  // file encryption
            put_vint(record, 0);  // AES-256
            put_vint(record, 0);  // no check value
            record.push_back(15);
            record += std::string(16, 's');  // salt
            record += std::string(16, 'i');  // initialization vector
            put_vint(extra, record.size());
            extra += record;
        }
        std::string h;
        put_vint(h, 2);  // file header
        put_vint(h, 2 | (sealed ? 1 : 0));  // a data area follows; an extra area
        if (sealed) put_vint(h, extra.size());
        put_vint(h, m.data.size());
        put_vint(h, (m.folder ? 1 : 0) | 4);  // folder; the data CRC is given
        put_vint(h, m.data.size());
        put_vint(h, m.folder ? 040755 : 0100644);
        put_le(h, crc32_of(m.data), 4);
        // Version 0; solid after the first; stored, or method 3.
        put_vint(h, (o.solid && !first ? 0x40 : 0) | (sealed ? 3u << 7 : 0));
        first = false;
        put_vint(h, 1);  // Unix
        put_vint(h, m.name.size());
        h += m.name;
        out += block(h + extra) + m.data;
    }
    std::string end;
    put_vint(end, 5);
    put_vint(end, 0);
    put_vint(end, 0);
    return out + block(end);
}

/// A ZIP of `count` empty members named by `name_of(i)`, with its central
/// directory: the smallest archive of many members.
template <typename name_fn>
std::string zip_of_many(std::size_t count, name_fn name_of) {
    std::string local, central;
    for (std::size_t i = 0; i < count; ++i) {
        std::string name = name_of(i);
        std::uint32_t at = static_cast<std::uint32_t>(local.size());
        local += std::string("PK\x03\x04", 4);
        put_le(local, 10, 2);  // version needed
        put_le(local, 0, 2);   // flags
        put_le(local, 0, 2);   // stored
        put_le(local, 0x5A21, 4);
        put_le(local, 0, 12);  // CRC and sizes of no data
        put_le(local, name.size(), 2);
        put_le(local, 0, 2);
        local += name;
        central += std::string("PK\x01\x02", 4);
        put_le(central, 0x031E, 2);
        put_le(central, 10, 2);
        put_le(central, 0, 4);
        put_le(central, 0x5A21, 4);
        put_le(central, 0, 12);
        put_le(central, name.size(), 2);
        put_le(central, 0, 6);          // extra, comment, disk
        put_le(central, 0, 2);          // internal attributes
        put_le(central, 0100644u << 16, 4);
        put_le(central, at, 4);
        central += name;
    }
    std::string end;
    if (count > 0xFFFF) {
        // More members than the end record counts: the Zip64 end record and its locator.
        std::uint64_t at = local.size() + central.size();
        end += std::string("PK\x06\x06", 4);
        put_le(end, 44, 8);
        put_le(end, 45, 2);
        put_le(end, 45, 2);
        put_le(end, 0, 8);
        put_le(end, count, 8);
        put_le(end, count, 8);
        put_le(end, central.size(), 8);
        put_le(end, local.size(), 8);
        end += std::string("PK\x06\x07", 4);
        put_le(end, 0, 4);
        put_le(end, at, 8);
        put_le(end, 1, 4);
    }
    end += std::string("PK\x05\x06", 4);
    put_le(end, 0, 4);
    std::uint64_t n = count > 0xFFFF ? 0xFFFF : count;
    put_le(end, n, 2);
    put_le(end, n, 2);
    put_le(end, central.size(), 4);
    put_le(end, local.size(), 4);
    put_le(end, 0, 2);
    return local + central + end;
}

/// One member of a ZIP built header by header: the name its central record
/// gives and the one its local header gives (the same for an honest ZIP).
struct zip_spec {
    std::string central;
    std::string local;
    /// Its central record points at the local header of the member before
    /// it: two members that overlap.
    bool overlaps_previous = false;
};

/// The parts of a ZIP: the local headers (stored, no data) and, after them
/// or in a part of their own, the central directory and its end record.
/// `split` puts the directory in a second part (disk 1) whose records point
/// at the headers of the first (disk 0): a split set's NAME.z01 and NAME.zip.
inline std::vector<std::string> zip_parts(const std::vector<zip_spec>& members, bool split = false) {
    std::string local, central;
    std::uint32_t previous = 0;
    for (const zip_spec& m : members) {
        std::uint32_t at = m.overlaps_previous ? previous : static_cast<std::uint32_t>(local.size());
        if (!m.overlaps_previous) {
            local += std::string("PK\x03\x04", 4);
            put_le(local, 10, 2);
            put_le(local, 0, 2);
            put_le(local, 0, 2);
            put_le(local, 0x5A21, 4);
            put_le(local, 0, 12);
            put_le(local, m.local.size(), 2);
            put_le(local, 0, 2);
            local += m.local;
        }
        previous = at;
        central += std::string("PK\x01\x02", 4);
        put_le(central, 0x031E, 2);
        put_le(central, 10, 2);
        put_le(central, 0, 4);
        put_le(central, 0x5A21, 4);
        put_le(central, 0, 12);
        put_le(central, m.central.size(), 2);
        put_le(central, 0, 4);  // extra, comment
        put_le(central, 0, 2);  // the disk of the local header: the first
        put_le(central, 0, 2);
        put_le(central, 0100644u << 16, 4);
        put_le(central, at, 4);
        central += m.central;
    }
    std::string end("PK\x05\x06", 4);
    put_le(end, split ? 1 : 0, 2);  // this disk
    put_le(end, split ? 1 : 0, 2);  // the disk of the directory
    put_le(end, members.size(), 2);
    put_le(end, members.size(), 2);
    put_le(end, central.size(), 4);
    put_le(end, split ? 0 : local.size(), 4);
    put_le(end, 0, 2);
    if (split) return {local, central + end};
    return {local + central + end};
}
