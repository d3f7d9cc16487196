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

namespace {

// Nor libmagic, nor exiv2: --content and --dated-from=taken are refused the
// same way, and --dated by modification time needs neither.
TEST(windows_archives, content_and_photo_times_are_refused_with_a_message) {
    sandbox sb;
    sb.write_config("head_path = out\nother_path = out\\ETC\nA:.DOC = DOC\n");
    sb.write_file("work/download", "%PDF-1.4\n");
    program_result r = sb.run({"*.*", "--content", "--lang=en"});
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, crlf("--content is not available (libmagic is missing or cannot be loaded)\n"));
    EXPECT_EQ(r.status, 1);
    r = sb.run({"*.*", "--content"});
    EXPECT_EQ(r.err, dos("--content は使えません（libmagic がないか、読み込めません）\n"));
    r = sb.run({"*.*", "--dated=%Y", "--dated-from=taken", "--lang=en"});
    EXPECT_EQ(r.err,
              crlf("--dated-from=taken is not available (exiv2 is missing or cannot be loaded)\n"));
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(sb.exists("work/out"));
}

}  // namespace
