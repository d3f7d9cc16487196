// --modern: today's defaults in one word, and the free grammar of the
// configuration that it brings.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/lzh_build.h"
#include "support/sandbox.h"

namespace {

// The console line of one file in UTF-8 output: the name padded to 12
// columns, the destination to 10.
std::string line(std::string name, std::string dest) {
    if (name.size() < 12) name.resize(12, ' ');
    if (dest.size() < 10) dest.resize(10, ' ');
    return name + " ---> " + dest + "\n";
}

// Every byte but the language and the encoding is --modern's own: those two
// follow the locale, which the tests fix.
const std::vector<std::string> modern = {"--modern", "--lang=en", "--encoding=utf-8"};

std::vector<std::string> with(std::vector<std::string> args, const std::vector<std::string>& more) {
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

// A messy downloads folder, as a browser and old habits leave it.
TEST(modern, a_downloads_folder_is_sorted_with_one_word) {
    // Workers copying ahead change no byte of it.
    for (const std::vector<std::string>& jobs : {std::vector<std::string>{}, {"--jobs=4"}}) {
        SCOPED_TRACE(jobs.empty() ? "one at a time" : jobs[0]);
        sandbox sb;
        sb.write_config(
            "# where the downloads go\n"
            "; an old comment\n"
            "\n"
            "head_path = out\n"
            "other_path = out/Other\n"
            "A:.PDF = Tax Documents\n"
            "B:.WEBP = Pictures\n"
            "B:.webm = Videos\n"
            "C:.LZH = Archives\n"
            "C:.tar.gz = Archives\n");
        for (const char* name : {"clip.webm", "photo.webp", "report.v2.pdf", "notes.txt",
                                 "data.tar.gz", "movie.mp4.crdownload", "ubuntu.iso.part"})
            sb.write_file(std::string("work/in/") + name, name);
        // Members that match no rule: the archive goes by its own name's rule.
        sb.write_file("work/in/OLD.LZH", lzh_archive({{"README"}}));
        sb.write_file("work/out/Pictures/photo.webp", "an older photo");
        const std::vector<std::string> before = tree(sb.path("work/in"));

        program_result r = sb.run(with(with({"in/*.*", "--summary"}, modern), jobs));
        EXPECT_EQ(
            r.out,
            host_lines(line("OLD.LZH", joined({"out", "Archives", "OLD.LZH"})) +
                       line("clip.webm", joined({"out", "Videos", "clip.webm"})) +
                       line("data.tar.gz", joined({"out", "Archives", "data.tar.gz"})) +
                       line("notes.txt", joined({"out/Other", "notes.txt"})) +
                       line("photo.webp", joined({"out", "Pictures", "photo (1).webp"})) +
                       line("report.v2.pdf", joined({"out", "Tax Documents", "report.v2.pdf"})) +
                       "Summary: 6 processed, 6 copied, 0 not copied (same name), 0 "
                       "failed, 2 passed over (partial downloads)\n"));
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.status, 0);
        // Nothing failed: no log is left behind.
        EXPECT_FALSE(sb.exists("work/HAKOWAKE.ERR"));
        EXPECT_EQ(tree(sb.path("work/in")), before);
        EXPECT_EQ(
            tree(sb.path("work/out")),
            (std::vector<std::string>{
                "Archives/", "Archives/OLD.LZH", "Archives/data.tar.gz", "Other/",
                "Other/notes.txt", "Pictures/", "Pictures/photo (1).webp", "Pictures/photo.webp",
                "Tax Documents/", "Tax Documents/report.v2.pdf", "Videos/", "Videos/clip.webm"}));
        EXPECT_EQ(sb.read_file("work/out/Pictures/photo.webp"), "an older photo");
        EXPECT_EQ(sb.read_file("work/out/Pictures/photo (1).webp"), "photo.webp");
    }
}

// A file that fails is reported and logged, and its source is left as it
// was; the log is written only when a line goes into it.
TEST(modern, the_log_holds_failures_only_and_no_source_is_marked) {
    sandbox sb;
    sb.write_config("head_path = out\nother_path = out/ETC\nA:.TXT = TXT\n");
    sb.write_file("work/in/A.TXT", "a");
    // A member of a method that is no LZH method.
    lzh_member odd{"B.TXT"};
    odd.method = "-zz9-";
    sb.write_file("work/in/BAD.LZH", lzh_archive({odd}));
    const int mode = mode_bits(sb.path("work/in/BAD.LZH"));

    program_result clean = sb.run(with({"in/A.TXT"}, modern));
    EXPECT_EQ(clean.status, 0);
    EXPECT_FALSE(sb.exists("work/HAKOWAKE.ERR"));

    program_result r = sb.run(with({"in/*.*"}, modern));
    EXPECT_EQ(r.out,
              host_lines(line("A.TXT", joined({"out", "TXT", "A (1).TXT"})) + "BAD.LZH      \n"));
    EXPECT_EQ(r.err, host_lines("The header information of the LZH file is abnormal\n"));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(
        sb.read_file("work/HAKOWAKE.ERR"),
        host_lines("---- Hakowake.EXE - Error infomation LOG ----\n"
                   "ERROR:in/BAD.LZH  (The header information of the LZH file is abnormal)\n"));
    EXPECT_EQ(mode_bits(sb.path("work/in/BAD.LZH")), mode);
}

// A --modern line in a file of the DOS grammar: the lines before it keep
// their DOS meaning, those after it take the free grammar; the listing pads
// with blanks, not NUL.
TEST(modern, the_free_grammar_begins_after_the_modern_line) {
    sandbox sb;
    sb.write_config(
        "head_path = out\n"
        "other_path = out/ETC\n"
        "A:.HTML=WEB\n"
        "A:.C=SRC ; sources\n"
        "--modern\n"
        "--lang=en\n"
        "--encoding=utf-8\n"
        "# from here on, the free grammar\n"
        "\n"
        "B:.webp = My Pictures\n"
        "C:.tar.gz = Archives ; and more\n");
    program_result r = sb.run({"in/*.*", "/L"});
    EXPECT_EQ(r.out, host_lines("head_path    = [out]\n"
                                "other_path   = [out/ETC]\n"
                                "Ext.(Lvl) drv  directry\n"
                                "[ 1] .HTM (0) ->    " +
                                joined({"out", "WEB"}) + "\n" + "[ 2] .C   (0) ->    " +
                                joined({"out", "SRC"}) + "\n" + "[ 3] .webp (1) ->    " +
                                joined({"out", "My Pictures"}) + "\n" + "[ 4] .tar.gz (2) ->    " +
                                joined({"out", "Archives ; and more"}) + "\n"));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 1);
}

// A line that is none of the kinds is named by its file and number, and
// the run ends before anything is copied.
TEST(modern, a_line_of_no_kind_is_named_by_its_number) {
    struct row {
        const char* what;
        std::string config;   ///< after head_path and other_path
        bool modern_given;    ///< --modern on the command line
        std::string message;  ///< after "PATH:"
    };
    const std::string unknown =
        ": the line is not a comment, a path, an option or a rule (a rule is A:.ext = folder)\n";
    const std::string long_folder(64, 'x');
    const row rows[] = {
        {"no colon", "A.PDF = Docs\n", true, "3" + unknown},
        {"a priority past C", "D:.PDF = Docs\n", true, "3" + unknown},
        {"no dot", "A:PDF = Docs\n", true, "3" + unknown},
        {"no folder", "A:.PDF =\n", true, "3" + unknown},
        {"no '='", "A:.PDF Docs\n", true, "3" + unknown},
        {"an option and more", "\n--summary yes\n", true, "4" + unknown},
        {"a word", "# fine\nhello\n", true, "4" + unknown},
        {"a folder past 63 bytes", "A:.DOC = " + long_folder + "\n", true,
         "3: the folder is too long (at most 63 bytes)\n"},
        {"after the --modern line", "A:.DOC = DOC\n--modern\n--lang=en\n\nA.PDF\n", false,
         "7" + unknown},
    };
    for (const row& c : rows) {
        SCOPED_TRACE(c.what);
        sandbox sb;
        sb.write_config("head_path = out\nother_path = out/ETC\n" + c.config);
        sb.write_file("work/in/A.DOC", "a");
        std::vector<std::string> args = {"in/*.*", "--lang=en", "--encoding=utf-8"};
        if (c.modern_given) args.insert(args.begin() + 1, "--modern");
        program_result r = sb.run(args);
        EXPECT_EQ(r.out, "");
        const std::string err = sb.path("bin/hakowake.CFG") + ":" + c.message;
        EXPECT_EQ(r.err, host_lines(err));
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(tree(sb.path("work")), (std::vector<std::string>{"in/", "in/A.DOC"}));
    }
}

// Before the --modern line the DOS grammar holds: a blank line there is
// still a rule with a bad priority.
TEST(modern, the_dos_grammar_holds_before_the_modern_line) {
    sandbox sb;
    sb.write_config("head_path = out\nother_path = out/ETC\n\n--modern\n");
    sb.write_file("work/in/A.DOC", "a");
    program_result r = sb.run({"in/*.*", "--lang=en"});
    EXPECT_EQ(r.err, crlf("The priority of extension number 1 is invalid\n"));
    EXPECT_EQ(r.status, 1);
}

// The free grammar has no limit on the number of rules.
TEST(modern, a_rule_past_the_63rd_is_used) {
    sandbox sb;
    std::string config = "head_path = out\nother_path = out/ETC\n";
    for (int i = 1; i <= 70; ++i)
        config += "C:.e" + std::to_string(i) + " = D" + std::to_string(i) + "\n";
    sb.write_config(config);
    sb.write_file("work/in/x.e70", "x");
    program_result r = sb.run(with({"in/*.*"}, modern));
    EXPECT_EQ(r.out, host_lines(line("x.e70", joined({"out", "D70", "x.e70"}))));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(sb.read_file("work/out/D70/x.e70"), "x");
}

}  // namespace
