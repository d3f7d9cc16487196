// Writes the Japanese column of the text catalog as code page 932 bytes, for
// the program to carry ready-made: a C++ array of string literals. The bytes
// come from the C library's iconv; a text it cannot convert stops the build.
// Usage: catalog_gen OUTPUT
#include <iconv.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "text/texts.h"

namespace {

constexpr const char* ja_source[] = {
#define HAKOWAKE_TEXT_JA(name, ja, en) ja,
    HAKOWAKE_TEXTS(HAKOWAKE_TEXT_JA)
#undef HAKOWAKE_TEXT_JA
};

constexpr const char* names[] = {
#define HAKOWAKE_TEXT_NAME(name, ja, en) #name,
    HAKOWAKE_TEXTS(HAKOWAKE_TEXT_NAME)
#undef HAKOWAKE_TEXT_NAME
};

constexpr const char* en_source[] = {
#define HAKOWAKE_TEXT_EN(name, ja, en) en,
    HAKOWAKE_TEXTS(HAKOWAKE_TEXT_EN)
#undef HAKOWAKE_TEXT_EN
};

bool to_cp932(iconv_t cd, const char* text, std::string& out) {
    std::size_t in_left = std::strlen(text);
    out.assign(in_left * 2 + 8, '\0');
    char* in = const_cast<char*>(text);
    char* dst = out.data();
    std::size_t out_left = out.size();
    if (iconv(cd, &in, &in_left, &dst, &out_left) == static_cast<std::size_t>(-1) ||
        iconv(cd, nullptr, nullptr, &dst, &out_left) == static_cast<std::size_t>(-1))
        return false;
    out.resize(out.size() - out_left);
    return true;
}

// A C++ string literal of any bytes: printable ASCII as it stands, every other
// byte as a three-digit octal escape (which never runs into what follows).
std::string literal(const std::string& bytes) {
    std::string s = "\"";
    for (unsigned char c : bytes) {
        if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
            s += static_cast<char>(c);
        } else {
            char esc[5];
            std::snprintf(esc, sizeof esc, "\\%03o", c);
            s += esc;
        }
    }
    return s + "\"";
}

bool is_ascii(const char* s) {
    for (; *s != '\0'; ++s)
        if (static_cast<unsigned char>(*s) >= 0x80) return false;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: catalog_gen OUTPUT\n");
        return 2;
    }
    iconv_t cd = iconv_open("CP932", "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        std::perror("catalog_gen: iconv_open CP932");
        return 1;
    }
    std::string body =
        "// Made by tools/catalog_gen from text/texts.h; do not edit.\n"
        "constexpr const char* ja_cp932[] = {\n";
    for (std::size_t i = 0; i < sizeof ja_source / sizeof ja_source[0]; ++i) {
        std::string bytes;
        if (!to_cp932(cd, ja_source[i], bytes)) {
            std::fprintf(stderr, "catalog_gen: %s has no code page 932 form\n", names[i]);
            return 1;
        }
        // English output is ASCII apart from the file names put into it.
        if (!is_ascii(en_source[i])) {
            std::fprintf(stderr, "catalog_gen: the English text of %s is not ASCII\n", names[i]);
            return 1;
        }
        body += "    " + literal(bytes) + ",  // " + names[i] + "\n";
    }
    body += "};\n";
    iconv_close(cd);
    std::string tmp = std::string(argv[1]) + ".tmp";
    std::FILE* f = std::fopen(tmp.c_str(), "wb");
    if (f == nullptr || std::fwrite(body.data(), 1, body.size(), f) != body.size() ||
        std::fclose(f) != 0 || std::rename(tmp.c_str(), argv[1]) != 0) {
        std::perror("catalog_gen: writing the catalog");
        return 1;
    }
    return 0;
}
