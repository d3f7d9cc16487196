// --dry-run: the run's own lines and counts, from the one pass, with nothing
// on the disk changed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dry_run_scenes.h"
#include "support/lzh_build.h"
#include "support/sandbox.h"

namespace {

using dry_run_scenes::scene;

TEST(dry_run, prints_what_the_real_run_prints_and_changes_nothing) {
    const std::int64_t older = local_ns(2019, 5, 1, 8, 0, 0), newer = local_ns(2021, 5, 1, 8, 0, 0);
    const std::string docs = lzh_archive({{"READ.ME"}, {"MAIN.C"}, {"MANUAL.DOC"}});
    const std::string sources = lzh_archive({{"MAIN.C"}, {"UTIL.C"}});
    const scene scenes[] = {
        {"a copy into folders the run makes, two files to each",
         {{"in/A.DOC", "a"}, {"in/B.DOC", "b"}, {"in/C.TXT", "c"}, {"in/D.TXT", "d"},
          {"in/E.XYZ", "e"}},
         {"in/*.*", "--summary"},
         "E.XYZ"},
        {"--move --keep-both beside an existing file, the same name twice",
         {{"in/A.DOC", "new"}, {"in/sub/A.DOC", "newer"}, {"out/DOC/A.DOC", "old"}},
         {"in/*.*", "--recursive", "--move", "--keep-both", "--summary"},
         "A (2).DOC"},
        {"/SO over an older file, then the same name again",
         {{"in/A.DOC", "new"}, {"in/sub/A.DOC", "again"}, {"out/DOC/A.DOC", "old"}},
         {"in/*.*", "--recursive", "/SO", "--summary"},
         "同名のファイルをこの実行で先に振り分けたので、コピーしませんでした"},
        // The log of an earlier run stays as it is; the source kept back is
        // marked read-only by the real run only.
        {"/SN: a newer source goes over, an older one is kept back",
         {{"in/NEW.DOC", "new"}, {"in/OLD.TXT", "old"}, {"out/DOC/NEW.DOC", "x"},
          {"out/TXT/OLD.TXT", "y"}, {"HAKOWAKE.ERR", "earlier\r\n"}},
         {"in/*.*", "/SN", "--summary"},
         "コピーしませんでした",
         {{"in/NEW.DOC", newer}, {"in/OLD.TXT", older}}},
        {"--recursive --move into new folders, one name twice",
         {{"in/a/X.TXT", "1"}, {"in/b/X.TXT", "2"}, {"in/b/Y.C", "3"}, {"in/Z.DOC", "4"}},
         {"in/*.*", "--recursive", "--move", "--summary"},
         "同名のファイルをこの実行で先に振り分けたので、コピーしませんでした"},
        {"--last-dot --keep-both: the number before the last dot",
         {{"in/report.final.DOC", "new"}, {"out/DOC/report.final.DOC", "old"}},
         {"in/*.*", "--last-dot", "--keep-both", "--summary"},
         "report.final (1).DOC"},
        // The dated folders are made by the first file of each date; a later
        // file of the same date and name takes the next free number there.
        {"--dated --move --keep-both: dated folders made once, names met twice",
         {{"in/A.DOC", "a"}, {"in/sub/A.DOC", "a2"}, {"in/B.TXT", "b"},
          {"in/C.DOC", "c"}, {"out/DOC/2021/05/C.DOC", "old"}},
         {"in/*.*", "--recursive", "--dated=%Y/%m", "--move", "--keep-both", "--summary"},
         "A (1).DOC",
         {{"in/C.DOC", newer}, {"in/B.TXT", older}}},
        // --modern opens its log for the first failure, passes partial
        // downloads over and writes the host's line ends.
        {"--modern: a log only when needed, a partial download passed over",
         {{"in/A.DOC", "a"}, {"in/B.part", "b"}, {"in/C.DOC", "c"}, {"out/DOC/C.DOC", "old"}},
         {"in/*.*", "--modern", "--lang=en", "--summary"},
         "1 passed over (partial downloads)",
         {},
         {"out/DOC/C.DOC"}},
        {"--move /SO over an older file: a copy, then the source taken away by a private name",
         {{"in/A.DOC", "new"}, {"in/B.DOC", "b"}, {"out/DOC/A.DOC", "old"}},
         {"in/*.*", "--move", "/SO", "--summary"},
         "処理 2  移動 2  コピーして元を残した 0",
         {{"out/DOC/A.DOC", local_ns(2019, 1, 1, 12, 0, 0)}}},
        {"--move: a read-only source is copied and kept",
         {{"in/R.DOC", "r"}, {"in/W.DOC", "w"}},
         {"in/*.*", "--move", "--summary"},
         "コピー元がリードオンリーなので、コピー元を残しました",
         {},
         {"in/R.DOC"}},
        {"LZH archives by their members, and one that is not an archive",
         {{"in/DOCS.LZH", docs}, {"in/SRC.LZH", sources}, {"in/BAD.LZH", lzh_archive({{"A.DOC", "-xx0-"}})}},
         {"in/*.*", "/V", "--summary"},
         "LZHファイルのヘッダ情報が異常です"},
        {"--jobs=4 shows what one job shows",
         {{"in/A.DOC", "1"}, {"in/B.DOC", "2"}, {"in/C.TXT", "3"}, {"in/D.TXT", "4"},
          {"in/E.C", "5"}, {"in/F.C", "6"}, {"in/G.XYZ", "7"}, {"in/H.XYZ", "8"},
          {"in/sub/B.DOC", "2b"}, {"out/DOC/B.DOC", "old"}, {"out/ETC/H.XYZ", "old"}},
         {"in/*.*", "--recursive", "--jobs=4", "--keep-both", "--summary"},
         "B (2).DOC"},
        {"a read-only destination, in English",
         {{"in/R.DOC", "new"}, {"in/S.DOC", "new"}, {"out/DOC/R.DOC", "old"}},
         {"in/*.*", "/SO", "--lang=en", "--summary"},
         "A file of the same name is read-only; it was not copied",
         {},
         {"out/DOC/R.DOC"}},
        // The run's own log is passed over by the search, as the file it
        // is: the one there already, and the one the run would make.
        {"*.* beside the log of an earlier run",
         {{"A.DOC", "a"}, {"HAKOWAKE.ERR", "earlier\r\n"}},
         {"*.*", "--summary"},
         "A.DOC"},
        {"*.* where the run makes its log",
         {{"A.DOC", "a"}, {"B.TXT", "b"}},
         {"*.*", "--summary"},
         "B.TXT"},
        // What the run can tell before it writes, the dry run tells too.
        {"an error log that cannot be opened",
         {{"in/A.DOC", "a"}, {"HAKOWAKE.ERR/", ""}},
         {"in/*.*"},
         "エラー情報ログファイル(HAKOWAKE.ERR)がオープンできません",
         {},
         {},
         false},
        {"a destination folder in the way of a file",
         {{"in/A.DOC", "a"}, {"in/B.TXT", "b"}, {"out/DOC", "a file, not a folder"}},
         {"in/*.*", "--summary"},
         "コピー先ディレクトリが存在しません"},
    };
    for (const scene& s : scenes) dry_run_scenes::check(s);
}

// The same-name question is not asked: the line says that the run would ask,
// no key is read whatever standard input holds, and the file counts as the
// end of input's answer (I) counts it.
TEST(dry_run, says_that_the_run_would_ask_and_takes_no_key) {
    struct lang_case {
        const char* lang;
        const char* question;
        const char* would_ask;
    };
    const lang_case langs[] = {
        {"--lang=ja", "[I]コピーしない  [N]新しい方をコピー  [O]上書きする ?\n",
         "[I]コピーしない  [N]新しい方をコピー  [O]上書きする ? "
         "（実行時はここで尋ねます。答えがなければ I）\n"},
        {"--lang=en", "[I]do not copy  [N]copy the newer one  [O]overwrite ?\n",
         "[I]do not copy  [N]copy the newer one  [O]overwrite ? "
         "(the run would ask here; no answer is I)\n"},
    };
    for (const lang_case& c : langs) {
        SCOPED_TRACE(c.lang);
        sandbox dry, real;
        for (const sandbox* sb : {&dry, &real}) {
            sb->write_config(dry_run_scenes::rules);
            sb->write_file("work/in/A.DOC", "new");
            sb->write_file("work/in/B.TXT", "b");
            sb->write_file("work/out/DOC/A.DOC", "old");
        }
        const std::vector<std::string> before = dry_run_scenes::snapshot(dry.path("work"));
        run_options keys;
        keys.stdin_data = "O";
        program_result d = dry.run({"in/*.*", c.lang, "--summary", "--dry-run"}, keys);
        program_result r = real.run({"in/*.*", c.lang, "--summary"});  // end of input: I

        std::string expected = r.out;
        const std::string asked = dos(c.question);
        ASSERT_NE(expected.find(asked), std::string::npos) << expected;
        expected.replace(expected.find(asked), asked.size(), dos(c.would_ask));
        EXPECT_EQ(d.out, expected);
        EXPECT_EQ(d.err, r.err);
        EXPECT_EQ(d.status, r.status);
        EXPECT_EQ(dry_run_scenes::snapshot(dry.path("work")), before);
        EXPECT_EQ(real.read_file("work/out/DOC/A.DOC"), "old");
    }
}

// Each of them writes or changes by its nature: the run is refused before
// anything is read or made.
TEST(dry_run, is_refused_with_what_writes_by_its_nature) {
    const std::vector<std::vector<std::string>> refused = {
        {"in/*.*", "/B"},
        {"in/*.*", "/BOUT.BAT", "--mkdir"},
        {"in/*.*", "--watch"},
        {"in/*.*", "--journal=run.jnl"},
        {"--undo=run.jnl"},
    };
    const char* const ja = "--dry-run は /B、--watch、--journal、--undo と同時に指定できません\n";
    const char* const en = "--dry-run cannot be used with /B, --watch, --journal or --undo\n";
    for (const auto& args : refused) {
        for (bool english : {false, true}) {
            sandbox sb;
            sb.write_config(dry_run_scenes::rules);
            sb.write_file("work/in/A.DOC", "a");
            sb.write_file("work/run.jnl", "not a journal\n");
            const std::vector<std::string> before = dry_run_scenes::snapshot(sb.path("work"));
            std::vector<std::string> words = args;
            words.push_back("--dry-run");
            if (english) words.push_back("--lang=en");
            SCOPED_TRACE(words[1] + (english ? " en" : " ja"));
            program_result r = sb.run(words);
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(r.err, english ? crlf(en) : dos(ja));
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(dry_run_scenes::snapshot(sb.path("work")), before);
        }
    }
}

}  // namespace
