// The catalog of the program's own texts. They are written here as readable
// text and emitted as their code page 932 bytes (see text()).
#pragma once

// clang-format off
#define HAKOWAKE_TEXTS(X) \
    /* usage screen */ \
    X(usage_banner, " < Hakowake.EXE >  LZHファイル自動分類ツール for MS-DOS  Version 1.21\n") \
    X(usage_format, "書式 : Hakowake filename [/options] ...\n") \
    X(usage_b, "Option   /B[filename]   バッチファイルを作成する\n") \
    X(usage_c, "         /C[copy_cmd]   バッチのコピーコマンドを指定\n") \
    X(usage_d, "         /D<drv:>       コピー先ドライブを変更する\n") \
    X(usage_h, "         /H<head_path>  基準パスを指定する\n") \
    X(usage_l, "         /L             コピー先一覧を表示\n") \
    X(usage_m, "         /M             未コピーファイルをREAD_ONLY属性でマークしない\n") \
    X(usage_n, "         /N             .LZHファイルの中を検索しない\n") \
    X(usage_o, "         /O<other_dir>  その他のコピー先を指定\n") \
    X(usage_p, "         /P             優先度判定を簡略化する\n") \
    X(usage_s, "         /S[I|N|O]      重複するファイルの処理 I:無視,N:日付を比較,O:上書き\n") \
    X(usage_v, "         /V             .LZHファイルの内容を表示する\n") \
    X(usage_help, "         /?             オンラインヘルプ\n") \
    /* options and the command line */ \
    X(two_files, "Can't load two files.(%s),(%s)\n") \
    X(bad_drive, "/Dオプションのドライブ指定(%c:)が異常です\n") \
    X(unexpected_option, "Unexpected option \"%s\".\n") \
    /* run driver */ \
    X(no_batch_file, "バッチファイル(%s)が作成できません\n") \
    X(no_memory, "メモリが足りません\n") \
    X(no_file_found, "ファイルが見つかりません\n") \
    /* configuration file */ \
    X(no_config, "コンフィグファイル(%s)が見つかりません\n") \
    X(bad_priority, "%d番目の拡張子の優先度が不正です\n") \
    X(bad_config, "Error in CFG file.(%s)\n") \
    /* destinations */ \
    X(no_other_path, "'OTHER_PATH'が設定されていません\n") \
    X(no_slot_dir, "*.%c%c%cのコピー先が指定されていません\n") \
    X(list_head, "head_path    = [%s]\n") \
    X(list_other, "other_path   = [%s]\n") \
    X(list_columns, "Ext.(Lvl) drv  directry\n") \
    X(list_slot, "[%2d] %c%c%c%c (%d) -> %2s %s\n") \
    /* file processing */ \
    X(file_name, "%-12s ") \
    X(archive_not_opened, "...ファイルがオープンできません\n") \
    X(archive_note, "... 書庫内検索\b\b\b\b\b\b\b\b\b\b\b\b\b\b") \
    X(member_heading, "\n--filename--  --size- -Ext- Lev\n") \
    X(member_rule, "------------  ------- ----- ---\n") \
    X(member_line, "%-12s  %7lu No.%02d  %c\n") \
    X(header_level, ".... Header LEVEL %c") \
    X(arrow, "---> %-10s\n") \
    X(batch_line, "%s %s %s\n") \
    /* same-name decision */ \
    X(dup_heading, "同名のファイルがあります  --SIZE--  ---DATE---  --TIME--\n") \
    X(dup_source, "  コピー元ファイル ･････  %8lld  %04d-%02d-%02d  %02d:%02d:%02d\n") \
    X(dup_dest, "  コピー先ファイル ･････  %8lld  %04d-%02d-%02d  %02d:%02d:%02d\n") \
    X(dup_question, "[I]コピーしない  [N]新しい方をコピー  [O]上書きする ?") \
    /* outcomes */ \
    X(outcome_unreadable, "ファイルが読めません") \
    X(outcome_read_only, "同名ファイルがリードオンリーです。コピーしませんでした") \
    X(outcome_not_copied, "コピーしませんでした") \
    X(outcome_no_handle, "ファイルハンドルが不足しています") \
    X(outcome_no_directory, "コピー先ディレクトリが存在しません") \
    X(outcome_disk_full, "ディスクが一杯です") \
    X(outcome_other, "その他のエラー") \
    X(outcome_bad_header, "LZHファイルのヘッダ情報が異常です") \
    X(outcome_bad_level, "未対応のヘッダ形式です") \
    X(outcome_unknown, "不明なエラーです") \
    /* error log */ \
    X(log_not_opened, "エラー情報ログファイル(HAKOWAKE.ERR)がオープンできません\n") \
    X(log_header, "---- Hakowake.EXE - Error infomation LOG ----\n") \
    X(log_error, "ERROR:%-12s（%s）\n") \
    X(outcome_line, "%s\n") \
    X(not_marked, "%sはリードオンリー属性でマークされていません！\n") \
    X(mark_failed, "\a\a\a未コピーファイルの属性が変更できませんでした！\n")
// clang-format on

enum class text_id {
#define HAKOWAKE_TEXT_ID(name, str) name,
    HAKOWAKE_TEXTS(HAKOWAKE_TEXT_ID)
#undef HAKOWAKE_TEXT_ID
};

/// The code page 932 bytes of a catalog text, NUL-terminated.
const char* text(text_id id);

/// The colour rule under the usage banner: cyan, 38 times the PC-98 code
/// 0x86 0xA2 (a box-drawing line that code page 932 itself lacks), reset.
const char* usage_rule();
