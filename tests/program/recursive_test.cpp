// Whole runs with --recursive over real trees.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/sandbox.h"

namespace {

namespace fs = std::filesystem;

// Each destination in the tests below is head_path, then the folder of the rule that matches the
// extension, then the bare file name. The match ignores letter case: a.txt goes to out/TXT by the
// rule for .TXT.
const char* const rules =
    "head_path = out\n"
    "other_path = out/ETC\n"
    "A:.DOC = DOC\n"
    "B:.C = SRC\n"
    "C:.TXT = TXT\n";

// A log equal to this header alone means that one run logged no entry; anything passed over would
// add an ERROR line after it.
const std::string log_header = crlf("---- Hakowake.EXE - Error infomation LOG ----\n");

// Gives only the tail of a console line. The caller writes the name before it, padded to 12
// columns plus one space: B.DOC takes 8 spaces, sub/C.DOC takes 4, and sub/deep/D.DOC, already 14
// long, takes just the one.
std::string arrow(std::initializer_list<std::string_view> dest) {
    return crlf("---> " + joined(dest) + "\n");
}

// Files directly in in/ and in folders below it, a dot folder, a dot file.
struct tree_folder : sandbox {
    // Every file holds a different letter, so the content of a copy tells which source it came
    // from. B.DOC beside a.txt, and Sub2 beside sub, make byte order differ from an order that
    // ignores case.
    explicit tree_folder(const char* cfg = rules) {
        write_config(cfg);
        write_file("work/in/B.DOC", "b");
        write_file("work/in/a.txt", "a");
        write_file("work/in/.hidden.DOC", "h");
        write_file("work/in/Sub2/E.C", "e");
        write_file("work/in/sub/C.DOC", "c");
        write_file("work/in/sub/deep/D.DOC", "d");
        write_file("work/in/sub/deep/x.txt", "x");
        // G.DOC has no dot of its own and would match the .DOC rule, so its absence from the
        // results shows that the dot folder itself is not entered.
        write_file("work/in/.git/G.DOC", "g");
        write_file("work/in/zz.d/F.DOC", "f");
    }
};

// Upper case sorts before lower case in byte order, so B.DOC precedes a.txt and Sub2 precedes sub.
// Within sub, C.DOC comes before anything in deep, because a folder's own files go ahead of its
// subfolders.
TEST(recursive, files_first_then_subfolders_each_in_byte_order) {
    tree_folder f;
    program_result r = f.run({"in/*.*", "--recursive"});
    EXPECT_EQ(r.out, "B.DOC        " + arrow({"out", "DOC", "B.DOC"}) +  //
                         "a.txt        " + arrow({"out", "TXT", "a.txt"}) +
                         joined({"Sub2", "E.C"}) + "     " + arrow({"out", "SRC", "E.C"}) +
                         joined({"sub", "C.DOC"}) + "    " + arrow({"out", "DOC", "C.DOC"}) +
                         joined({"sub", "deep", "D.DOC"}) + " " + arrow({"out", "DOC", "D.DOC"}) +
                         joined({"sub", "deep", "x.txt"}) + " " + arrow({"out", "TXT", "x.txt"}) +
                         joined({"zz.d", "F.DOC"}) + "   " + arrow({"out", "DOC", "F.DOC"}));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    // The source folders are not rebuilt under out/: D.DOC from sub/deep lands directly in DOC/.
    // No ETC/ appears either, since every file found here has a rule.
    EXPECT_EQ(tree(f.path("work/out")),
              (std::vector<std::string>{"DOC/", "DOC/B.DOC", "DOC/C.DOC", "DOC/D.DOC", "DOC/F.DOC",
                                        "SRC/", "SRC/E.C", "TXT/", "TXT/a.txt", "TXT/x.txt"}));
    EXPECT_EQ(f.read_file("work/out/DOC/D.DOC"), "d");
    EXPECT_EQ(f.read_file("work/HAKOWAKE.ERR"), log_header);

    // Without it, the folder of the pattern alone.
    tree_folder g;
    // Runs on a second, fresh tree, so that copies in out/ from the first run cannot turn these
    // files into same-name cases.
    r = g.run({"in/*.*"});
    EXPECT_EQ(r.out, "B.DOC        " + arrow({"out", "DOC", "B.DOC"}) +  //
                         "a.txt        " + arrow({"out", "TXT", "a.txt"}));
    EXPECT_EQ(r.status, 0);
}

TEST(recursive, every_folder_takes_the_same_pattern) {
    struct pattern_case {
        const char* pattern;
        const char* lines;  ///< of the batch script
        // Rows that leave this out run from work/; only the pattern without a folder needs another
        // starting point.
        const char* cwd = "work";
    };
    const pattern_case cases[] = {
        {"in/*.DOC",
         "COPY in/B.DOC out/DOC/B.DOC\nCOPY in/sub/C.DOC out/DOC/C.DOC\n"
         "COPY in/sub/deep/D.DOC out/DOC/D.DOC\nCOPY in/zz.d/F.DOC out/DOC/F.DOC\n"},
        // Nothing matches in in/ itself; its folders are searched all the same.
        {"in/*.C", "COPY in/Sub2/E.C out/SRC/E.C\n"},
        {"in/x.txt", "COPY in/sub/deep/x.txt out/TXT/x.txt\n"},
        // A pattern without a folder: the current one.
        {"*.C", "COPY Sub2/E.C out/SRC/E.C\n", "work/in"},
    };
    for (const auto& c : cases) {
        tree_folder f;
        run_options o;
        o.cwd = c.cwd;
        program_result r = f.run({c.pattern, "--recursive", "/B"}, o);
        EXPECT_EQ(r.status, 0) << c.pattern;
        EXPECT_EQ(r.err, "") << c.pattern;
        // The script is written to the folder the program runs in, so its place follows the row's
        // cwd.
        EXPECT_EQ(f.read_file(std::string(c.cwd) + "/HAKOBE.BAT"), crlf(batch_paths(c.lines)))
            << c.pattern;
    }
    tree_folder f;
    program_result r = f.run({"in/*.LZH", "--recursive"});
    EXPECT_EQ(r.err, dos("ファイルが見つかりません\n"));
    EXPECT_EQ(r.status, 1);
}

// Camera folders and project folders each hold a REPORT.DOC: the second one
// never replaces the first one's copy, whatever the same-name mode says, and
// under --move it stays where it is.
TEST(recursive, a_name_met_twice_in_one_run_is_sorted_once) {
    const std::string sorted_earlier =
        "同名のファイルをこの実行で先に振り分けたので、コピーしませんでした";
    struct row {
        const char* how;
        std::vector<std::string> options;
    };
    const row rows[] = {
        {"asked (end of input)", {}},
        {"/SO", {"/SO"}},
        {"/SN", {"/SN"}},
        {"/SI", {"/SI"}},
        {"/SO --move", {"/SO", "--move"}},
        {"/SN --move", {"/SN", "--move"}},
    };
    for (const row& c : rows) {
        SCOPED_TRACE(c.how);
        // Only the rows with two options hold --move, so the count stands for it. A new row with
        // two other options would break this test.
        const bool move = c.options.size() > 1;
        sandbox sb;
        sb.write_config(rules);
        sb.write_file("work/in/A.DOC", "top");
        set_mtime_ns(sb.path("work/in/A.DOC"), local_ns(2024, 5, 6, 16, 0, 0));
        sb.write_file("work/in/sub/A.DOC", "below");
        // The second file is given the later time, so a mode that favours the newer file would
        // have grounds to replace the first copy; the content "top" expected below shows that it
        // does not.
        set_mtime_ns(sb.path("work/in/sub/A.DOC"), local_ns(2025, 1, 2, 3, 4, 6));
        std::vector<std::string> args = {joined({"in", "A.DOC"}), "--recursive", "--summary"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        program_result r = sb.run(args);
        // The second file still gets its arrow line although it is not copied. The summary counts
        // it as processed and as a same-name case, not as failed, which is why the status stays 0.
        EXPECT_EQ(r.out, "A.DOC        " + arrow({"out", "DOC", "A.DOC"}) +  //
                             joined({"sub", "A.DOC"}) + "    " + arrow({"out", "DOC", "A.DOC"}) +
                             dos(move ? "集計: 処理 2  移動 1  コピーして元を残した 0  同名で移動せず 1  失敗 0\n"
                                      : "集計: 処理 2  コピー 1  同名でコピーせず 1  失敗 0\n"));
        EXPECT_EQ(r.err, dos(sorted_earlier + "\n"));
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(sb.read_file("work/out/DOC/A.DOC"), "top");
        EXPECT_EQ(sb.read_file("work/HAKOWAKE.ERR"),
                  log_header + dos("ERROR:" + joined({"in", "sub", "A.DOC"}) + "（" +
                                   sorted_earlier + "）\n"));
        EXPECT_EQ(sb.read_file("work/in/sub/A.DOC"), "below");
        // The mask 0222 covers the write bits of owner, group and others. The source that was kept
        // back must have lost them all: 0444 would pass, 0644 would leave 0200.
        EXPECT_EQ(mode_bits(sb.path("work/in/sub/A.DOC")) & 0222, 0);
        EXPECT_EQ(std::filesystem::exists(sb.path("work/in/A.DOC")), !move);
    }
}

TEST(recursive, a_destination_inside_the_tree_is_never_met) {
    // in/out is made while A.DOC is copied, before the pass would reach it
    // in byte order; the tree was listed before the first file.
    sandbox sb;
    sb.write_config("head_path = in/out\nother_path = in/out/ETC\nA:.DOC = DOC\nC:.TXT = TXT\n");
    sb.write_file("work/in/A.DOC", "a");
    sb.write_file("work/in/sub/B.TXT", "b");
    program_result r = sb.run({"in/*.*", "--recursive"});
    // Had in/out been searched, the fresh copy of A.DOC would match the .DOC rule and show up here
    // as a further line.
    EXPECT_EQ(r.out, "A.DOC        " + arrow({"in/out", "DOC", "A.DOC"}) +  //
                         joined({"sub", "B.TXT"}) + "    " + arrow({"in/out", "TXT", "B.TXT"}));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(tree(sb.path("work/in")),
              (std::vector<std::string>{"A.DOC", "out/", "out/DOC/", "out/DOC/A.DOC", "out/TXT/",
                                        "out/TXT/B.TXT", "sub/", "sub/B.TXT"}));
}

TEST(recursive, a_folder_reached_through_a_symbolic_link_is_not_entered) {
    sandbox sb;
    sb.write_config(rules);
    sb.write_file("work/elsewhere/X.DOC", "x");
    sb.write_file("work/in/sub/C.DOC", "c");
    // A relative target is resolved from the folder that holds the link, so this one leads to
    // work/elsewhere, and the one in sub leads back to work/in.
    fs::create_directory_symlink("../elsewhere", sb.path("work/in/link"));
    fs::create_directory_symlink("..", sb.path("work/in/sub/up"));  // a loop
    // A linked file is found, as without the option.
    fs::create_symlink("../elsewhere/X.DOC", sb.path("work/in/L.DOC"));
    program_result r = sb.run({"in/*.*", "--recursive"});
    EXPECT_EQ(r.out, "L.DOC        " + arrow({"out", "DOC", "L.DOC"}) +  //
                         joined({"sub", "C.DOC"}) + "    " + arrow({"out", "DOC", "C.DOC"}));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    // The copy takes the link's name but the bytes of the file it points to.
    EXPECT_EQ(sb.read_file("work/out/DOC/L.DOC"), "x");
}

}  // namespace
