// --dated on POSIX: the zone of TZ, the time a photo was taken (Exif, read
// through exiv2), the batch script's folders, and a dated move taken back.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/lzh_build.h"
#include "support/photo_build.h"
#include "support/sandbox.h"

namespace {

namespace fs = std::filesystem;

// Each test lays out input files in a sandbox with these shared rules, runs the program there, and
// checks its exit status and what it printed or left on disk. Where a date matters, the stamp is
// set after the bytes are written, because writing a file renews its modification time. A .JPG or
// .TIF goes below out/PIC and a file that no rule matches goes below out/ETC; the dated folders
// are added under that.
const char* const rules = "head_path = out\nother_path = out/ETC\nA:.JPG = PIC\nA:.TIF = PIC\n";

// 2026-12-31 20:00:00 UTC: still December in London, already January in Tokyo.
constexpr std::int64_t new_year_eve_utc = 1798747200LL * 1000000000LL;

TEST(dated_posix, the_date_is_local_time_in_the_zone_of_TZ) {
    // At 20:00 UTC it is 05:00 on 1 January in Tokyo (UTC+9) and 15:00 on 31 December in New York
    // (UTC-5), so only the Tokyo row moves to another day, month and year.
    for (auto [zone, folder] : {std::pair{"TZ=UTC", "2026/12/31"},
                                std::pair{"TZ=Asia/Tokyo", "2027/01/01"},
                                std::pair{"TZ=America/New_York", "2026/12/31"}}) {
        sandbox sb;
        sb.write_config(rules);
        sb.write_file("work/in/A.JPG", "a");
        set_mtime_ns(sb.path("work/in/A.JPG"), new_year_eve_utc);
        run_options o;
        o.env = {zone};
        program_result r = sb.run({"in/*.*", "--dated=%Y/%m/%d"}, o);
        EXPECT_EQ(r.out, crlf(std::string("A.JPG        ---> out/PIC/") + folder + "/A.JPG\n"))
            << zone;
        EXPECT_EQ(r.status, 0) << zone;
        // The zone only picks the folder; the copy must still carry the source's own stamp,
        // unshifted.
        EXPECT_EQ(mtime_ns(sb.path(std::string("work/out/PIC/") + folder + "/A.JPG")),
                  new_year_eve_utc);
    }
}

struct photo_case {
    const char* name;
    std::string bytes;
    const char* taken;     ///< folder under --dated-from=taken
    const char* modified;  ///< folder by the file's time, as --dated-from=modified gives
};

TEST(dated_posix, taken_uses_the_exif_time_and_the_modification_time_without_one) {
    // BROKEN.JPG is written as two adjacent literals because E is a hex digit: in one literal the
    // last escape would run on into Exif.
    const std::vector<photo_case> cases = {
        {"EXIF.JPG", exif_jpeg("2019:05:04 10:11:12"), "out/PIC/2019/05", "out/PIC/2026/06"},
        {"PLAIN.JPG", exif_jpeg(""), "out/PIC/2026/06", "out/PIC/2026/06"},
        {"SCAN.TIF", exif_tiff("2018:03:02 01:02:03", true), "out/PIC/2018/03", "out/PIC/2026/06"},
        // A blank time, as some cameras write before their clock is set.
        {"BLANK.JPG", exif_jpeg("0000:00:00 00:00:00"), "out/PIC/2026/06", "out/PIC/2026/06"},
        // Bytes the library cannot parse: dated by their time, never a failure.
        {"BROKEN.JPG", "\xFF\xD8\xFF\xE1\x7F\xFF" "Exif", "out/PIC/2026/06", "out/PIC/2026/06"},
        {"TEXT.JPG", "not a photo", "out/PIC/2026/06", "out/PIC/2026/06"},
        // An archive is dated by its own time, whatever its members hold.
        {"PHOTOS.LZH", lzh_archive({{"IMG_0001.JPG"}}),
         "out/PIC/2026/06", "out/PIC/2026/06"},
    };
    // The second pass leaves --dated-from out, so it also pins modification time as the default.
    for (bool taken : {true, false}) {
        sandbox sb;
        sb.write_config(rules);
        std::string want;
        std::vector<std::string> names;
        for (const photo_case& c : cases) names.emplace_back(c.name);
        // The expected lines are built in sorted name order, not table order: BLANK.JPG comes
        // first though it is fourth in the table. Names must be unique, or the inner loop would
        // add extra lines.
        std::sort(names.begin(), names.end());
        for (const std::string& n : names) {
            for (const photo_case& c : cases) {
                if (n != c.name) continue;
                sb.write_file(std::string("work/in/") + c.name, c.bytes);
                set_mtime_ns(sb.path(std::string("work/in/") + c.name),
                             local_ns(2026, 6, 15, 12, 0, 0));
                std::string shown = c.name;
                // Names are padded to 12 columns and never cut: BROKEN.JPG, 10 characters, gets
                // two spaces, and a longer name would keep its full length.
                shown.resize(std::max<std::size_t>(shown.size(), 12), ' ');
                want += shown + " " + (n.ends_with(".LZH") ? archive_note() : "") + "---> " +
                        (taken ? c.taken : c.modified) + "/" + c.name + "\n";
            }
        }
        std::vector<std::string> args = {"in/*.*", "--dated=%Y/%m"};
        if (taken) args.emplace_back("--dated-from=taken");
        program_result r = sb.run(args);
        EXPECT_EQ(r.out, crlf(want)) << (taken ? "taken" : "modified");
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.status, 0);
        for (const photo_case& c : cases) {
            std::string dest = std::string("work/") + (taken ? c.taken : c.modified) + "/" + c.name;
            EXPECT_EQ(sb.read_file(dest), c.bytes) << dest;
        }
        // The log holds its heading alone, so falling back to the modification time is not
        // recorded as an error.
        EXPECT_EQ(sb.read_file("work/HAKOWAKE.ERR"), crlf("---- Hakowake.EXE - Error infomation LOG ----\n"));
    }
}

TEST(dated_posix, taken_without_the_photo_reader_is_refused_before_anything_is_done) {
    sandbox sb;
    sb.write_config(rules);
    sb.write_file("work/in/A.JPG", exif_jpeg("2019:05:04 10:11:12"));
    // The module is not beside this copy of the program, nor installed.
    fs::remove(sb.path("bin/hakowake-exif.so"));
    // The skip must come before the run: with a reader installed the option could work, and there
    // would be no refusal to check.
    if (fs::exists(HAKOWAKE_PHOTO_MODULE_INSTALLED_FILE))
        GTEST_SKIP() << "a photo reader is installed at " << HAKOWAKE_PHOTO_MODULE_INSTALLED_FILE;
    program_result r = sb.run({"in/*.*", "--dated=%Y", "--dated-from=taken", "--lang=en"});
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, crlf("--dated-from=taken is not available (exiv2 is missing or cannot be "
                          "loaded)\n"));
    EXPECT_EQ(r.status, 1);
    // Neither out/ nor the error log is there, so the refusal came before the run wrote anything.
    // The same sandbox then serves the second run.
    EXPECT_EQ(tree(sb.path("work")), (std::vector<std::string>{"in/", "in/A.JPG"}));
    // By modification time it needs no reader.
    r = sb.run({"in/*.*", "--dated=%Y", "--dated-from=modified"});
    EXPECT_EQ(r.status, 0) << r.err;
}

TEST(dated_posix, the_script_makes_the_dated_folders_with_mkdir) {
    sandbox sb;
    sb.write_config(rules);
    sb.write_file("work/in/A.JPG", "a");
    sb.write_file("work/in/B.JPG", "b");
    sb.write_file("work/in/C.JPG", "c");
    // A and B fall on different days but share 2026/01 under %Y/%m. C has the first moment of
    // February in local time, so in a zone east of UTC a date worked out in UTC would put it in
    // January.
    set_mtime_ns(sb.path("work/in/A.JPG"), local_ns(2026, 1, 5, 0, 0, 0));
    set_mtime_ns(sb.path("work/in/B.JPG"), local_ns(2026, 1, 6, 0, 0, 0));
    set_mtime_ns(sb.path("work/in/C.JPG"), local_ns(2026, 2, 1, 0, 0, 0));
    program_result r = sb.run({"in/*.*", "/B", "/Ccp -p", "--mkdir", "--dated=%Y/%m"});
    ASSERT_EQ(r.status, 0) << r.err;
    // Each mkdir stands before the first copy into its folder and is not repeated: B.JPG needs
    // none because A.JPG already brought in 2026/01. "/Ccp -p" is one argument, space included,
    // and gives the command that starts each copy line.
    EXPECT_EQ(sb.read_file("work/HAKOBE.BAT"), crlf("mkdir -p -- out/PIC/2026/01\n"
                                                    "cp -p in/A.JPG out/PIC/2026/01/A.JPG\n"
                                                    "cp -p in/B.JPG out/PIC/2026/01/B.JPG\n"
                                                    "mkdir -p -- out/PIC/2026/02\n"
                                                    "cp -p in/C.JPG out/PIC/2026/02/C.JPG\n"));
    // Writing the script makes no folder and copies nothing by itself.
    EXPECT_FALSE(sb.exists("work/out"));
}

TEST(dated_posix, a_dated_move_is_taken_back_by_undo) {
    sandbox sb;
    sb.write_config(rules);
    sb.write_file("work/in/A.JPG", exif_jpeg("2019:05:04 10:11:12"));
    sb.write_file("work/in/B.TXT", "b");
    // A.JPG's stamp says 2026/01 but its Exif time says 2019/05, while B.TXT has only its stamp,
    // so one run uses both sources of a date.
    set_mtime_ns(sb.path("work/in/A.JPG"), local_ns(2026, 1, 5, 0, 0, 0));
    set_mtime_ns(sb.path("work/in/B.TXT"), local_ns(2026, 2, 5, 0, 0, 0));
    const std::vector<std::string> before = tree(sb.path("work"));
    // Paths are relative to work/, so ../j puts the journal beside that folder and out of the
    // trees compared here. The undo has to name the same path.
    program_result r = sb.run({"in/*.*", "--move", "--journal=../j", "--dated=%Y/%m",
                               "--dated-from=taken"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(tree(sb.path("work/out")),
              (std::vector<std::string>{"ETC/", "ETC/2026/", "ETC/2026/02/", "ETC/2026/02/B.TXT",
                                        "PIC/", "PIC/2019/", "PIC/2019/05/",
                                        "PIC/2019/05/A.JPG"}));
    EXPECT_EQ(tree(sb.path("work/in")), std::vector<std::string>{});
    r = sb.run({"--undo=../j", "--summary", "--lang=en"});
    EXPECT_TRUE(r.out.ends_with(crlf("Summary: 2 restored, 0 kept, 0 failed\n"))) << r.out;
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(sb.read_file("work/in/A.JPG"), exif_jpeg("2019:05:04 10:11:12"));
    EXPECT_EQ(mtime_ns(sb.path("work/in/B.TXT")), local_ns(2026, 2, 5, 0, 0, 0));
    std::vector<std::string> after = tree(sb.path("work"));
    // The error log is not part of the tree taken before the move, so it is dropped before
    // comparing. Equality then means that out/ and its dated folders are gone too, not just that
    // the files are back.
    std::erase(after, "HAKOWAKE.ERR");
    EXPECT_EQ(after, before);
}

}  // namespace
