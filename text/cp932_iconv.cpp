// Code page 932 through the C library's iconv.
#include <iconv.h>

#include <algorithm>

#include "cp932.h"
#include "text_field.h"

namespace {

// The first call opens both descriptors, whichever direction it asks for, and they stay open for
// the life of the process.
iconv_t converter(bool to_cp932) {
    static iconv_t to = iconv_open("CP932", "UTF-8");
    static iconv_t from = iconv_open("UTF-8", "CP932");
    return to_cp932 ? to : from;
}

// On failure `out` may hold partial output at its enlarged size, so callers must replace it or
// ignore it.
bool convert(iconv_t cd, std::string_view in, std::string& out) {
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    // The descriptor is shared between calls; this returns it to its initial state, whatever an
    // earlier failed conversion left.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    // Leaves room for growth: the half-width katakana byte B1 becomes three bytes in UTF-8, and
    // the buffer for it has 12.
    out.resize(in.size() * 4 + 8);
    char* src = const_cast<char*>(in.data());
    std::size_t src_left = in.size();
    char* dst = out.data();
    std::size_t dst_left = out.size();
    if (iconv(cd, &src, &src_left, &dst, &dst_left) == static_cast<std::size_t>(-1) ||
        iconv(cd, nullptr, nullptr, &dst, &dst_left) == static_cast<std::size_t>(-1))
        return false;
    out.resize(out.size() - dst_left);
    return true;
}

}  // namespace

void open_cp932_converters() {
    converter(true);
    converter(false);
}

bool host_to_cp932(std::string_view host, std::string& out) {
    // ASCII bypasses iconv, so such text, empty text included, succeeds even where no converter
    // could be opened.
    if (std::all_of(host.begin(), host.end(),
                    [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        out.assign(host);
        return true;
    }
    if (convert(converter(true), host, out)) return true;
    out.assign(host);
    return false;
}

bool cp932_to_host(std::string_view cp932, std::string& out) {
    if (std::all_of(cp932.begin(), cp932.end(),
                    [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        out.assign(cp932);
        return true;
    }
    if (convert(converter(false), cp932, out)) return true;
    out.assign(cp932);
    return false;
}

std::string cp932_to_utf8_display(std::string_view bytes) {
    std::string out;
    std::string piece;
    for (std::size_t i = 0; i < bytes.size();) {
        auto c = static_cast<unsigned char>(bytes[i]);
        if (c < 0x80) {
            out += static_cast<char>(c);
            ++i;
            continue;
        }
        std::size_t n = 1;
        // Keeps a second byte such as the 5C in 95 5C from being taken for an ASCII backslash on
        // the next turn.
        if (i + 1 < bytes.size() && is_cp932_pair(c, static_cast<unsigned char>(bytes[i + 1])))
            n = 2;
        std::string_view ch = bytes.substr(i, n);
        // Must come before the codec, because code page 932 has no character of its own for this
        // pair.
        if (ch == "\x86\xa2") {
            // Each character is converted by itself, so one that fails passes through unchanged
            // without affecting its neighbours.
            out += "\xe2\x94\x80";  // the PC-98 box-drawing rule
        } else if (convert(converter(false), ch, piece)) {
            out += piece;
        } else {
            out += ch;
        }
        i += n;
    }
    return out;
}
