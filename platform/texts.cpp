/*
 * Converts the message list to code page 932 at the first request and then hands out pointers into
 * that stored copy, so callers must not free them.
 */
#include "texts.h"

#include <array>
#include <string>

#include "platform/dos_services.h"

namespace {

constexpr const char* catalog_source[] = {
#define HAKOWAKE_TEXT_SOURCE(name, str) str,
    HAKOWAKE_TEXTS(HAKOWAKE_TEXT_SOURCE)
#undef HAKOWAKE_TEXT_SOURCE
};

constexpr std::size_t catalog_size = sizeof catalog_source / sizeof catalog_source[0];

// The catalog in code page 932, converted once by the host's codec.
const std::array<std::string, catalog_size>& catalog() {
    static const std::array<std::string, catalog_size> converted = [] {
        std::array<std::string, catalog_size> out;
        for (std::size_t i = 0; i < catalog_size; ++i) host_to_cp932(catalog_source[i], out[i]);
        return out;
    }();
    return converted;
}

std::string make_rule() {
    std::string s = "\x1b[36m";
    // These bytes skip the catalog's conversion: 38 pairs make 76 bytes between the colour code
    // and its reset.
    for (int i = 0; i < 38; ++i) s += "\x86\xa2";
    s += "\x1b[0m\n";
    return s;
}

}  // namespace

// The id is the index itself, so ids must count from 0 in the order of HAKOWAKE_TEXTS.
const char* text(text_id id) { return catalog()[static_cast<std::size_t>(id)].c_str(); }

const char* usage_rule() {
    static const std::string rule = make_rule();
    return rule.c_str();
}
