// A whole run with --all-levels over every corpus archive that holds level-2
// or level-3 headers: each goes where the names `lhasa l` lists for it send
// it under the rules, byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "classify/match.h"
#include "support/corpus_index.h"
#include "support/lhasa_listing.h"
#include "support/sandbox.h"

namespace {

// The rules as the program reads them. rule_table and the folder list in destination_of state the
// same rules for the test's own reckoning, so the three must change together.
const char* const rules =
    "head_path = out\n"
    "other_path = out/ETC\n"
    "A:.TXT = TXT\n"
    "B:.GZ = GZ\n"
    "C:.BIN = BIN\n"
    "C:.MIT = MIT\n";

sort_table rule_table() {
    sort_table t{};
    const struct {
        const char* ext;
        int priority;
    } slots[] = {{".TXT", 0}, {".GZ", 1}, {".BIN", 2}, {".MIT", 2}};
    // Slot 0 stays empty and the rules fill slots 1 to 4 in the order of the config, since
    // destination_of uses the slot as an index into its folders. The letters A, B and C become
    // priorities 0, 1 and 2.
    for (std::size_t i = 0; i < std::size(slots); ++i) {
        std::memcpy(t[i + 1].ext, slots[i].ext, std::strlen(slots[i].ext));
        t[i + 1].priority = static_cast<std::int8_t>(slots[i].priority);
    }
    return t;
}

/// The rule directory the strongest listed file name picks, or ETC.
std::string destination_of(const sort_table& t, const lhasa_listing& l) {
    // Priority 3 is weaker than every rule, so the first match replaces it; slot -1 remains when
    // nothing matches and leads to ETC.
    std::pair<int, int> best{3, -1};
    for (const lhasa_member& m : l.members) {
        if (m.directory) continue;
        int slot = match_extension(t, m.name.c_str(), 1, name_form::stored_bytes);
        if (slot == -1) continue;
        // Pairs compare by priority, then by slot. A .MIT file {2, 4} and a .BIN file {2, 3} give
        // BIN, the earlier rule; a .TXT file {0, 1} beside them wins over both.
        best =
            std::min(best, std::pair<int, int>{t[static_cast<std::size_t>(slot)].priority, slot});
    }
    const char* const dirs[] = {"ETC", "TXT", "GZ", "BIN", "MIT"};
    return dirs[best.second == -1 ? 0 : best.second];
}

// The expected screen output, log and destination of each archive are worked out first; then a
// single run sorts them all and is compared with the joined expectations.
TEST(all_levels, archives_of_every_level_go_where_their_members_send_them) {
    const std::string corpus = HAKOWAKE_CORPUS_DIR;
    if (!std::filesystem::exists(corpus + "/index.tsv")) GTEST_SKIP() << "no corpus";
    sandbox sb;
    sb.write_config(rules);
    const sort_table table = rule_table();
    const std::string note = archive_note();

    struct routed {
        std::string name, source, out, err, dest, log;
    };
    std::vector<routed> runs;
    for (const corpus_archive& a : read_corpus_index(corpus)) {
        if (!has_long_headers(a)) continue;
        // Short names: the program judges its own files within 30 characters too.
        char name[16];
        // Only archives that pass the filter are numbered, from A000.LZH up without gaps. The
        // expected texts are joined in this order, so the run has to visit the files by ascending
        // name.
        std::snprintf(name, sizeof name, "A%03zu.LZH", runs.size());
        routed r{name, corpus + "/" + a.path, "", "", "", ""};
        const std::string line = std::string(name) + "     " + note;
        // What the scan refuses: a member method that is not -lh?-, a header
        // the index marks as cut; the rest is routed by lhasa's names.
        if (!std::all_of(a.methods.begin(), a.methods.end(), lh_method)) {
            // In both refused cases dest stays empty, which the checks after the run read as not
            // copied. An archive with both faults expects this header message, as the methods are
            // tested first.
            r.out = line + "\r\n";
            r.err = dos("LZHファイルのヘッダ情報が異常です\n");
            r.log =
                dos("ERROR:in/" + std::string(name) + " （LZHファイルのヘッダ情報が異常です）\n");
        } else if (a.notes.find("truncated") != std::string::npos) {
            r.out = line + "\r\n";
            r.err = dos("ファイルが読めません\n");
            r.log = dos("ERROR:in/" + std::string(name) + " （ファイルが読めません）\n");
        } else {
            lhasa_listing l = lhasa_list(r.source);
            ASSERT_EQ(l.status, 0) << "lhasa l " << a.path << " (tests/run_all.sh installs lhasa)";
            // destination_of would answer ETC for an empty listing, so a listing that names
            // nothing must stop the test here.
            ASSERT_FALSE(l.members.empty()) << a.path;
            r.dest = destination_of(table, l);
            r.out = line + crlf("---> " + joined({"out", r.dest, name}) + "\n");
        }
        sb.write_file("work/in/" + std::string(name), slurp(r.source));
        runs.push_back(r);
    }
    ASSERT_FALSE(runs.empty());
    program_result got = sb.run({"in/*.LZH", "--all-levels"});
    // The heading is expected even when no archive is refused.
    std::string out, err, log = crlf("---- Hakowake.EXE - Error infomation LOG ----\n");
    std::vector<std::string> copies;
    for (const routed& r : runs) {
        out += r.out;
        err += r.err;
        log += r.log;
        if (!r.dest.empty()) copies.push_back(r.dest + "/" + r.name);
    }
    EXPECT_EQ(got.out, out);
    EXPECT_EQ(got.err, err);
    EXPECT_EQ(got.status, 0);
    EXPECT_EQ(sb.read_file("work/HAKOWAKE.ERR"), log);
    std::vector<std::string> expected_tree;
    for (const std::string& c : copies) {
        // A copy TXT/A000.LZH adds both TXT/ and itself. Sorting comes before unique, which drops
        // only neighbouring duplicates, so a folder shared by several copies is listed once.
        expected_tree.push_back(c.substr(0, c.find('/') + 1));
        expected_tree.push_back(c);
    }
    std::sort(expected_tree.begin(), expected_tree.end());
    expected_tree.erase(std::unique(expected_tree.begin(), expected_tree.end()),
                        expected_tree.end());
    EXPECT_EQ(tree(sb.path("work/out")), expected_tree);
    for (const routed& r : runs) {
        // A refused archive must still be in the input folder with no write bit left for owner,
        // group or others.
        if (r.dest.empty()) {
            EXPECT_EQ(mode_bits(sb.path("work/in/" + r.name)) & 0222, 0) << r.source;
        } else {
            EXPECT_EQ(sb.read_file("work/out/" + r.dest + "/" + r.name), slurp(r.source))
                << r.source;
        }
    }
}

}  // namespace
