// Which names --archives reads, and as which format.
#include <gtest/gtest.h>

#include "classify/archive_library.h"

namespace {

// The return value of archive_type_of says whether the name is read, and its second argument
// receives the format. Rows with false carry lha only to fill the field, since the format is
// compared just for names that are read.
TEST(archive_names, the_ending_gives_the_format_in_any_letter_case) {
    struct name_case {
        const char* name;
        bool read;
        archive_type type;
    };
    // The whole ending has to match: .zip with nothing before it is read, but zip without its dot,
    // a.zipx and a.zip.bak are not. A 7z volume number of three or four digits passes, while the
    // single digit of s.7z.1 does not.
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
        {"s.7z.001", true, archive_type::seven_zip}, {"s.7Z.0002", true, archive_type::seven_zip},
        {"s.7z.1", false, archive_type::lha},       {"s.z.001", false, archive_type::lha},
    };
    for (const name_case& c : cases) {
        archive_type t = archive_type::lha;
        EXPECT_EQ(archive_type_of(c.name, t), c.read) << c.name;
        if (c.read) {
            EXPECT_EQ(t, c.type) << c.name;
        }
    }
}

TEST(archive_names, the_volumes_of_a_split_set_name_the_volume_that_routes_it) {
    struct volume_case {
        const char* name;
        volume_role role;
        const char* deciding;  ///< for a later volume
    };
    // The deciding name keeps the letter case and the digit count of the volume asked about:
    // N.PART12.RAR gives N.PART01.RAR, and n.part010.rar gives n.part001.rar. Volumes numbered in
    // the ending lead to the plain archive, o.r00 to o.rar and y.z01 to y.zip, and that archive's
    // own role is none.
    const volume_case cases[] = {
        {"n.part1.rar", volume_role::deciding, ""},
        {"n.part001.rar", volume_role::deciding, ""},
        {"n.part2.rar", volume_role::later, "n.part1.rar"},
        {"N.PART12.RAR", volume_role::later, "N.PART01.RAR"},
        {"n.part010.rar", volume_role::later, "n.part001.rar"},
        {"o.r00", volume_role::later, "o.rar"},
        {"O.R17", volume_role::later, "O.RAR"},
        {"y.z01", volume_role::later, "y.zip"},
        {"Y.Z99", volume_role::later, "Y.ZIP"},
        {"s.7z.001", volume_role::deciding, ""},
        {"s.7z.002", volume_role::later, "s.7z.001"},
        {"s.7Z.0010", volume_role::later, "s.7Z.0001"},
        {"o.rar", volume_role::none, ""},
        {"a.part.rar", volume_role::none, ""},
        {"apart2.rar", volume_role::none, ""},
        {"y.zip", volume_role::none, ""},
        {"y.z1", volume_role::none, ""},
        {"y.x01", volume_role::none, ""},
        {"s.7z.01", volume_role::none, ""},
        {".r00", volume_role::none, ""},
    };
    for (const volume_case& c : cases) {
        std::string deciding;
        EXPECT_EQ(volume_role_of(c.name, deciding), c.role) << c.name;
        if (c.role == volume_role::later) {
            EXPECT_EQ(deciding, c.deciding) << c.name;
        }
    }
    // The volume name is built from the first one's, folder included. The number is padded to the
    // first name's width and may outgrow it: 1000 after 001 gives s.7z.1000.
    EXPECT_EQ(seven_zip_part("in/s.7z.001", 2), "in/s.7z.002");
    EXPECT_EQ(seven_zip_part("s.7z.001", 1000), "s.7z.1000");
    // Only volume 1 serves as the starting name; a later volume or a name outside a split set
    // gives an empty string.
    EXPECT_EQ(seven_zip_part("s.7z.002", 3), "");
    EXPECT_EQ(seven_zip_part("s.zip", 2), "");
}

}  // namespace
