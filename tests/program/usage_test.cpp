/*
 * Runs the program with no arguments and checks the usage screen byte for byte. One test compares
 * the whole output with text that usage_bytes() builds through dos(); the other looks for
 * hard-coded bytes, so a wrong conversion in dos() cannot hide by matching itself.
 */
#include <gtest/gtest.h>

#include "support/sandbox.h"

namespace {

std::string usage_bytes() {
    std::string rule = "\x1b[36m";
    // 38 two-byte pairs make 76 bytes. They are already in output form and skip dos(), so the rule
    // carries its own \r\n.
    for (int i = 0; i < 38; ++i) rule += "\x86\xa2";
    rule += "\x1b[0m\r\n";
    return dos(" < Hakowake.EXE >  LZHファイル自動分類ツール for MS-DOS  Version 1.21\n") + rule +
           dos("書式 : Hakowake filename [/options] ...\n"
               "Option   /B[filename]   バッチファイルを作成する\n"
               "         /C[copy_cmd]   バッチのコピーコマンドを指定\n"
               "         /D<drv:>       コピー先ドライブを変更する\n"
               "         /H<head_path>  基準パスを指定する\n"
               "         /L             コピー先一覧を表示\n"
               "         /M             未コピーファイルをREAD_ONLY属性でマークしない\n"
               "         /N             .LZHファイルの中を検索しない\n"
               "         /O<other_dir>  その他のコピー先を指定\n"
               "         /P             優先度判定を簡略化する\n"
               "         /S[I|N|O]      重複するファイルの処理 I:無視,N:日付を比較,O:上書き\n"
               "         /V             .LZHファイルの内容を表示する\n"
               "         /?             オンラインヘルプ\n");
}

TEST(usage, no_argument_shows_the_screen_without_a_configuration) {
    sandbox sb;
    program_result r = sb.run({});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, usage_bytes());
    EXPECT_EQ(r.err, "");
    EXPECT_FALSE(sb.exists("work/HAKOWAKE.ERR"));
}

TEST(usage, known_bytes_of_the_first_lines) {
    // Anchors the codec: bytes of the banner's Japanese words as code page 932.
    sandbox sb;
    program_result r = sb.run({});
    // The literal is split before C because C is a hex digit and would otherwise be read as part
    // of the \x83 escape.
    EXPECT_NE(r.out.find("LZH\x83t\x83@\x83" "C\x83\x8b\x8e\xa9\x93\xae\x95\xaa\x97\xde"), std::string::npos);
    EXPECT_NE(r.out.find("\x8f\x91\x8e\xae : Hakowake"), std::string::npos);
}

}  // namespace
