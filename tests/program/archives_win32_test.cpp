// The Windows build has no libarchive: --archives is refused before
// anything is read, in both languages, and without it archives of other
// formats are sorted by their own names as always.
#include <gtest/gtest.h>

#include <string>

#include "support/sandbox.h"

namespace {

TEST(windows_archives, the_option_is_refused_with_a_message) {
    sandbox sb;
    sb.write_config("head_path = out\nother_path = out\\ETC\nA:.DOC = DOC\n");
    sb.write_file("work/a.zip", std::string("PK\x05\x06", 4) + std::string(18, '\0'));
    program_result r = sb.run({"*.zip", "--archives"});
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, dos("--archives は使えません（libarchive がないか、読み込めません）\n"));
    EXPECT_EQ(r.status, 1);
    r = sb.run({"*.zip", "--archives", "--lang=en"});
    EXPECT_EQ(r.err, crlf("--archives is not available (libarchive is missing or cannot be loaded)\n"));
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(sb.exists("work/HAKOWAKE.ERR"));
    r = sb.run({"*.zip", "/B"});
    EXPECT_EQ(r.out, crlf("a.zip        ---> out\\ETC\\a.zip\n"));
    EXPECT_EQ(r.status, 0);
}

}  // namespace
