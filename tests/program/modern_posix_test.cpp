// --modern on POSIX: the locale it follows, LF in every output, the home
// folder in the configuration's paths; and the demo, which runs on its own
// configuration whatever the user has.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/lzh_build.h"
#include "support/sandbox.h"

namespace {

// The language and the encoding follow the locale; the lines end in LF on
// the console and in the log.
TEST(modern_posix, the_locale_decides_the_language_and_the_bytes) {
    struct row {
        const char* locale;
        std::string message;  ///< the failure's, as written
        std::string log_line;
    };
    const std::string ja = "LZHファイルのヘッダ情報が異常です";
    const std::string en = "The header information of the LZH file is abnormal";
    const row rows[] = {
        {"C.UTF-8", en + "\n", "ERROR:in/BAD.LZH  (" + en + ")\n"},
        {"ja_JP.UTF-8", ja + "\n", "ERROR:in/BAD.LZH  （" + ja + "）\n"},
        {"ja_JP.SJIS", sjis(ja + "\n"), sjis("ERROR:in/BAD.LZH  （" + ja + "）\n")},
    };
    for (const row& c : rows) {
        SCOPED_TRACE(c.locale);
        sandbox sb;
        sb.write_config("head_path = out\nother_path = out/ETC\nA:.DOC = DOC\n");
        lzh_member odd{"B.DOC"};
        odd.method = "-zz9-";
        sb.write_file("work/in/BAD.LZH", lzh_archive({odd}));
        run_options opt;
        opt.env = {std::string("LC_ALL=") + c.locale};
        program_result r = sb.run({"in/BAD.LZH", "--modern"}, opt);
        EXPECT_EQ(r.out, "BAD.LZH      \n");
        EXPECT_EQ(r.err, c.message);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(sb.read_file("work/HAKOWAKE.ERR"),
                  "---- Hakowake.EXE - Error infomation LOG ----\n" + c.log_line);
    }
}

TEST(modern_posix, the_batch_script_has_lf_line_ends) {
    sandbox sb;
    sb.write_config("head_path = out\nother_path = out/ETC\nA:.DOC = DOC\n");
    sb.write_file("work/in/A.DOC", "a");
    sb.write_file("work/in/B C.DOC", "b");
    program_result r = sb.run({"in/*.*", "--modern", "--lang=en", "/B", "/Ccp -p -n", "--mkdir"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(sb.read_file("work/HAKOBE.BAT"),
              "mkdir -p -- out/DOC\n"
              "cp -p -n in/A.DOC out/DOC/A.DOC\n"
              "cp -p -n 'in/B C.DOC' 'out/DOC/B C.DOC'\n");
}

// "~/" and "$HOME/" at the start of a path name the home folder; elsewhere
// they are plain text.
TEST(modern_posix, a_path_may_begin_at_the_home_folder) {
    sandbox sb;
    sb.write_config(
        "head_path = ~/sorted\n"
        "other_path = $HOME/sorted/Other\n"
        "A:.DOC = Documents\n"
        "A:.PDF = $HOME/Tax Documents\n"
        "A:.TXT = notes~/$HOME\n");
    for (const char* name : {"a.doc", "b.pdf", "c.txt", "d.bin"})
        sb.write_file(std::string("work/in/") + name, name);
    program_result r = sb.run({"in/*.*", "--modern", "--lang=en", "--encoding=utf-8"});
    const std::string home = sb.path("home");
    EXPECT_EQ(r.out, "a.doc        ---> " + home + "/sorted/Documents/a.doc\n" +
                         "b.pdf        ---> " + home + "/Tax Documents/b.pdf\n" +
                         "c.txt        ---> " + home + "/sorted/notes~/$HOME/c.txt\n" +
                         "d.bin        ---> " + home + "/sorted/Other/d.bin\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(sb.read_file("home/Tax Documents/b.pdf"), "b.pdf");
    EXPECT_FALSE(sb.exists("work/~"));
}

// The demo sorts its own copy with the sample configuration beside the
// program, even when the user's own configuration moves files into a tree
// of theirs.
TEST(modern_posix, the_demo_runs_on_its_own_configuration) {
    sandbox sb;
    sb.write_config(slurp(HAKOWAKE_SOURCE_DIR "/hakowake.CFG"));
    sb.write_file("config-home/hakowake/hakowake.CFG", "--move\nhead_path = " + sb.path("mine") +
                                                           "\nother_path = " + sb.path("mine") +
                                                           "\nA:.TXT = T\n");
    sb.make_dir("tmp");
    run_options opt;
    opt.env = {"TMPDIR=" + sb.path("tmp"), "HOME=" + sb.path("home"),
               "XDG_CONFIG_HOME=" + sb.path("config-home")};
    opt.merged = true;
    program_result r = run_process("/bin/bash", {HAKOWAKE_SOURCE_DIR "/demo/run.sh", sb.program()},
                                   opt, sb.path("work"));
    EXPECT_FALSE(sb.exists("mine")) << r.merged;
    std::vector<std::string> made = tree(sb.path("tmp"));
    ASSERT_FALSE(made.empty()) << r.merged;
    const std::string demo = sb.path("tmp/" + made[0]);
    // Nothing left the demo's copy of its folder: the sample copies.
    EXPECT_EQ(tree(demo + "in"), tree(HAKOWAKE_SOURCE_DIR "/demo/in"));
    EXPECT_NE(r.merged.find("== sorted files\n"
                            "sorted/DOC/DOCS.LZH\nsorted/DOC/NOTES.TXT\nsorted/DOC/PLAN.DOC\n"
                            "sorted/ETC/MISC.LZH\nsorted/ETC/README\nsorted/ETC/TABLE.CSV\n"
                            "sorted/PIC/SNAPS.LZH\nsorted/SRC/HELLO.C\nsorted/SRC/TOOLS.LZH\n"
                            "== HAKOWAKE.ERR\n"),
              std::string::npos)
        << r.merged;
    EXPECT_NE(r.merged.find("configuration " + sb.path("bin/hakowake.CFG") + ")"),
              std::string::npos)
        << r.merged;
}

}  // namespace
