// Whole runs with --last-dot: a name's extension follows its last dot.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/lzh_build.h"
#include "support/sandbox.h"

namespace {

// Extensions are matched by their first three letters: page.html goes by .HTM, and without
// --last-dot .bashrc goes by .BAS. The order gives the numbers in the archive list, where .C is
// No.02 and .TXT No.06.
const char* const rules =
    "head_path = out\n"
    "other_path = out/ETC\n"
    "A:.DOC = DOC\n"
    "B:.C = SRC\n"
    "C:.HTM = WEB\n"
    "C:.PNG = PIC\n"
    "C:.BAS = BAS\n"
    "C:.TXT = TXT\n";

const std::string note = archive_note();
const std::string heading = member_heading();
const std::string rule_line = member_rule();

// Takes the parts of the path and lets the host's separator join them. "out/ETC" is passed as one
// part, because other_path is shown as it is written in the configuration.
std::string arrow(std::initializer_list<std::string_view> dest) {
    return crlf("---> " + joined(dest) + "\n");
}

// A directory part with a dot, and dot names that have no extension.
const std::string src_lzh = lzh_archive({{"SRC.V2\\MAIN.C"}, {".bashrc"}, {"etc/.bashrc"}});

// Made by jlha: 表.txt, ソフト.txt and dir1\サブ\能力.txt in code page 932,
// where 表, ソ and 能 end in the byte 0x5C.
const std::string sjis_lzh =
    slurp(std::string(HAKOWAKE_CORPUS_DIR) + "/made/jlha/jlha_h0_sjis.lzh");

// Each object is a fresh sandbox with the same input files, so two runs can be compared without
// the first one's output in the way.
struct folder : sandbox {
    folder() {
        write_config(rules);
        write_file("work/in/Screenshot 2024-05-01 at 10.18.18.png", "png");
        write_file("work/in/report.final.v2.DOC", "doc");
        write_file("work/in/page.html", "html");
        // Its dot is the 33rd character, beyond the window.
        write_file("work/in/notes_from_the_meeting_of_monday.c", "c");
        write_file("work/in/README", "readme");
        write_file("work/in/SRC.LZH", src_lzh);
        write_file("work/in/SJIS.LZH", sjis_lzh);
    }
};

TEST(last_dot, routes_by_the_last_dot_and_without_it_nothing_changes) {
    // An empty string means the corpus archive could not be read; the test is then skipped, as its
    // expected output needs that file.
    if (sjis_lzh.empty()) GTEST_SKIP() << "no corpus at " << HAKOWAKE_CORPUS_DIR;
    folder f;
    program_result r = f.run({"in/*.*"});
    // By the first dot, the screenshot has the extension ".18", the report ".fin" and MAIN.C's
    // path ".V2", none of which has a rule. SRC.LZH therefore goes by .bashrc, to BAS.
    EXPECT_EQ(r.out, "README       " + arrow({"out/ETC", "README"}) +  //
                         "SJIS.LZH     " + note + arrow({"out", "TXT", "SJIS.LZH"}) +
                         "SRC.LZH      " + note + arrow({"out", "BAS", "SRC.LZH"}) +
                         "Screenshot 2024-05-01 at 10.18.18.png " +
                         arrow({"out/ETC", "Screenshot 2024-05-01 at 10.18.18.png"}) +
                         "notes_from_the_meeting_of_monday.c " +
                         arrow({"out/ETC", "notes_from_the_meeting_of_monday.c"}) +
                         "page.html    " + arrow({"out", "WEB", "page.html"}) +
                         "report.final.v2.DOC " + arrow({"out/ETC", "report.final.v2.DOC"}));
    EXPECT_EQ(r.status, 0);

    // A second folder keeps the copies of the first run from raising the question about files of
    // the same name.
    folder g;
    r = g.run({"in/*.*", "--last-dot"});
    // Four destinations change: SRC.LZH goes by MAIN.C to SRC, and the screenshot, the notes and
    // the report reach PIC, SRC and DOC. The dot of the notes file counts here although it lies
    // past the window.
    EXPECT_EQ(r.out, "README       " + arrow({"out/ETC", "README"}) +  //
                         "SJIS.LZH     " + note + arrow({"out", "TXT", "SJIS.LZH"}) +
                         "SRC.LZH      " + note + arrow({"out", "SRC", "SRC.LZH"}) +
                         "Screenshot 2024-05-01 at 10.18.18.png " +
                         arrow({"out", "PIC", "Screenshot 2024-05-01 at 10.18.18.png"}) +
                         "notes_from_the_meeting_of_monday.c " +
                         arrow({"out", "SRC", "notes_from_the_meeting_of_monday.c"}) +
                         "page.html    " + arrow({"out", "WEB", "page.html"}) +
                         "report.final.v2.DOC " + arrow({"out", "DOC", "report.final.v2.DOC"}));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(tree(g.path("work/out")),
              (std::vector<std::string>{"DOC/", "DOC/report.final.v2.DOC", "ETC/", "ETC/README",
                                        "PIC/", "PIC/Screenshot 2024-05-01 at 10.18.18.png", "SRC/",
                                        "SRC/SRC.LZH", "SRC/notes_from_the_meeting_of_monday.c",
                                        "TXT/", "TXT/SJIS.LZH", "WEB/", "WEB/page.html"}));
    // Sorting an archive by its members copies its bytes unchanged.
    EXPECT_EQ(g.read_file("work/out/SRC/SRC.LZH"), src_lzh);
}

TEST(last_dot, archive_members_by_the_last_component_of_their_path) {
    if (sjis_lzh.empty()) GTEST_SKIP() << "no corpus at " << HAKOWAKE_CORPUS_DIR;
    folder f;
    run_options merged;
    merged.merged = true;
    program_result r = f.run({"in/*.LZH", "/V", "--last-dot"}, merged);
    // Both '\' and '/' end a directory part, so etc/.bashrc is judged as .bashrc and has no
    // extension. The 0x5C inside 表, ソ and 能 is the second half of a character and must not be
    // taken for a separator; all three names still reach rule 6.
    EXPECT_EQ(r.merged, "SJIS.LZH     " + note + heading +
                            crlf("\x95\x5c.txt              6 No.06  C\n"
                                 "\x83\x5c\x83t\x83g.txt          5 No.06  C\n"
                                 "dir1\\\x83T\x83u\\\x94\x5c\x97\xcd.txt        4 No.06  C\n"
                                 "plain.txt           6 No.06  C\n") +
                            rule_line + arrow({"out", "TXT", "SJIS.LZH"}) +  //
                            "SRC.LZH      " + note + heading +
                            crlf("SRC.V2\\MAIN.C        3 No.02  B\n"
                                 ".bashrc             3 No.-1  -\n"
                                 "etc/.bashrc         3 No.-1  -\n") +
                            rule_line + arrow({"out", "SRC", "SRC.LZH"}));
    EXPECT_EQ(r.status, 0);
}

}  // namespace
