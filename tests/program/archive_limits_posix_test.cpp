// Whole runs with --archives over archives that declare far more than they
// hold: each is read by the confined reader within its ceilings, the whole
// run (program and reader) stays within 256 MB and 30 s, and the ordinary
// file after it is still sorted.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/sandbox.h"

namespace {

// The ordinary z.DOC goes to out/DOC by slot A, and the one archive that is routed goes to out/IMG
// by slot B.
const char* const rules =
    "head_path = out\n"
    "other_path = out/ETC\n"
    "A:.DOC = DOC\n"
    "B:.IMG = IMG\n"
    "C:.TXT = TXT\n";

// Compared byte for byte, spelling included. A run that refuses nothing leaves exactly this line
// in the log.
const std::string log_header = crlf("---- Hakowake.EXE - Error infomation LOG ----\n");
const std::string too_large = "書庫が大きすぎるか、読むのに時間がかかりすぎます";

// Pads to 12 characters and adds one space, so "a.7z" gets nine spaces after it. The length test
// matters because resize would cut a longer name short.
std::string column(const std::string& name) {
    std::string s = name;
    if (s.size() < 12) s.resize(12, ' ');
    return s + " ";
}
std::string arrow(const std::string& dest) { return crlf("---> " + dest + "\n"); }
std::string data_file(const std::string& name) {
    return slurp(std::string(HAKOWAKE_SOURCE_DIR) + "/tests/data/" + name);
}
// Shared by every call of log_line, which copies it into its result before returning, so a later
// call may overwrite it. A path past 63 characters would be cut.
char log_name[64];
std::string log_line(const std::string& path, const std::string& message) {
    std::snprintf(log_name, sizeof log_name, "%-12s", path.c_str());
    return dos(std::string("ERROR:") + log_name + "（" + message + "）\n");
}

struct limits_case {
    const char* what;
    const char* fixture;  ///< under tests/data
    const char* name;     ///< the archive's name in the run
    std::vector<std::string> options;
    const char* routed;  ///< the archive's folder; nullptr: refused as too large
};

TEST(archive_limits, every_hostile_archive_ends_within_the_ceilings_and_the_run_goes_on) {
    // Only the disk image is routed. The bzip2 case lowers the time ceiling to 1 s so that time is
    // what stops it.
    const limits_case cases[] = {
        {"a 7z whose packed header declares 10,000,000 files", "names_10m.7z", "a.7z", {}, nullptr},
        {"a 7z of one link whose target is 1 GiB of zeros", "link_1gib.7z", "a.7z", {}, nullptr},
        {"a tar.xz whose sparse map lists 20,000,000 entries", "sparse_20m.tar.xz", "a.tar.xz",
         {}, nullptr},
        {"a xar named .zip: the look for its real format", "toc_bomb.xar", "a.zip", {}, nullptr},
        {"a xar named .7z", "toc_bomb.xar", "a.7z", {}, nullptr},
        {"an honest tar.zst of a README and a 1 GiB disk image", "disk_1gib.tar.zst",
         "a.tar.zst", {}, "IMG"},
        {"a bzip2 bomb, 2 GiB of zeros, against a ceiling of 1 s", "zeros_2gib.tar.bz2",
         "a.tbz2", {"--archive-limits=256,1"}, nullptr},
    };
    for (const limits_case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new sandbox for each case keeps the log and output of one archive out of the next
        // one's comparisons.
        sandbox sb;
        sb.write_config(rules);
        const std::string archive = data_file(c.fixture);
        // An empty fixture ends the whole test here, so the cases after it do not run.
        ASSERT_FALSE(archive.empty()) << c.fixture;
        sb.write_file(std::string("work/in/") + c.name, archive);
        // The name sorts after every archive name in the table, so this file shows that the run
        // went on past the archive.
        sb.write_file("work/in/z.DOC", "the ordinary file\n");
        std::vector<std::string> args = {"in/*.*", "--archives"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        run_options o;
        o.merged = true;
        program_result r = sb.run(args, o);
        const std::string in = std::string("in/") + c.name;
        std::string expected = column(c.name) + archive_note();
        if (c.routed != nullptr) {
            expected += arrow(joined({"out", c.routed, c.name}));
            EXPECT_EQ(sb.read_file(std::string("work/out/") + c.routed + "/" + c.name), archive);
            EXPECT_EQ(sb.read_file("work/HAKOWAKE.ERR"), log_header);
        } else {
            // The line break ends the line that the archive's name opened; the message then stands
            // on its own line.
            expected += "\r\n" + dos(too_large + "\n");
            EXPECT_EQ(sb.read_file("work/HAKOWAKE.ERR"), log_header + log_line(in, too_large));
            // A refused archive is marked by the loss of all its write bits.
            EXPECT_EQ(mode_bits(sb.path("work/" + in)) & 0222, 0);
        }
        expected += column("z.DOC") + arrow(joined({"out", "DOC", "z.DOC"}));
        EXPECT_EQ(r.merged, expected);
        // A refusal does not change the exit status.
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(sb.read_file("work/out/DOC/z.DOC"), "the ordinary file\n");
        EXPECT_EQ(sb.read_file("work/" + in), archive);
        // A peak of zero would mean that nothing was measured, and would pass the upper bound
        // below.
        EXPECT_GT(r.peak_rss_kib, 0);
        EXPECT_LE(r.peak_rss_kib, 256L * 1024) << "KiB at the peak";
        EXPECT_LE(r.seconds, 30.0);
    }
}

}  // namespace
