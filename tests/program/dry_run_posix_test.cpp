// --dry-run with the readers the POSIX build loads: libarchive for
// --archives, libmagic for --content. What they read routes a file in the
// dry run as in the real one.
#include <gtest/gtest.h>

#include "dry_run_scenes.h"
#include "support/archive_build.h"
#include "support/lzh_build.h"
#include "support/sandbox.h"

namespace {

TEST(dry_run_posix, routes_a_zip_by_its_members_as_the_real_run_does) {
    const char* const members[] = {"notes/READ.ME", "src/MAIN.C", "MANUAL.DOC"};
    const std::string zip = zip_of_many(3, [&](std::size_t i) { return std::string(members[i]); });
    dry_run_scenes::check({"--archives with a ZIP beside an LZH",
                           {{"in/PACK.ZIP", zip},
                            {"in/CODE.LZH", lzh_archive({{"MAIN.C"}})},
                            {"in/EMPTY.ZIP", ""}},
                           {"in/*.*", "--archives", "--summary"},
                           "---> out/DOC/PACK.ZIP"});
}

TEST(dry_run_posix, routes_by_content_as_the_real_run_does) {
    dry_run_scenes::check({"--content --keep-both: a text without an extension",
                           {{"in/NOTES", "hello world\nthis is text\n"},
                            {"in/more/NOTES", "more text\nof the same name\n"},
                            {"out/TXT/NOTES", "old"}},
                           {"in/*.*", "--content", "--recursive", "--keep-both", "--summary"},
                           "NOTES (2)"});
}

}  // namespace
