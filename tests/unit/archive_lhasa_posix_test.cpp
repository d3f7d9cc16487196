// Level-2 headers at the edges of the format, read under --all-levels as
// Debian's `lhasa l` reads them: a header size that is a multiple of 256
// (a first byte of 0), and a NUL inside a directory or name header.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "scan_rig.h"
#include "support/lhasa_listing.h"
#include "support/lzh_build.h"

namespace {

std::string l2(const std::vector<lzh_ext>& ext) {
    lzh_long_member m;
    m.ext = ext;
    return lzh_long_bytes(m);
}

TEST(archive_lhasa, edge_headers_read_as_lhasa_reads_them) {
    struct edge_case {
        const char* what;
        std::string bytes;
        int result;  ///< the scan's slot
    };
    const std::string long_name = "A.TXT" + std::string(478, 'x');  // a header of 512 bytes
    const edge_case cases[] = {
        {"a header size of 512", l2({{0x01, long_name}}) + l2({{0x01, "B.C"}}) + '\0', 3},
        {"a header size of 512 after another", l2({{0x01, "B.C"}}) + l2({{0x01, long_name}}) + '\0',
         3},
        {"a NUL inside the directory",
         l2({{0x02, std::string("SRC\0.V2\xff", 8)}, {0x01, "MAIN.C"}}) + '\0', 1},
        {"a NUL after a separator of the directory",
         l2({{0x02, std::string("SRC\xff\0.X\xff", 8)}, {0x01, "MAIN.C"}}) + '\0', 1},
        {"a NUL inside the name", l2({{0x01, std::string("A.C\0.TXT", 8)}}) + '\0', 1},
    };
    scratch_dir scratch;
    scan_rig r;
    r.standard_rules();
    r.rs.settings.show_members = true;
    r.rs.settings.ext.all_levels = true;
    r.rs.settings.ext.encoding = text_encoding::utf8;
    for (const edge_case& c : cases) {
        const std::string path = scratch.path() + "/EDGE.LZH";
        spit(path, c.bytes);
        lhasa_listing l = lhasa_list(path);
        ASSERT_EQ(l.status, 0) << "lhasa l (tests/run_all.sh installs lhasa)";
        EXPECT_EQ(r.scan(c.bytes), c.result) << c.what;
        std::vector<std::string> ours, theirs;
        for (const std::string& n : listed_names(r.sys.out))
            ours.push_back(comparable_name(n, false));
        for (const lhasa_member& m : l.members) theirs.push_back(comparable_name(m.name, true));
        EXPECT_EQ(ours, theirs) << c.what;
        EXPECT_FALSE(theirs.empty()) << c.what;
    }
}

}  // namespace
