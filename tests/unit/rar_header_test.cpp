// The scan's own walk of RAR 5 headers: sizes come from the archive, and a
// size that reaches past its end ends the walk, however large.
#include "classify/rar_header.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "support/archive_build.h"

namespace {

class bytes_in_memory : public archive_bytes {
  public:
    explicit bytes_in_memory(std::string s) : s_(std::move(s)) {}
    std::int64_t length() const override { return static_cast<std::int64_t>(s_.size()); }
    bool read_at(std::int64_t at, unsigned char* out, std::size_t n) override {
        if (at < 0 || static_cast<std::uint64_t>(at) > s_.size() || n > s_.size() - at)
            return false;
        std::memcpy(out, s_.data() + at, n);
        return true;
    }
    bool failed() const override { return false; }

  private:
    std::string s_;
};

rar5_sealing sealing_of(const std::string& archive) {
    bytes_in_memory in(archive);
    return rar5_sealing_of(in, 1000);
}

/// A file header (no CRC check is made by the walk) whose data area is said
/// to be `data` bytes long.
std::string file_header_claiming(std::uint64_t data) {
    std::string h;
    put_vint(h, 2);     // file header
    put_vint(h, 2);     // a data area follows
    put_vint(h, data);  // its size
    put_vint(h, 0);     // file flags
    put_vint(h, 0);     // unpacked size
    put_vint(h, 0100644);
    put_vint(h, 0);  // version, method
    put_vint(h, 1);  // Unix
    put_vint(h, 1);
    h += "a";
    std::string sized;
    put_vint(sized, h.size());
    return std::string(4, '\0') + sized + h;
}

TEST(rar5_headers, a_data_size_past_the_end_ends_the_walk) {
    const std::string sealed = rar5_archive({{"A.TXT", "a"}}, {.encrypted_data = true}).substr(8);
    ASSERT_EQ(sealing_of(rar5_archive({{"A.TXT", "a"}}, {.encrypted_data = true})),
              rar5_sealing::data);
    // Each size would carry the walk beyond the archive, or wrap a signed or
    // an unsigned position back into it, onto the sealed header that follows.
    for (const std::uint64_t data :
         {std::uint64_t{1} << 40, (std::uint64_t{1} << 63) - 1, std::uint64_t{1} << 63,
          ~std::uint64_t{0} - 40, ~std::uint64_t{0}}) {
        SCOPED_TRACE(data);
        EXPECT_EQ(sealing_of(std::string("Rar!\x1A\x07\x01\x00", 8) + file_header_claiming(data) +
                             sealed),
                  rar5_sealing::none);
    }
    // The same header with its true size leads on to the sealed one.
    EXPECT_EQ(sealing_of(std::string("Rar!\x1A\x07\x01\x00", 8) + file_header_claiming(3) + "xyz" +
                         sealed),
              rar5_sealing::data);
}

}  // namespace
