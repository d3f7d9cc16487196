// The size a 7z header says it unpacks to, read before the library unpacks it.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "classify/seven_zip_header.h"

namespace {

std::string with_size(std::string head, std::uint64_t size) {
    head += '\xFF';
    for (int k = 0; k < 8; ++k) head.push_back(static_cast<char>(size >> (8 * k) & 0xFF));
    return head + std::string(2, '\0');
}

// An encoded-header record with one packed stream of 16 bytes and one LZMA
// folder, its unpacked size last.
const std::string lzma_folder = std::string("\x17\x06\x00\x01\x09\x10\x00", 7) +
                                std::string("\x07\x0B\x01\x00\x01\x23\x03\x01\x01\x05", 10) +
                                std::string("\x5D\x00\x00\x10\x00", 5) + "\x0C";

// A record that cannot be read counts as larger than any budget.
constexpr std::uint64_t none = UINT64_MAX;

TEST(seven_zip_header, the_unpacked_size_it_declares) {
    struct header_case {
        const char* what;
        std::string bytes;
        std::uint64_t size;  ///< the header's size as the start header gives it
        std::uint64_t unpacked;
    };
    const header_case cases[] = {
        {"a plain header unpacks to itself", std::string("\x01\x05\x00", 3), 3, 3},
        {"a plain header larger than what was read", std::string("\x01", 1), 1u << 30, 1u << 30},
        {"one LZMA folder", with_size(lzma_folder, 4096), 40, 4096},
        {"one LZMA folder of 1 GiB", with_size(lzma_folder, 1u << 30), 40, 1u << 30},
        {"the pack sizes with their CRCs",
         with_size(std::string("\x17\x06\x00\x01\x09\x10\x0A\x01\x12\x34\x56\x78\x00", 13) +
                       lzma_folder.substr(7),
                   77),
         50, 77},
        {"a record cut short", lzma_folder.substr(0, 12), 40, none},
        {"no pack info", std::string("\x17\x07", 2), 2, none},
        {"too many folders", std::string("\x17\x06\x00\x01\x00\x07\x0B\x7F\x00", 9), 9, none},
        {"properties past the end", std::string("\x17\x06\x00\x01\x00\x07\x0B\x01\x00\x01\x23\x03\x01\x01\xFA", 15), 15, none},
        {"empty", "", 0, none},
    };
    for (const header_case& c : cases) {
        EXPECT_EQ(seven_zip_unpacked_size(reinterpret_cast<const unsigned char*>(c.bytes.data()),
                                          c.bytes.size(), c.size),
                  c.unpacked)
            << c.what;
    }
}

TEST(seven_zip_header, the_start_header_gives_the_place) {
    unsigned char start[seven_zip_start_size] = {'7', 'z', 0xBC, 0xAF, 0x27, 0x1C, 0, 4};
    start[12] = 0x10;  // offset 16
    start[20] = 0x28;  // size 40
    std::uint64_t offset = 0, size = 0;
    EXPECT_TRUE(seven_zip_header_place(start, offset, size));
    EXPECT_EQ(offset, 16u);
    EXPECT_EQ(size, 40u);
    start[0] = 'P';
    EXPECT_FALSE(seven_zip_header_place(start, offset, size));
}

}  // namespace
