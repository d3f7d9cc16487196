// --keep-both: an existing destination stays as it is, and the copy takes
// the first free numbered name beside it, which the arrow line shows.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "support/sandbox.h"

namespace {

const char* const rules =
    "head_path = out\n"
    "other_path = out/ETC\n"
    "A:.DOC = DOC\n"
    "B:.GZ = GZ\n";

// The console line of one file, in code page 932 bytes as the program writes it.
std::string line(const std::string& name, const std::string& dest) {
    std::string shown = sjis(name), to = sjis(dest);
    if (shown.size() < 12) shown.resize(12, ' ');
    if (to.size() < 10) to.resize(10, ' ');
    return shown + " ---> " + to + "\r\n";
}

struct name_case {
    const char* what;
    const char* name;  ///< the file in in/
    std::vector<std::string> args;
    std::string dir;        ///< its rule directory below out/
    const char* numbered;   ///< where the copy goes when the name is taken
    bool dot_name = false;  ///< the name begins with '.', which some hosts hide
};

TEST(keep_both, the_number_goes_before_the_extension_the_rule_finds) {
    const name_case cases[] = {
        {"an extension", "A.DOC", {}, "DOC", "A (1).DOC"},
        {"the first dot by default", "REPORT.V2.DOC", {}, "ETC", "REPORT (1).V2.DOC"},
        {"the last dot under --last-dot",
         "REPORT.V2.DOC",
         {"--last-dot"},
         "DOC",
         "REPORT.V2 (1).DOC"},
        {"the last dot of a double extension",
         "data.tar.gz",
         {"--last-dot"},
         "GZ",
         "data.tar (1).gz"},
        {"no extension", "README", {}, "ETC", "README (1)"},
        // The first dot at byte 31 is past the 30-byte window: no extension.
        {"a dot past the window",
         "ABCDEFGHIJKLMNOPQRSTUVWXYZABCDE.DOC",
         {},
         "ETC",
         "ABCDEFGHIJKLMNOPQRSTUVWXYZABCDE.DOC (1)"},
        // 表 counts two bytes, as on DOS: the dot at byte 18 is inside.
        {"kanji in the window", "表表表表表表表表表.DOC", {}, "DOC", "表表表表表表表表表 (1).DOC"},
        // Wine gives every name that begins with '.' the hidden attribute.
        {"a dot name", ".profile", {}, "ETC", ".profile (1)", true},
    };
    for (const name_case& c : cases) {
        if (c.dot_name && host_hides_dot_names) continue;
        SCOPED_TRACE(c.what);
        sandbox sb;
        sb.write_config(rules);
        sb.write_file(std::string("work/in/") + c.name, "new");
        const std::string existing = "work/out/" + c.dir + "/" + c.name;
        sb.write_file(existing, "old");
        std::vector<std::string> args = {std::string("in/") + c.name, "--keep-both"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        program_result r = sb.run(args);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        // other_path is used as it is written; a rule directory is joined.
        const std::string dir = c.dir == "ETC" ? "out/ETC" : joined({"out", c.dir});
        EXPECT_EQ(r.out, line(c.name, dir + sep() + c.numbered));
        EXPECT_EQ(sb.read_file(existing), "old");
        EXPECT_EQ(sb.read_file("work/out/" + c.dir + "/" + c.numbered), "new");
    }
}

TEST(keep_both, taken_numbers_are_passed_over_and_nothing_is_replaced) {
    sandbox sb;
    sb.write_config(rules);
    sb.write_file("work/in/A.DOC", "new");
    sb.write_file("work/out/DOC/A.DOC", "old");
    sb.write_file("work/out/DOC/A (1).DOC", "one");
    const std::int64_t old_time = local_ns(2020, 1, 2, 3, 4, 6);
    set_mtime_ns(sb.path("work/out/DOC/A.DOC"), old_time);
    set_mtime_ns(sb.path("work/in/A.DOC"), local_ns(2024, 5, 6, 7, 8, 10));
    // Neither /SO nor the question: the option wins over both, and asks nothing.
    for (std::vector<std::string> args :
         {std::vector<std::string>{"in/*.*", "--keep-both", "/SO"}, {"in/*.*", "--keep-both"}}) {
        program_result r = sb.run(args);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(
            r.out,
            line("A.DOC", joined({"out", "DOC", args.size() == 3 ? "A (2).DOC" : "A (3).DOC"})));
    }
    EXPECT_EQ(sb.read_file("work/out/DOC/A.DOC"), "old");
    EXPECT_EQ(mtime_ns(sb.path("work/out/DOC/A.DOC")), old_time);
    EXPECT_EQ(sb.read_file("work/out/DOC/A (1).DOC"), "one");
    EXPECT_EQ(sb.read_file("work/out/DOC/A (2).DOC"), "new");
    EXPECT_EQ(sb.read_file("work/out/DOC/A (3).DOC"), "new");
    EXPECT_EQ(mtime_ns(sb.path("work/out/DOC/A (3).DOC")), mtime_ns(sb.path("work/in/A.DOC")));
    EXPECT_FALSE(sb.exists("work/HAKOWAKE.ERR") &&
                 sb.read_file("work/HAKOWAKE.ERR").find("ERROR") != std::string::npos);
}

// A source that is its own destination has nothing to keep beside itself:
// it goes to the same-name decision, which copies nothing onto it.
TEST(keep_both, the_same_file_is_not_copied_beside_itself) {
    sandbox sb;
    sb.write_config("other_path = in\n");
    sb.write_file("work/in/README", "r");
    program_result r = sb.run({"in/README", "--keep-both", "/SO", "/M"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, dos("コピーしませんでした\n"));
    EXPECT_EQ(r.out.rfind(line("README", joined({"in", "README"})), 0), 0u) << r.out;
    EXPECT_EQ(tree(sb.path("work/in")), std::vector<std::string>{"README"});
}

// A destination this run sorted is never replaced in the same run: without
// the option the later file is not copied; with it, each one takes the next
// free name, /SO or not.
TEST(keep_both, names_met_twice_under_recursive_are_all_kept) {
    sandbox sb;
    sb.write_config(rules);
    sb.write_file("work/in/a/X.DOC", "first");
    sb.write_file("work/in/b/X.DOC", "second");
    sb.write_file("work/in/c/X.DOC", "third");
    program_result without = sb.run({"in/*.*", "--recursive", "/SO", "/M"});
    EXPECT_EQ(without.err,
              dos("同名のファイルをこの実行で先に振り分けたので、コピーしませんでした\n"
                  "同名のファイルをこの実行で先に振り分けたので、コピーしませんでした\n"));
    remove_tree(sb.path("work/out"));

    program_result r = sb.run({"in/*.*", "--recursive", "--keep-both", "/SO"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, line(joined({"a", "X.DOC"}), joined({"out", "DOC", "X.DOC"})) +
                         line(joined({"b", "X.DOC"}), joined({"out", "DOC", "X (1).DOC"})) +
                         line(joined({"c", "X.DOC"}), joined({"out", "DOC", "X (2).DOC"})));
    EXPECT_EQ(sb.read_file("work/out/DOC/X.DOC"), "first");
    EXPECT_EQ(sb.read_file("work/out/DOC/X (1).DOC"), "second");
    EXPECT_EQ(sb.read_file("work/out/DOC/X (2).DOC"), "third");
}

TEST(keep_both, a_move_takes_the_free_name_and_leaves_its_source) {
    sandbox sb;
    sb.write_config(rules);
    sb.write_file("work/in/A.DOC", "new");
    sb.write_file("work/out/DOC/A.DOC", "old");
    program_result r = sb.run({"in/*.*", "--keep-both", "--move"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, line("A.DOC", joined({"out", "DOC", "A (1).DOC"})));
    EXPECT_FALSE(sb.exists("work/in/A.DOC"));
    EXPECT_EQ(sb.read_file("work/out/DOC/A.DOC"), "old");
    EXPECT_EQ(sb.read_file("work/out/DOC/A (1).DOC"), "new");
}

// The batch script's command decides what happens to an existing file: the
// option changes nothing there.
TEST(keep_both, a_batch_script_is_as_without_it) {
    sandbox sb;
    sb.write_config(rules);
    sb.write_file("work/in/A.DOC", "new");
    sb.write_file("work/out/DOC/A.DOC", "old");
    program_result with = sb.run({"in/*.*", "/B", "--keep-both"});
    std::string script = sb.read_file("work/HAKOBE.BAT");
    program_result without = sb.run({"in/*.*", "/B"});
    EXPECT_EQ(with.out, without.out);
    EXPECT_EQ(with.out, line("A.DOC", joined({"out", "DOC", "A.DOC"})));
    EXPECT_EQ(script, sb.read_file("work/HAKOBE.BAT"));
}

}  // namespace
