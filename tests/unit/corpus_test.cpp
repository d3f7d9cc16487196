// The scan over every archive of the corpus, against what its header index
// says a reader of this header layout meets: the members, then how the walk
// ends.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "classify/match.h"
#include "scan_rig.h"
#include "support/corpus_index.h"

namespace {

struct indexed_member {
    std::string name;  ///< the base-header name as a C string sees it
    std::string method;
    unsigned long original = 0;
};

struct indexed_archive {
    std::string path;
    std::vector<indexed_member> members;
    std::string end;  ///< the index's last event for the archive
};

std::string from_hex(const std::string& hex) {
    std::string out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out.substr(0, out.find('\0'));
}

std::vector<indexed_archive> read_index(const std::string& file) {
    std::vector<indexed_archive> archives;
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);  // column names
    while (std::getline(in, line)) {
        std::vector<std::string> c = corpus_columns(line);
        if (c.size() < 11) continue;
        if (archives.empty() || archives.back().path != c[0]) archives.push_back({c[0], {}, ""});
        if (c[1] == "member")
            archives.back().members.push_back({from_hex(c[7]), c[5], std::stoul(c[10])});
        else
            archives.back().end = c[1];
    }
    return archives;
}

void corpus_rules(scan_rig& r) {
    r.rule(1, ".C", 'B');
    r.rule(2, ".BIN", 'C');
    r.rule(3, ".TXT", 'B');
    r.rule(4, ".GZ", 'B');
    r.rule(5, ".GPL", 'A');
    r.rule(6, ".DOC", 'A');
}

/// What the scan should give for the archive, and the member lines and
/// standard error it should write on the way.
struct expectation {
    int result = -1;
    std::string out, err;
};

expectation expect_for(const scan_rig& r, const indexed_archive& a) {
    expectation e;
    // The winner is the least (priority, slot) pair among the members.
    std::pair<int, int> best{3, -1};
    for (const indexed_member& m : a.members) {
        int slot = m.method == "-lhd-"
                       ? -1
                       : match_extension(r.rs.table, m.name.c_str(), 1, name_form::stored_bytes);
        char letter = '-';
        if (slot != -1) {
            int p = r.rs.table[static_cast<std::size_t>(slot)].priority;
            letter = static_cast<char>('A' + p);
            best = std::min(best, std::pair<int, int>{p, slot});
        }
        char line[512];
        std::snprintf(line, sizeof line, "%-12s  %7lu No.%02d  %c\n", cp932(m.name).c_str(),
                      m.original, slot, letter);
        // The console writes every "\n" as CR LF, one inside a name too.
        e.out += dos_line_ends(line);
    }
    e.result = best.second;
    if (a.end == "cannot read (256)") {
        e.result = 256;
    } else if (a.end == "not an LZH header (257)") {
        e.result = 257;
    } else if (a.end.rfind("header level ", 0) == 0) {
        e.result = 258;
        e.err = ".... Header LEVEL " + a.end.substr(13, 1);
    } else if (a.end != "end byte") {
        e.result = -100;  // an event this test does not know
    }
    return e;
}

TEST(archive_scan_corpus, every_archive_as_indexed) {
    const std::string dir = HAKOWAKE_CORPUS_DIR;
    if (!std::filesystem::exists(dir + "/headers.tsv")) GTEST_SKIP() << "no corpus at " << dir;
    std::vector<indexed_archive> archives = read_index(dir + "/headers.tsv");
    ASSERT_GT(archives.size(), 200u);

    scan_rig r;
    corpus_rules(r);
    r.rs.settings.show_members = true;
    int by_result[4] = {};  // end byte, 256, 257, 258
    for (const indexed_archive& a : archives) {
        expectation e = expect_for(r, a);
        r.sys.out.clear();
        r.sys.err.clear();
        file_byte_stream s(r.sys);
        ASSERT_TRUE(s.open(dir + "/" + a.path)) << a.path;
        EXPECT_EQ(scan_archive(r.rs, s), e.result) << a.path;
        EXPECT_EQ(r.sys.out, e.out) << a.path;
        EXPECT_EQ(r.sys.err, e.err) << a.path;
        ++by_result[e.result >= 256 ? e.result - 255 : 0];
    }
    // Every way a walk can end is met by real archives.
    for (int n : by_result) EXPECT_GT(n, 0);
}

}  // namespace
