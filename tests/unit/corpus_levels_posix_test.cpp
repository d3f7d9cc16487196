// Under --all-levels, the member names the scan reads from every corpus
// archive that holds level-2 or level-3 headers, against what Debian's
// `lhasa l` lists for it.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "scan_rig.h"
#include "support/corpus_index.h"
#include "support/lhasa_listing.h"

namespace {

TEST(archive_scan_corpus, long_header_names_as_lhasa_lists_them) {
    const std::string dir = HAKOWAKE_CORPUS_DIR;
    if (!std::filesystem::exists(dir + "/index.tsv")) GTEST_SKIP() << "no corpus at " << dir;
    scan_rig r;
    r.rule(1, ".TXT", 'A');
    r.rs.settings.show_members = true;
    r.rs.settings.ext.all_levels = true;
    // The default output writes a stored name as its bytes, as lhasa lists it.
    r.rs.settings.ext.encoding = text_encoding::cp932;
    int compared = 0;
    for (const corpus_archive& a : read_corpus_index(dir)) {
        if (!has_long_headers(a)) continue;
        lhasa_listing l = lhasa_list(dir + "/" + a.path);
        ASSERT_EQ(l.status, 0) << "lhasa l " << a.path << " (tests/run_all.sh installs lhasa)";
        if (l.members.empty()) continue;  // lhasa does not list it

        r.sys.out.clear();
        file_byte_stream s(r.sys);
        ASSERT_TRUE(s.open(dir + "/" + a.path)) << a.path;
        int result = scan_archive(r.rs, s);
        std::vector<std::string> ours, theirs;
        for (const std::string& n : listed_names(r.sys.out))
            ours.push_back(comparable_name(n, false));
        for (const lhasa_member& m : l.members) theirs.push_back(comparable_name(m.name, true));
        ASSERT_LE(ours.size(), theirs.size()) << a.path;
        if (result == 257) {
            // The scan refuses a method that is not -lh?- before it reads the
            // name; up to that member both lists agree.
            ASSERT_LT(ours.size(), a.methods.size()) << a.path;
            EXPECT_FALSE(lh_method(a.methods[ours.size()])) << a.path;
            theirs.resize(ours.size());
        }
        EXPECT_EQ(ours, theirs) << a.path << " gave " << result;
        ++compared;
    }
    EXPECT_GT(compared, 0);
}

}  // namespace
