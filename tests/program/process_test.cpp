// Whole runs over small folders, compared byte for byte.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/lzh_build.h"
#include "support/sandbox.h"

namespace {

// Each test fills a fresh folder with a configuration and input files, runs the program there,
// then checks the console text, the exit status, the log and the files left behind. This table
// serves the tests that don't bring their own. The letter ranks a rule, A before B before C, so an
// archive holding both a .C and a .DOC member goes to DOC. A rule's folder is put below head_path,
// giving out/DOC, while other_path stands as written: out/ETC, not out/out/ETC. Extensions match
// in either case, so a.txt meets .TXT.
const char* const rules =
    "head_path = out\n"
    "other_path = out/ETC\n"
    "A:.DOC = DOC\n"
    "B:.C = SRC\n"
    "C:.TXT = TXT\n"
    "C:.LZH = ARC\n";

const std::string note = archive_note();
const std::string log_header = crlf("---- Hakowake.EXE - Error infomation LOG ----\n");
const std::string heading = member_heading();
const std::string rule_line = member_rule();

// The members run from no rule (READ.ME) through B (MAIN.C) to A (MANUAL.DOC). The strongest comes
// last, so a search that stops early or takes the first match sends the archive to the wrong
// folder.
std::string docs_lzh() { return lzh_archive({{"READ.ME"}, {"MAIN.C"}, {"MANUAL.DOC"}}); }

// The configuration is written on construction, so it is in place before a test calls sort. Every
// run gets TZ=UTC. Pass merged as true when the order of lines across standard output and standard
// error matters, and then read r.merged instead of r.out and r.err.
struct folder : sandbox {
    explicit folder(const char* cfg = rules) { write_config(cfg); }
    program_result sort(std::vector<std::string> args, bool merged = false) const {
        run_options o;
        o.merged = merged;
        o.env = {"TZ=UTC"};
        return run(args, o);
    }
};

// True only when owner, group and others all lack the write bit: 0444 gives true, 0644 leaves 0200
// and gives false. The tests use it to see whether a source file was marked after a failure.
bool read_only(const std::string& p) { return (mode_bits(p) & 0222) == 0; }

// The console line that names where a file goes.
std::string arrow(const std::string& dest) { return crlf("---> " + dest + "\n"); }

TEST(process, road_of_one_archive) {
    folder f;
    // Nonzero digits down to the last nanosecond, so any rounding of the copied time shows up.
    const std::int64_t stamp = 1600000000123456789LL;
    f.write_file("work/in/DOCS.LZH", docs_lzh());
    set_mtime_ns(f.path("work/in/DOCS.LZH"), stamp);
    program_result r = f.sort({"in/*.LZH"});
    EXPECT_EQ(r.out, "DOCS.LZH     " + note + arrow(joined({"out", "DOC", "DOCS.LZH"})));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(tree(f.path("work/out")), (std::vector<std::string>{"DOC/", "DOC/DOCS.LZH"}));
    EXPECT_EQ(f.read_file("work/out/DOC/DOCS.LZH"), docs_lzh());
    // The copy's time is the source's cut down to a multiple of the platform's step, not rounded
    // up. With a step of 100 the ending 123456789 becomes 123456700.
    EXPECT_EQ(mtime_ns(f.path("work/out/DOC/DOCS.LZH")), stamp - stamp % stamp_step());
    // The log is created with its header even when nothing failed, so a clean run is recognised by
    // a log holding the header alone.
    EXPECT_EQ(f.read_file("work/HAKOWAKE.ERR"), log_header);
    EXPECT_FALSE(read_only(f.path("work/in/DOCS.LZH")));
}

TEST(process, every_kind_of_file_in_one_pass) {
    folder f;
    f.write_file("work/in/DOCS.LZH", docs_lzh());
    // The method -lhd- denotes a directory entry, so DIR.DOC must not count as a .DOC member.
    // Nothing else in the archive meets a rule, and MISC.LZH falls to other_path.
    f.write_file("work/in/MISC.LZH", lzh_archive({{"READ.ME"}, {"DIR.DOC", "-lhd-"}}));
    f.write_file("work/in/README", "r");
    f.write_file("work/in/a.txt", "a");
    f.write_file("work/in/main.c", "c");
    f.write_file("work/in/x.cpp", "p");
    program_result r = f.sort({"in/*.*"});
    // The order is by byte value, capitals before small letters. Names are padded to 12 columns
    // plus a blank, and the archive note appears only for the two archives. x.cpp shows that .C
    // has to match the whole extension.
    EXPECT_EQ(r.out, "DOCS.LZH     " + note + arrow(joined({"out", "DOC", "DOCS.LZH"})) +
                         "MISC.LZH     " + note + arrow(joined({"out/ETC", "MISC.LZH"})) +
                         "README       " + arrow(joined({"out/ETC", "README"})) +
                         "a.txt        " + arrow(joined({"out", "TXT", "a.txt"})) +
                         "main.c       " + arrow(joined({"out", "SRC", "main.c"})) +
                         "x.cpp        " + arrow(joined({"out/ETC", "x.cpp"})));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    // Folders are made only when a file needs them. There is no ARC here, because a searched
    // archive is routed by its members and the .LZH rule is not consulted, even for MISC.LZH.
    EXPECT_EQ(tree(f.path("work/out")),
              (std::vector<std::string>{"DOC/", "DOC/DOCS.LZH", "ETC/", "ETC/MISC.LZH",
                                        "ETC/README", "ETC/x.cpp", "SRC/", "SRC/main.c", "TXT/",
                                        "TXT/a.txt"}));
    EXPECT_EQ(f.read_file("work/out/SRC/main.c"), "c");
}

TEST(process, no_archive_search_sorts_archives_by_their_own_name) {
    folder f;
    f.write_file("work/in/DOCS.LZH", docs_lzh());
    program_result r = f.sort({"in/*.*", "/N"});
    // Without the search the note is gone, and DOCS.LZH meets C:.LZH like any plain file, despite
    // the .DOC member inside.
    EXPECT_EQ(r.out, "DOCS.LZH     " + arrow(joined({"out", "ARC", "DOCS.LZH"})));
    EXPECT_EQ(r.status, 0);

    // No .LZH rule and no head_path here: the archive falls to etc, relative to the working
    // folder. The switch is also given as -n, to cover the dash and the small letter.
    folder g("other_path = etc\nA:.DOC = doc\n");
    g.write_file("work/in/DOCS.LZH", docs_lzh());
    r = g.sort({"in/*.*", "-n"});
    EXPECT_EQ(r.out, "DOCS.LZH     " + arrow(joined({"etc", "DOCS.LZH"})));
    EXPECT_TRUE(g.exists("work/etc/DOCS.LZH"));
}

TEST(process, member_listing_of_a_good_archive) {
    folder f;
    f.write_file("work/in/DOCS.LZH", docs_lzh());
    program_result r = f.sort({"in/DOCS.LZH", "/V"}, true);
    // No. is the rule's position in the configuration counted from 1, followed by its letter:
    // MAIN.C meets the second rule, B:.C. A member that meets none shows -1 and a dash. The size
    // ends at column 21, 12 for the name and 9 for the number.
    EXPECT_EQ(r.merged, "DOCS.LZH     " + note + heading +
                            crlf("READ.ME             3 No.-1  -\n"
                                 "MAIN.C              3 No.02  B\n"
                                 "MANUAL.DOC          3 No.01  A\n") +
                            rule_line + arrow(joined({"out", "DOC", "DOCS.LZH"})));
    EXPECT_EQ(r.status, 0);
}

// Member names stored in code page 932, as old archives store them: the
// default output writes their bytes, UTF-8 output writes them as UTF-8, the
// name field padded to the same columns.
TEST(process, code_page_932_member_names_are_shown_in_either_encoding) {
    // This name is 8 bytes in code page 932 but 10 in UTF-8, and 8 columns wide in both. Four
    // blanks therefore fill the 12 columns either way; padding by UTF-8 bytes would add only two.
    const std::string kanji_doc = sjis("漢字.DOC");
    const std::string rest = crlf("READ.ME             3 No.-1  -\n") + rule_line +
                             arrow(joined({"out", "DOC", "OLD.LZH"}));
    struct row {
        const char* encoding;
        std::string note, heading_line, member;
    };
    // The 14 backspaces bring the cursor back to the start of the note: 4 columns for the dots and
    // the blank, plus 5 characters of 2 columns each.
    const row rows[] = {
        {"--encoding=cp932", note, heading, kanji_doc + "    " + crlf("        3 No.01  A\n")},
        {"--encoding=utf-8", "... 書庫内検索" + std::string(14, '\b'), heading,
         "漢字.DOC    " + crlf("        3 No.01  A\n")},
    };
    for (const row& c : rows) {
        SCOPED_TRACE(c.encoding);
        folder f;
        f.write_file("work/in/OLD.LZH", lzh_archive({{kanji_doc}, {"READ.ME"}}));
        program_result r = f.sort({"in/OLD.LZH", "/V", c.encoding}, true);
        EXPECT_EQ(r.merged, "OLD.LZH      " + c.note + c.heading_line + c.member + rest);
        EXPECT_EQ(r.status, 0);
    }
}

TEST(process, a_failing_archive_is_marked_and_logged_and_the_run_goes_on) {
    // The level 2 header sits behind a readable MAIN.C. The search has already met a B rule when
    // it fails, yet the archive must not be routed on that partial result.
    lzh_member level2{"NEXT.DOC"};
    level2.level = 2;
    const std::string bad = lzh_archive({{"MAIN.C"}, level2});
    const std::string level_message = ".... Header LEVEL 2";
    const std::string outcome = dos("未対応のヘッダ形式です\n");
    {
        folder f;
        f.write_file("work/in/BAD.LZH", bad);
        f.write_file("work/in/GOOD.TXT", "g");
        program_result r = f.sort({"in/*.*"}, true);
        // The failed archive gets no arrow line, and GOOD.TXT after it is still handled.
        EXPECT_EQ(r.merged, "BAD.LZH      " + note + level_message + "\r\n" + outcome +
                                "GOOD.TXT     " + arrow(joined({"out", "TXT", "GOOD.TXT"})));
        // A failing archive does not change the exit status in this mode; the log and the mark
        // carry the news.
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(f.read_file("work/HAKOWAKE.ERR"),
                  log_header + dos("ERROR:in/BAD.LZH  （未対応のヘッダ形式です）\n"));
        // The mark is the loss of the write bits on the source file itself. Its bytes must stay as
        // they were.
        EXPECT_TRUE(read_only(f.path("work/in/BAD.LZH")));
        EXPECT_EQ(f.read_file("work/in/BAD.LZH"), bad);
        EXPECT_TRUE(f.exists("work/out/TXT/GOOD.TXT"));
    }
    {
        // With the listing: the members before the failure, no extra line end, no rule.
        folder f;
        f.write_file("work/in/BAD.LZH", bad);
        program_result r = f.sort({"in/*.*", "/V"}, true);
        EXPECT_EQ(r.merged, "BAD.LZH      " + note + heading +
                                crlf("MAIN.C              3 No.02  B\n") + level_message + outcome);
        EXPECT_EQ(r.status, 0);
    }
    {
        // /M: logged but not marked.
        folder f;
        f.write_file("work/in/BAD.LZH", bad);
        program_result r = f.sort({"in/*.*", "/M"});
        EXPECT_EQ(r.status, 0);
        EXPECT_FALSE(read_only(f.path("work/in/BAD.LZH")));
        EXPECT_EQ(f.read_file("work/HAKOWAKE.ERR"),
                  log_header + dos("ERROR:in/BAD.LZH  （未対応のヘッダ形式です）\n"));
    }
}

TEST(process, all_levels_routes_every_header_level_and_lists_the_level) {
    lzh_long_member main_c;
    main_c.ext = {{0x01, "MAIN.C"}};
    // In the level 1 member the extended headers win over the base name X.TXT: 0x01 gives the file
    // name and 0x02 the folder, whose separator is stored as 0xff and shown as a backslash. The
    // builders return bare members, so the zero byte that ends an archive is added here.
    const std::string arc = lzh_long_bytes(main_c) +
                            lzh_level1_bytes({"X.TXT"}, {{0x02, "DOCS\xff"}, {0x01, "MANUAL.DOC"}}) +
                            std::string(1, '\0');
    folder f;
    f.write_file("work/in/NEW.LZH", arc);
    program_result r = f.sort({"in/NEW.LZH", "/V", "--all-levels"}, true);
    // With --all-levels each line gains a last column holding the header level. A name longer than
    // 12 columns is not cut; it pushes the size to the right.
    EXPECT_EQ(r.merged, "NEW.LZH      " + note + heading +
                            crlf("MAIN.C              3 No.02 B 2\n"
                                 "DOCS\\MANUAL.DOC        3 No.01 A 1\n") +
                            rule_line + arrow(joined({"out", "DOC", "NEW.LZH"})));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(f.read_file("work/out/DOC/NEW.LZH"), arc);
}

// Both members meet an A rule. The plain search reads on past MAIN.C and settles on MANUAL.DOC,
// whose rule stands first in the configuration; /P stops at MAIN.C and gives src. With /P the /V
// listing has its heading and closing rule but no member lines.
TEST(process, quick_priority_takes_the_first_strong_member) {
    const char* two_strong = "other_path = etc\nA:.DOC = doc\nA:.C = src\n";
    const std::string arc = lzh_archive({{"MAIN.C"}, {"MANUAL.DOC"}});
    folder f(two_strong);
    f.write_file("work/in/A.LZH", arc);
    EXPECT_EQ(f.sort({"in/A.LZH"}).out, "A.LZH        " + note + arrow(joined({"doc", "A.LZH "})));
    folder g(two_strong);
    g.write_file("work/in/A.LZH", arc);
    EXPECT_EQ(g.sort({"in/A.LZH", "/P", "/V"}).out,
              "A.LZH        " + note + heading + rule_line + arrow(joined({"src", "A.LZH "})));
}

TEST(process, batch_scripts) {
    struct batch_case {
        std::vector<std::string> args;
        const char* script;
        const char* lines;
    };
    const batch_case cases[] = {
        {{"in/*.*", "/B"}, "HAKOBE.BAT",
         "COPY in/DOCS.LZH out/DOC/DOCS.LZH\nCOPY in/a.txt out/TXT/a.txt\n"
         "COPY in/b.c out/SRC/b.c\n"},
        {{"in/*.*", "/B", "/C"}, "HAKOBE.BAT",
         "COPY in/DOCS.LZH out/DOC/DOCS.LZH\nCOPY in/a.txt out/TXT/a.txt\n"
         "COPY in/b.c out/SRC/b.c\n"},
        {{"in/*.*", "/CXCOPY", "/B"}, "HAKOBE.BAT",
         "XCOPY in/DOCS.LZH out/DOC/DOCS.LZH\nXCOPY in/a.txt out/TXT/a.txt\n"
         "XCOPY in/b.c out/SRC/b.c\n"},
        {{"/BOUT.BAT", "in/*.TXT"}, "OUT.BAT", "COPY in/a.txt out/TXT/a.txt\n"},
    };
    for (const auto& c : cases) {
        folder f;
        f.write_file("work/in/DOCS.LZH", docs_lzh());
        f.write_file("work/in/a.txt", "a");
        f.write_file("work/in/b.c", "b");
        program_result r = f.sort(c.args);
        EXPECT_EQ(r.status, 0) << c.args[1];
        EXPECT_EQ(f.read_file(std::string("work/") + c.script), crlf(batch_paths(c.lines)))
            << c.args[1];
        // Nothing is copied, created or marked.
        EXPECT_FALSE(f.exists("work/out")) << c.args[1];
        EXPECT_FALSE(read_only(f.path("work/in/a.txt")));
        EXPECT_EQ(f.read_file("work/HAKOWAKE.ERR"), log_header);
    }
}

// The archive is built with an explicit length of 7 because its second byte is NUL; without the
// length the string would end after one byte.
TEST(process, batch_mode_still_reports_and_marks_a_broken_archive) {
    folder f;
    // A header of 20 bytes cut after five of them.
    f.write_file("work/in/BAD.LZH", std::string("\x14\x00-lh5-", 7));
    f.write_file("work/in/a.txt", "a");
    program_result r = f.sort({"in/*.*", "/B"}, true);
    EXPECT_EQ(r.merged, "BAD.LZH      " + note + "\r\n" + dos("ファイルが読めません\n") +
                            "a.txt        " + arrow(joined({"out", "TXT", "a.txt"})));
    // Only the readable file gets a line, so the script never tries to copy the broken archive.
    EXPECT_EQ(f.read_file("work/HAKOBE.BAT"), crlf(batch_paths("COPY in/a.txt out/TXT/a.txt\n")));
    // Batch mode holds back copying, but a failed archive still loses its write bits.
    EXPECT_TRUE(read_only(f.path("work/in/BAD.LZH")));
    EXPECT_EQ(f.read_file("work/HAKOWAKE.ERR"),
              log_header + dos("ERROR:in/BAD.LZH  （ファイルが読めません）\n"));
}

TEST(process, batch_lines_quote_what_sh_would_read_differently) {
    folder f;
    // Each name holds something sh treats specially: a blank, a quote, a separator, a command
    // substitution, a background sign or a leading dash.
    const std::vector<std::string> names = {"a b.txt",   "it's.txt", "x;y.txt", "$(touch PWNED).txt",
                                            "100%.txt", "&bg.txt",  "`id`.txt", "-rf.txt"};
    // Each file contains its own name, so a copy that lands under the wrong name is caught later.
    for (const auto& n : names) f.write_file("work/" + n, n);
    // Everything after /C in the one argument is the command, blank included, and it goes into the
    // script unquoted.
    program_result r = f.sort({"*.txt", "/B", "/Ccp -p"});
    ASSERT_EQ(r.status, 0);
    // A quote inside a name closes the quoted text, is escaped, and opens it again. A source with
    // a leading dash gets ./ so that cp does not read it as options; its destination starts with
    // out/ and needs nothing.
    EXPECT_EQ(f.read_file("work/HAKOBE.BAT"),
              crlf("cp -p '$(touch PWNED).txt' 'out/TXT/$(touch PWNED).txt'\n"
                   "cp -p '&bg.txt' 'out/TXT/&bg.txt'\n"
                   "cp -p ./-rf.txt out/TXT/-rf.txt\n"
                   "cp -p '100%.txt' 'out/TXT/100%.txt'\n"
                   "cp -p '`id`.txt' 'out/TXT/`id`.txt'\n"
                   "cp -p 'a b.txt' 'out/TXT/a b.txt'\n"
                   "cp -p 'it'\\''s.txt' 'out/TXT/it'\\''s.txt'\n"
                   "cp -p 'x;y.txt' 'out/TXT/x;y.txt'\n"));
    // The script copies exactly the listed files and runs nothing else.
    f.make_dir("work/out/TXT");
    // The script has CR LF line ends. The CRs are removed first, since sh would make each one part
    // of the last file name on its line.
    program_result sh = run_process("/bin/sh", {"-c", "tr -d '\\r' < HAKOBE.BAT | sh"}, {},
                                    f.path("work"));
    EXPECT_EQ(sh.status, 0) << sh.err;
    // This file would exist if the shell had run the touch inside the $(...) name.
    EXPECT_FALSE(f.exists("work/PWNED"));
    for (const auto& n : names) EXPECT_EQ(f.read_file("work/out/TXT/" + n), n) << n;
    // The count rules out extra files, such as the pieces of a name split at a blank.
    EXPECT_EQ(tree(f.path("work/out/TXT")).size(), names.size());
}

TEST(process, mkdir_without_batch_mode_changes_nothing) {
    program_result runs[2];
    std::vector<std::string> trees[2];
    // Pass 0 runs without --mkdir and pass 1 with it, each in a new folder, so the second cannot
    // find files left by the first.
    for (int with = 0; with < 2; ++with) {
        folder f;
        f.write_file("work/in/DOCS.LZH", docs_lzh());
        f.write_file("work/in/a.txt", "a");
        std::vector<std::string> args = {"in/*.*"};
        if (with) args.emplace_back("--mkdir");
        runs[with] = f.sort(args, true);
        trees[with] = tree(f.path("work"));
    }
    EXPECT_EQ(runs[1].merged, runs[0].merged);
    EXPECT_EQ(runs[1].status, 0);
    EXPECT_EQ(trees[1], trees[0]);
    // The tree is also compared with a written list, because two runs that went wrong in the same
    // way would still equal each other.
    EXPECT_EQ(trees[1], (std::vector<std::string>{"HAKOWAKE.ERR", "in/", "in/DOCS.LZH", "in/a.txt",
                                                  "out/", "out/DOC/", "out/DOC/DOCS.LZH",
                                                  "out/TXT/", "out/TXT/a.txt"}));
}

TEST(process, real_archives_routed_by_their_members) {
    const std::string corpus = HAKOWAKE_CORPUS_DIR;
    // The corpus is optional: when its index reads as empty, the test is skipped rather than
    // failed.
    if (slurp(corpus + "/headers.tsv").empty()) GTEST_SKIP() << "no corpus at " << corpus;
    struct routed {
        const char* archive;
        const char* dest;
    };
    const routed cases[] = {
        {"real/lh2_222/eas.lzh", "out/CMD/eas.lzh"},          // Apply-Ea.Cmd beats hello.txt
        {"real/lha213/lh0.lzh", "out/GZ/lh0.lzh"},            // GPL-2.GZ
        {"real/lha213/lh5_long.lzh", "out/TXT/lh5_long.lzh"},  // LONG.TXT
        {"made/jlha/jlha_h1_sjis.lzh", "out/TXT/jlha_h1_sjis.lzh"},
        {"real/explzh_723/h0_lh5.lzh", "out/ETC/h0_lh5.lzh"},  // gpl-2: no extension
    };
    for (const auto& c : cases) {
        // This configuration has no .LZH rule, so an archive reaches CMD, GZ or TXT only through
        // its members, and otherwise ends in ETC.
        folder f("head_path = out\nother_path = out/ETC\nA:.CMD = CMD\nB:.GZ = GZ\nC:.TXT = TXT\n");
        const std::string bytes = slurp(corpus + "/" + c.archive);
        // Keeps what follows the last slash: real/lh2_222/eas.lzh becomes eas.lzh.
        const std::string name = std::string(c.archive).substr(std::string(c.archive).rfind('/') + 1);
        f.write_file("work/in/" + name, bytes);
        program_result r = f.sort({"in/*.*"});
        EXPECT_EQ(r.status, 0) << c.archive << r.err;
        EXPECT_EQ(f.read_file(std::string("work/") + c.dest), bytes) << c.archive;
        EXPECT_EQ(r.err, "") << c.archive;
    }
}

}  // namespace
