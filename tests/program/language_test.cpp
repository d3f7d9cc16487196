// Whole runs with the extensions for people: --help, --version, --lang=en and
// --encoding=utf-8, compared byte for byte.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/lzh_build.h"
#include "support/sandbox.h"

namespace {

// Each test builds its own sandbox, writes the configuration and input files it needs, runs the
// program there, and checks the exit status, the output streams and the files left behind. The
// wrapper around an expected text states its encoding: crlf() for English or UTF-8 text, dos() for
// Japanese in code page 932. Both expect CR LF line ends. These rules serve the tests that sort
// files; the other tests write a shorter configuration or none.
const char* const rules =
    "head_path = out\n"
    "other_path = out/ETC\n"
    "A:.DOC = DOC\n"
    "C:.LZH = ARC\n";

// Holds only the end of a console line. Callers put the padded name in front themselves, because
// for an archive the search note and the listing come between the name and the arrow.
std::string arrow(const std::string& dest) {
    return crlf("---> " + dest + "\n");
}

TEST(help_and_version, need_no_configuration_and_end_with_status_zero) {
    // No write_config() here: the run must succeed without a configuration file, and the help text
    // still gives the path where one belongs.
    sandbox sb;
    program_result r = sb.run({"--help"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out.rfind("Usage: hakowake FILESPEC [options]\r\n", 0), 0u) << r.out;
    EXPECT_NE(r.out.find("\r\nConfiguration: " + sb.path("bin/hakowake.CFG") + "\r\n"),
              std::string::npos)
        << r.out;
    EXPECT_TRUE(r.out.ends_with("\r\nSee man hakowake for more.\r\n")) << r.out;
    EXPECT_FALSE(sb.exists("work/HAKOWAKE.ERR"));

    // Like /?, at once: what follows is not looked at.
    program_result late = sb.run({"x.*", "--help", "/Q"});
    EXPECT_EQ(late.status, 0);
    EXPECT_EQ(late.out, r.out);

    program_result v = sb.run({"--version"});
    EXPECT_EQ(v.status, 0);
    // The version macro must expand to a string literal, since it is joined to its neighbours by
    // literal concatenation.
    EXPECT_EQ(v.out, crlf("hakowake " HAKOWAKE_PROJECT_VERSION "\nhost: " + host_kind() + "\n"));
    EXPECT_EQ(v.err, "");
}

TEST(lang, the_usage_screen_in_english) {
    sandbox sb;
    // --lang=en has to come first: /? ends the run at once, so a language given after it would not
    // be seen.
    program_result r = sb.run({"--lang=en", "/?"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out,
              crlf(" < Hakowake.EXE >  LZH file automatic sorting tool for MS-DOS  Version 1.21\n"
                   "\x1b[36m--------------------------------------\x1b[0m\n"
                   "Usage : Hakowake filename [/options] ...\n"
                   "Option   /B[filename]   create a batch file\n"
                   "         /C[copy_cmd]   give the copy command of the batch\n"
                   "         /D<drv:>       change the destination drive\n"
                   "         /H<head_path>  give the base path\n"
                   "         /L             show the list of destinations\n"
                   "         /M             do not mark uncopied files with the READ_ONLY "
                   "attribute\n"
                   "         /N             do not search inside .LZH files\n"
                   "         /O<other_dir>  give the destination for everything else\n"
                   "         /P             simplify the priority decision\n"
                   "         /S[I|N|O]      duplicate files I:ignore,N:compare dates,O:overwrite\n"
                   "         /V             show the contents of .LZH files\n"
                   "         /?             online help\n"));
}

// One run passes through four outcomes in name order: a plain copy, a name already taken, an
// archive that cannot be read, and an archive sorted by its contents.
TEST(lang, every_message_of_a_run_in_english) {
    sandbox sb;
    sb.write_config(rules);
    sb.write_file("work/in/A.DOC", "a");
    sb.write_file("work/in/B.DOC", "bb");
    // The source is made two seconds newer than the destination, and the question must show both
    // times, 16:00:00 and 15:59:58, with the sizes 2 and 3 of "bb" and "old".
    set_mtime_ns(sb.path("work/in/B.DOC"), local_ns(2024, 5, 6, 16, 0, 0));
    sb.write_file("work/out/DOC/B.DOC", "old");
    set_mtime_ns(sb.path("work/out/DOC/B.DOC"), local_ns(2024, 5, 6, 15, 59, 58));
    // A member with the method -lz5- makes the program report an abnormal header. The archive is
    // then not sorted, so no arrow follows its name below.
    sb.write_file("work/in/BAD.LZH", lzh_archive({{"X.DOC", "-lz5-"}}));
    // MANUAL.DOC matches the first rule, shown as No.01 with priority A, while READ.ME matches
    // none and shows No.-1. The archive therefore goes to DOC and not to ARC, where its own .LZH
    // rule of priority C points.
    sb.write_file("work/in/DOCS.LZH", lzh_archive({{"READ.ME"}, {"MANUAL.DOC"}}));
    run_options opt;
    // Both streams are captured as one text, so the comparison also fixes where the messages fall
    // between the console lines.
    opt.merged = true;
    // One answer is enough, as only B.DOC meets an existing file; it shows up after the question
    // mark in the expected text.
    opt.stdin_data = "i";
    program_result r = sb.run({"in/*.*", "--lang=en", "/V"}, opt);
    // "... searching" is 13 characters, so 13 backspaces bring the cursor back to where the note
    // began.
    const std::string note = "... searching" + std::string(13, '\b');
    EXPECT_EQ(r.merged, "A.DOC        " + arrow(joined({"out", "DOC", "A.DOC"})) + "B.DOC        " +
                            arrow(joined({"out", "DOC", "B.DOC"})) +
                            crlf("A file of the same name exists  --SIZE--  ---DATE---  --TIME--\n"
                                 "  source file      ...........         2  2024-05-06  16:00:00\n"
                                 "  destination file ...........         3  2024-05-06  15:59:58\n"
                                 "[I]do not copy  [N]copy the newer one  [O]overwrite ?i\n"
                                 "It was not copied\n") +
                            "BAD.LZH      " + note +
                            crlf("\n--filename--  --size- -Ext- Lev\n"
                                 "The header information of the LZH file is abnormal\n") +
                            "DOCS.LZH     " + note +
                            crlf("\n--filename--  --size- -Ext- Lev\n"
                                 "READ.ME             3 No.-1  -\n"
                                 "MANUAL.DOC          3 No.01  A\n"
                                 "------------  ------- ----- ---\n") +
                            arrow(joined({"out", "DOC", "DOCS.LZH"})));
    // Neither the declined copy nor the bad archive changes the exit status.
    EXPECT_EQ(r.status, 0);
    // The log gives the path with its directory, padded to 12 columns, where the console shows the
    // bare name.
    EXPECT_EQ(sb.read_file("work/HAKOWAKE.ERR"),
              crlf("---- Hakowake.EXE - Error infomation LOG ----\n"
                   "ERROR:in/B.DOC    (It was not copied)\n"
                   "ERROR:in/BAD.LZH  (The header information of the LZH file is abnormal)\n"));
}

TEST(lang, set_up_messages_in_english_from_the_option_on) {
    struct message_case {
        const char* config;  // nullptr: no configuration file
        std::vector<std::string> args;
        std::string err;
    };
    // Exists only to supply a path for the first row's expected message, as the table is built
    // before the sandbox that row runs in.
    sandbox probe;
    const message_case cases[] = {
        {nullptr,
         {"--lang=en", "x.*"},
         crlf("The configuration file (" + probe.path("bin/hakowake.CFG") + ") cannot be found\n")},
        {"O=etc\nX:.DOC=doc\n",
         {"--lang=en", "x.*"},
         crlf("The priority of extension number 1 is invalid\n")},
        {"A:.DOC=doc\n", {"x.*", "--lang=en"}, crlf("'OTHER_PATH' is not set\n")},
        {"O=etc\nA:.DOC\n", {"--lang=en", "x.*"}, crlf("No destination is given for *.DOC\n")},
        {"O=etc\n", {"--lang=en", "nothing.*"}, crlf("File not found\n")},
        {"O=etc\n", {"--lang=en", "/D1"}, crlf("The drive given with /D (\x11:) is invalid\n")},
        // The options are applied in order: an error before --lang=en is Japanese.
        {"O=etc\n", {"/D1", "--lang=en"}, dos("/Dオプションのドライブ指定(\x11:)が異常です\n")},
        {"O=etc\n",
         {"--lang=en", "--lang=fr"},
         crlf("Unexpected option \"--lang=fr\".\nWrite it as --lang=ja|en|auto\n")},
    };
    for (const message_case& c : cases) {
        SCOPED_TRACE(c.args.back());
        sandbox sb;
        if (c.config != nullptr) sb.write_config(c.config);
        program_result r = sb.run(c.args);
        // The sandboxes differ only in their random names, of one length.
        std::string err = c.err;
        // Only the first row contains a path; for the others find() gives npos and the text is
        // compared as it stands.
        std::size_t at = err.find(probe.root());
        if (at != std::string::npos) err.replace(at, probe.root().size(), sb.root());
        EXPECT_EQ(r.err, err);
        EXPECT_EQ(r.out, "");
        // All of these errors end the run with status 1 before anything is written to standard
        // output.
        EXPECT_EQ(r.status, 1);
    }
}

TEST(encoding, utf8_everywhere_but_the_batch_script) {
    sandbox sb;
    sb.write_config(rules);
    // 表 ends in the byte 0x5C in code page 932; as UTF-8 it stays itself.
    sb.write_file("work/in/表.DOC", "a");
    sb.write_file("work/in/BAD.LZH", lzh_archive({{"X.DOC", "-lz5-"}}));
    program_result r = sb.run({"in/*.*", "--encoding=utf-8"});
    // The backspaces count display columns, not bytes: four for "... " and two for each of the
    // five kanji make 14, though the note is 19 bytes long in UTF-8.
    const std::string note = "... 書庫内検索" + std::string(14, '\b');
    // The name's column counts display columns: 表 takes two, as its two
    // bytes do in code page 932, so the arrow stands where it stands there.
    EXPECT_EQ(r.out, "BAD.LZH      " + note + "\r\n" + "表.DOC       " +
                         arrow(joined({"out", "DOC", "表.DOC"})));
    EXPECT_EQ(r.err, crlf("LZHファイルのヘッダ情報が異常です\n"));
    EXPECT_EQ(r.status, 0);
    // Expecting crlf() text here checks that the log follows --encoding as the console does.
    EXPECT_EQ(sb.read_file("work/HAKOWAKE.ERR"),
              crlf("---- Hakowake.EXE - Error infomation LOG ----\n"
                   "ERROR:in/BAD.LZH  （LZHファイルのヘッダ情報が異常です）\n"));
    EXPECT_TRUE(sb.exists("work/out/DOC/表.DOC"));

    // The script is the same whatever the output: it is for programs.
    program_result plain = sb.run({"in/表.DOC", "/B"});
    // Read before the next run, which writes its script to the same file.
    std::string script = sb.read_file("work/HAKOBE.BAT");
    EXPECT_EQ(plain.out, dos("表.DOC       ---> " + joined({"out", "DOC", "表.DOC"}) + "\n"));
    program_result utf8 = sb.run({"in/表.DOC", "/B", "--encoding=utf-8"});
    EXPECT_EQ(utf8.status, 0);
    EXPECT_EQ(utf8.out, "表.DOC       " + arrow(joined({"out", "DOC", "表.DOC"})));
    EXPECT_EQ(sb.read_file("work/HAKOBE.BAT"), script);
    // Two empty scripts would also compare equal, so the match above counts only if there is
    // content.
    EXPECT_FALSE(script.empty());

    program_result usage = sb.run({"--encoding=utf-8", "/?"});
    std::string rule;
    for (int i = 0; i < 38; ++i) rule += "─";
    // Compares only the banner, up to the usage heading. If the heading were not found, substr()
    // would return the whole output.
    EXPECT_EQ(usage.out.substr(0, usage.out.find("書式")),
              crlf(" < Hakowake.EXE >  LZHファイル自動分類ツール for MS-DOS  Version 1.21\n"
                   "\x1b[36m" +
                   rule + "\x1b[0m\n"));
}

}  // namespace
