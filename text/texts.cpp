#include "texts.h"

#include <array>
#include <string>

#include "cp932.h"
#include "platform/dos_services.h"

namespace {

constexpr const char* ja_source[] = {
#define HAKOWAKE_TEXT_JA(name, ja, en) ja,
    HAKOWAKE_TEXTS(HAKOWAKE_TEXT_JA)
#undef HAKOWAKE_TEXT_JA
};

constexpr const char* en_source[] = {
#define HAKOWAKE_TEXT_EN(name, ja, en) en,
    HAKOWAKE_TEXTS(HAKOWAKE_TEXT_EN)
#undef HAKOWAKE_TEXT_EN
};

constexpr std::size_t catalog_size = sizeof ja_source / sizeof ja_source[0];

#if __has_include("catalog_cp932.inc")
// The Japanese column in code page 932, made at build time by
// tools/catalog_gen.cpp with the C library's iconv: ja_cp932[].
#include "catalog_cp932.inc"
static_assert(sizeof ja_cp932 / sizeof ja_cp932[0] == catalog_size);
#define HAKOWAKE_CATALOG_BUILT 1
#endif

#ifndef HAKOWAKE_CATALOG_BUILT
// Hosts without a catalog made at build time convert the Japanese column
// once, at start, with the host's codec.
struct converted_catalog {
    std::array<std::string, catalog_size> ja;
    bool ready = false;
};

converted_catalog& converted() {
    static converted_catalog c;
    return c;
}
#endif

std::string make_rule(const char* piece) {
    std::string s = "\x1b[36m";
    for (int i = 0; i < 38; ++i) s += piece;
    s += "\x1b[0m\n";
    return s;
}

}  // namespace

void prepare_texts() {
#ifndef HAKOWAKE_CATALOG_BUILT
    converted_catalog& c = converted();
    if (c.ready) return;
    for (std::size_t i = 0; i < catalog_size; ++i) host_to_cp932(ja_source[i], c.ja[i]);
    c.ready = true;
#endif
    usage_rule(text_lang::ja, text_encoding::cp932);
}

const char* catalog_text(text_id id, text_lang lang, text_encoding enc) {
    auto i = static_cast<std::size_t>(id);
    // The English texts are ASCII: the same bytes in either encoding.
    if (lang == text_lang::en) return en_source[i];
    if (enc == text_encoding::utf8) return ja_source[i];
#ifdef HAKOWAKE_CATALOG_BUILT
    return ja_cp932[i];
#else
    prepare_texts();
    return converted().ja[i].c_str();
#endif
}

const char* usage_rule(text_lang lang, text_encoding enc) {
    static const std::string pc98 = make_rule("\x86\xa2");
    static const std::string line = make_rule("\xe2\x94\x80");
    static const std::string ascii = make_rule("-");
    if (lang == text_lang::en) return ascii.c_str();
    return enc == text_encoding::utf8 ? line.c_str() : pc98.c_str();
}
