// Which names --archives reads, and as which format.
#include <gtest/gtest.h>

#include "classify/archive_library.h"

namespace {

// Each row drives archive_type_of, which returns whether the name is read and gives the format
// through its second argument. The name is printed with a failure, since one loop runs all rows.
TEST(archive_names, the_ending_gives_the_format_in_any_letter_case) {
    struct name_case {
        const char* name;
        bool read;
        archive_type type;
    };
    // The refused names are near misses: a longer ending (.zipx), an ending that is not the last
    // (.zip.bak), a compressed file without .tar before it (.gz), and a name without the dot. A
    // bare .zip is read, and .LZH is refused although .LHA is read.
    const name_case cases[] = {
        {"a.zip", true, archive_type::zip},         {"A.ZIP", true, archive_type::zip},
        {"a.b.Zip", true, archive_type::zip},       {"x.7z", true, archive_type::seven_zip},
        {"x.7Z", true, archive_type::seven_zip},    {"x.rar", true, archive_type::rar},
        {"x.cab", true, archive_type::cab},         {"x.iso", true, archive_type::iso},
        {"x.LHA", true, archive_type::lha},         {"x.tar", true, archive_type::tar},
        {"x.tgz", true, archive_type::tar_gzip},    {"x.TAR.GZ", true, archive_type::tar_gzip},
        {"x.tbz2", true, archive_type::tar_bzip2},  {"x.tar.bz2", true, archive_type::tar_bzip2},
        {"x.txz", true, archive_type::tar_xz},      {"x.tar.xz", true, archive_type::tar_xz},
        {"x.tar.zst", true, archive_type::tar_zstd},  {".zip", true, archive_type::zip},
        {"a.jar", false, archive_type::lha},        {"a.gz", false, archive_type::lha},
        {"a.zipx", false, archive_type::lha},       {"a.zip.bak", false, archive_type::lha},
        {"a.xz", false, archive_type::lha},         {"a.tar.lz", false, archive_type::lha},
        {"a.bz2", false, archive_type::lha},        {"zip", false, archive_type::lha},
        {"a.LZH", false, archive_type::lha},        {"a_zip", false, archive_type::lha},
    };
    for (const name_case& c : cases) {
        archive_type t = archive_type::lha;
        EXPECT_EQ(archive_type_of(c.name, t), c.read) << c.name;
        // In a row that is not read the type is only filler, so nothing is asked of t there.
        if (c.read) {
            EXPECT_EQ(t, c.type) << c.name;
        }
    }
}

}  // namespace
