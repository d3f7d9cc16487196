// /B on POSIX: each line of the script, fed through the recipe
// `tr -d '\r' < HAKOBE.BAT | sh -e`, copies exactly the file it names: a line
// feed inside a name is carried in its quotes as it is, and a name holding a
// carriage return, which the recipe deletes, is refused.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/sandbox.h"

namespace {

const std::string log_header = crlf("---- Hakowake.EXE - Error infomation LOG ----\n");

TEST(batch_names, every_line_copies_its_own_file_and_carriage_returns_are_refused) {
    sandbox sb;
    sb.write_config("other_path = ETC\nA:.DOC = DOC\n");
    // Names a line end would turn into another file's: A.DOC beside A\r.DOC.
    const std::vector<std::string> refused = {"A\r.DOC", "C\r\n.DOC"};
    const std::vector<std::string> carried = {"A.DOC", "B", "B\n.DOC", "Q 'x' $y.DOC"};
    for (const std::string& name : refused) sb.write_file("work/in/" + name, "refused " + name);
    for (const std::string& name : carried) sb.write_file("work/in/" + name, "bytes of " + name);

    program_result r = sb.run({"in/*.*", "/B", "/Ccp -p -n", "--mkdir", "--summary"});
    EXPECT_EQ(r.status, 2);
    const std::string refusal = dos("名前にバッチファイルで表せない改行文字があります\n");
    EXPECT_EQ(r.err, refusal + refusal);
    EXPECT_EQ(r.out, crlf("A\r.DOC       ---> DOC/A\r.DOC\n"
                          "A.DOC        ---> DOC/A.DOC \n"
                          "B            ---> ETC/B     \n"
                          "B\n.DOC       ---> DOC/B\n.DOC\n"
                          "C\r\n.DOC      ---> DOC/C\r\n.DOC\n"
                          "Q 'x' $y.DOC ---> DOC/Q 'x' $y.DOC\n") +
                         dos("集計: 処理 6  バッチに出力 4  同名でコピーせず 0  失敗 2\n"));
    // Plain names keep the bytes they always had; the line feed of a name
    // is not written as CR LF.
    EXPECT_EQ(sb.read_file("work/HAKOBE.BAT"),
              crlf("mkdir -p -- DOC\n"
                   "cp -p -n in/A.DOC DOC/A.DOC\n"
                   "mkdir -p -- ETC\n"
                   "cp -p -n in/B ETC/B\n") +
                  "cp -p -n 'in/B\n.DOC' 'DOC/B\n.DOC'\r\n" +
                  crlf("cp -p -n 'in/Q '\\''x'\\'' $y.DOC' 'DOC/Q '\\''x'\\'' $y.DOC'\n"));
    EXPECT_EQ(
        sb.read_file("work/HAKOWAKE.ERR"),
        log_header +
            dos("ERROR:in/A\r.DOC   （名前にバッチファイルで表せない改行文字があります）\n"
                "ERROR:in/C\r\n.DOC  （名前にバッチファイルで表せない改行文字があります）\n"));
    for (const std::string& name : refused)
        EXPECT_EQ(mode_bits(sb.path("work/in/" + name)), 0444) << name;

    // The recipe, under dash with -e: each line copies the file it names.
    program_result sh =
        run_process("/bin/sh", {"-c", "tr -d '\\r' < HAKOBE.BAT | dash -e"}, {}, sb.path("work"));
    EXPECT_EQ(sh.status, 0) << sh.err;
    EXPECT_EQ(sh.err, "");
    EXPECT_EQ(tree(sb.path("work/DOC")),
              (std::vector<std::string>{"A.DOC", "B\n.DOC", "Q 'x' $y.DOC"}));
    EXPECT_EQ(tree(sb.path("work/ETC")), (std::vector<std::string>{"B"}));
    EXPECT_EQ(sb.read_file("work/DOC/A.DOC"), "bytes of A.DOC");
    EXPECT_EQ(sb.read_file("work/DOC/B\n.DOC"), "bytes of B\n.DOC");
    EXPECT_EQ(sb.read_file("work/DOC/Q 'x' $y.DOC"), "bytes of Q 'x' $y.DOC");
}

}  // namespace
