// The catalog of the program's own texts, in Japanese and in English. They
// are written here as readable text; the Japanese column is emitted as its
// code page 932 bytes unless the run asks for UTF-8 (see catalog_text()).
#pragma once

// clang-format off
#define HAKOWAKE_TEXTS(X) \
    /* usage screen */ \
    X(usage_banner, \
      " < Hakowake.EXE >  LZHファイル自動分類ツール for MS-DOS  Version 1.21\n", \
      " < Hakowake.EXE >  LZH file automatic sorting tool for MS-DOS  Version 1.21\n") \
    X(usage_format, \
      "書式 : Hakowake filename [/options] ...\n", \
      "Usage : Hakowake filename [/options] ...\n") \
    X(usage_b, \
      "Option   /B[filename]   バッチファイルを作成する\n", \
      "Option   /B[filename]   create a batch file\n") \
    X(usage_c, \
      "         /C[copy_cmd]   バッチのコピーコマンドを指定\n", \
      "         /C[copy_cmd]   give the copy command of the batch\n") \
    X(usage_d, \
      "         /D<drv:>       コピー先ドライブを変更する\n", \
      "         /D<drv:>       change the destination drive\n") \
    X(usage_h, \
      "         /H<head_path>  基準パスを指定する\n", \
      "         /H<head_path>  give the base path\n") \
    X(usage_l, \
      "         /L             コピー先一覧を表示\n", \
      "         /L             show the list of destinations\n") \
    X(usage_m, \
      "         /M             未コピーファイルをREAD_ONLY属性でマークしない\n", \
      "         /M             do not mark uncopied files with the READ_ONLY attribute\n") \
    X(usage_n, \
      "         /N             .LZHファイルの中を検索しない\n", \
      "         /N             do not search inside .LZH files\n") \
    X(usage_o, \
      "         /O<other_dir>  その他のコピー先を指定\n", \
      "         /O<other_dir>  give the destination for everything else\n") \
    X(usage_p, \
      "         /P             優先度判定を簡略化する\n", \
      "         /P             simplify the priority decision\n") \
    X(usage_s, \
      "         /S[I|N|O]      重複するファイルの処理 I:無視,N:日付を比較,O:上書き\n", \
      "         /S[I|N|O]      duplicate files I:ignore,N:compare dates,O:overwrite\n") \
    X(usage_v, \
      "         /V             .LZHファイルの内容を表示する\n", \
      "         /V             show the contents of .LZH files\n") \
    X(usage_help, \
      "         /?             オンラインヘルプ\n", \
      "         /?             online help\n") \
    /* options and the command line */ \
    X(two_files, \
      "Can't load two files.(%s),(%s)\n", \
      "Can't load two files.(%s),(%s)\n") \
    X(bad_drive, \
      "/Dオプションのドライブ指定(%c:)が異常です\n", \
      "The drive given with /D (%c:) is invalid\n") \
    X(unexpected_option, \
      "Unexpected option \"%s\".\n", \
      "Unexpected option \"%s\".\n") \
    /* after unexpected_option, how a long option of that name is written: */ \
    /* its name and the form of its value ("FILE", "ja|en|auto") */ \
    X(option_form, \
      "書き方: --%s=%s\n", \
      "Write it as --%s=%s\n") \
    /* its name: it takes no value */ \
    X(option_without_value, \
      "値は付けません: --%s\n", \
      "It takes no value: --%s\n") \
    /* its name: the configuration file cannot give it */ \
    X(option_command_line_only, \
      "--%s はコマンドラインでのみ指定できます\n", \
      "--%s is given on the command line only\n") \
    /* the name of the one option that a slip of the word's name meant */ \
    X(option_meant, \
      "--%s のことですか?\n", \
      "Did you mean --%s?\n") \
    /* a long option's name after a single dash: the word, then the word with two dashes */ \
    X(single_dash, \
      "Unexpected option \"%s\".\n長いオプションは - を2つ付けて書きます: -%s\n", \
      "Unexpected option \"%s\".\nA long option begins with two dashes: -%s\n") \
    /* run driver */ \
    X(no_batch_file, \
      "バッチファイル(%s)が作成できません\n", \
      "The batch file (%s) cannot be created\n") \
    X(no_memory, \
      "メモリが足りません\n", \
      "Not enough memory\n") \
    X(no_file_found, \
      "ファイルが見つかりません\n", \
      "File not found\n") \
    /* configuration file */ \
    X(no_config, \
      "コンフィグファイル(%s)が見つかりません\n", \
      "The configuration file (%s) cannot be found\n") \
    X(bad_priority, \
      "%d番目の拡張子の優先度が不正です\n", \
      "The priority of extension number %d is invalid\n") \
    X(bad_config, \
      "Error in CFG file.(%s)\n", \
      "Error in CFG file.(%s)\n") \
    /* the free grammar of the configuration (--modern): the file, the line's number */ \
    X(config_line_unknown, \
      "%s:%d: 注釈、パス、オプション、規則のどの行でもありません（規則は A:.拡張子 = フォルダ）\n", \
      "%s:%d: the line is not a comment, a path, an option or a rule (a rule is A:.ext = folder)\n") \
    X(config_line_too_long, \
      "%s:%d: フォルダが長すぎます（%d バイトまで）\n", \
      "%s:%d: the folder is too long (at most %d bytes)\n") \
    X(config_line_no_home, \
      "%s:%d: ホームフォルダがわかりません（HOME がありません）\n", \
      "%s:%d: the home folder is not known (HOME is not set)\n") \
    /* the listing of a rule whose extension is compared whole */ \
    X(list_slot_whole, \
      "[%2d] %-4s (%d) -> %2s %s\n", \
      "[%2d] %-4s (%d) -> %2s %s\n") \
    /* destinations */ \
    X(no_other_path, \
      "'OTHER_PATH'が設定されていません\n", \
      "\'OTHER_PATH\' is not set\n") \
    X(no_slot_dir, \
      "*.%c%c%cのコピー先が指定されていません\n", \
      "No destination is given for *.%c%c%c\n") \
    X(list_head, \
      "head_path    = [%s]\n", \
      "head_path    = [%s]\n") \
    X(list_other, \
      "other_path   = [%s]\n", \
      "other_path   = [%s]\n") \
    X(list_columns, \
      "Ext.(Lvl) drv  directry\n", \
      "Ext.(Lvl) drv  directry\n") \
    X(list_slot, \
      "[%2d] %c%c%c%c (%d) -> %2s %s\n", \
      "[%2d] %c%c%c%c (%d) -> %2s %s\n") \
    /* file processing */ \
    X(file_name, \
      "%-12s ", \
      "%-12s ") \
    X(archive_not_opened, \
      "...ファイルがオープンできません\n", \
      "...the file cannot be opened\n") \
    X(archive_note, \
      "... 書庫内検索\b\b\b\b\b\b\b\b\b\b\b\b\b\b", \
      "... searching\b\b\b\b\b\b\b\b\b\b\b\b\b") \
    X(member_heading, \
      "\n--filename--  --size- -Ext- Lev\n", \
      "\n--filename--  --size- -Ext- Lev\n") \
    X(member_rule, \
      "------------  ------- ----- ---\n", \
      "------------  ------- ----- ---\n") \
    X(member_line, \
      "%-12s  %7lu No.%02d  %c\n", \
      "%-12s  %7lu No.%02d  %c\n") \
    /* under --all-levels: the priority letter and the header level under Lev */ \
    X(member_line_level, \
      "%-12s  %7lu No.%02d %c %u\n", \
      "%-12s  %7lu No.%02d %c %u\n") \
    X(header_level, \
      ".... Header LEVEL %c", \
      ".... Header LEVEL %c") \
    X(arrow, \
      "---> %-10s\n", \
      "---> %-10s\n") \
    X(batch_line, \
      "%s %s %s\n", \
      "%s %s %s\n") \
    /* same-name decision */ \
    X(dup_heading, \
      "同名のファイルがあります  --SIZE--  ---DATE---  --TIME--\n", \
      "A file of the same name exists  --SIZE--  ---DATE---  --TIME--\n") \
    X(dup_source, \
      "  コピー元ファイル ･････  %8lld  %04d-%02d-%02d  %02d:%02d:%02d\n", \
      "  source file      ...........  %8lld  %04d-%02d-%02d  %02d:%02d:%02d\n") \
    X(dup_dest, \
      "  コピー先ファイル ･････  %8lld  %04d-%02d-%02d  %02d:%02d:%02d\n", \
      "  destination file ...........  %8lld  %04d-%02d-%02d  %02d:%02d:%02d\n") \
    X(dup_question, \
      "[I]コピーしない  [N]新しい方をコピー  [O]上書きする ?", \
      "[I]do not copy  [N]copy the newer one  [O]overwrite ?") \
    /* outcomes */ \
    X(outcome_unreadable, \
      "ファイルが読めません", \
      "The file cannot be read") \
    X(outcome_read_only, \
      "同名ファイルがリードオンリーです。コピーしませんでした", \
      "A file of the same name is read-only; it was not copied") \
    X(outcome_not_copied, \
      "コピーしませんでした", \
      "It was not copied") \
    X(outcome_no_handle, \
      "ファイルハンドルが不足しています", \
      "File handles are short") \
    X(outcome_no_directory, \
      "コピー先ディレクトリが存在しません", \
      "The destination directory does not exist") \
    X(outcome_disk_full, \
      "ディスクが一杯です", \
      "The disk is full") \
    X(outcome_other, \
      "その他のエラー", \
      "Other error") \
    X(outcome_bad_header, \
      "LZHファイルのヘッダ情報が異常です", \
      "The header information of the LZH file is abnormal") \
    X(outcome_bad_level, \
      "未対応のヘッダ形式です", \
      "Unsupported header format") \
    X(outcome_unknown, \
      "不明なエラーです", \
      "Unknown error") \
    /* error log */ \
    X(log_not_opened, \
      "エラー情報ログファイル(HAKOWAKE.ERR)がオープンできません\n", \
      "The error information log file (HAKOWAKE.ERR) cannot be opened\n") \
    X(log_header, \
      "---- Hakowake.EXE - Error infomation LOG ----\n", \
      "---- Hakowake.EXE - Error infomation LOG ----\n") \
    X(log_error, \
      "ERROR:%-12s（%s）\n", \
      "ERROR:%-12s(%s)\n") \
    X(outcome_line, \
      "%s\n", \
      "%s\n") \
    X(not_marked, \
      "%sはリードオンリー属性でマークされていません！\n", \
      "%s is not marked with the read-only attribute!\n") \
    X(mark_failed, \
      "\a\a\a未コピーファイルの属性が変更できませんでした！\n", \
      "\a\a\aThe attribute of the file that was not copied cannot be changed!\n") \
    /* --move */ \
    X(move_with_batch, \
      "--move は /B と同時に指定できません（バッチのコピーコマンドは /C で指定します）\n", \
      "--move cannot be used with /B (the batch script's copy command is given with /C)\n") \
    X(move_kept_read_only, \
      "コピー元がリードオンリーなので、コピー元を残しました", \
      "The source is read-only; it was copied and kept") \
    X(move_kept_unsynced, \
      "コピー先をディスクに書き込めないので、コピー元を残しました", \
      "The copy cannot be written through to the disk; the source was kept") \
    X(move_kept, \
      "コピー元が削除できないので、コピー元を残しました", \
      "The source cannot be removed; it was copied and kept") \
    /* --summary: processed, transferred, kept back, failed */ \
    X(summary_copy, \
      "集計: 処理 %lu  コピー %lu  同名でコピーせず %lu  失敗 %lu\n", \
      "Summary: %lu processed, %lu copied, %lu not copied (same name), %lu failed\n") \
    X(summary_batch, \
      "集計: 処理 %lu  バッチに出力 %lu  同名でコピーせず %lu  失敗 %lu\n", \
      "Summary: %lu processed, %lu written to the script, %lu not copied (same name), %lu failed\n") \
    /* --summary under --move: processed, moved, copied with the source kept, kept back, failed */ \
    X(summary_move, \
      "集計: 処理 %lu  移動 %lu  コピーして元を残した %lu  同名で移動せず %lu  失敗 %lu\n", \
      "Summary: %lu processed, %lu moved, %lu copied (source kept), %lu not moved (same name), %lu failed\n") \
    /* --summary: the partial downloads passed over, at the end of the line */ \
    X(summary_passed, \
      "  ダウンロード途中で飛ばした %lu", \
      ", %lu passed over (partial downloads)") \
    /* --progress: percentage, size done, size in all, rate, time left */ \
    X(progress_line, \
      "%3d%%  %s / %s  %s/秒  残り %s", \
      "%3d%%  %s of %s  %s/s  %s left") \
    /* --progress under --jobs: files gone through, files found, then progress_line */ \
    X(progress_files, \
      "%lu / %lu ファイル  %s", \
      "%lu of %lu files  %s") \
    /* --move: why a copied source stays */ \
    X(move_kept_replaced, \
      "コピー後にコピー先が置き換えられたので、コピー元を残しました", \
      "The destination was replaced after the copy; the source was kept") \
    X(move_kept_changed, \
      "コピー中にコピー元が変わったので、コピー元を残しました", \
      "The source changed while it was copied; it was kept") \
    X(move_kept_one_file, \
      "コピー先がコピー元そのものかもしれないので、コピー元を残しました", \
      "The destination may be the source itself, seen another way; the source was kept") \
    /* outcome 3 for a destination this run sorted a file into already */ \
    X(outcome_sorted_earlier, \
      "同名のファイルをこの実行で先に振り分けたので、コピーしませんでした", \
      "A file of that name was sorted earlier in this run; it was not copied") \
    /* --recursive: what the search of the tree passes over, by its path */ \
    X(tree_folder_unread, \
      "フォルダ %s が読めないので、飛ばしました\n", \
      "The folder %s cannot be read; it was passed over\n") \
    X(tree_name_unusable, \
      "%s は名前に使えない文字を含むか長すぎるので、飛ばしました\n", \
      "The name %s holds a character that names cannot carry, or is too long; it was passed over\n") \
    X(passed_folder_unread, \
      "フォルダが読めません", \
      "The folder cannot be read") \
    X(passed_name_unusable, \
      "名前が扱えません", \
      "The name cannot be taken") \
    /* a symbolic link among the sources, after the name column */ \
    X(link_left, \
      "シンボリックリンクなので、そのままにしました\n", \
      "is a symbolic link; it was left where it is\n") \
    X(link_dangling, \
      "行き先のないシンボリックリンクなので、飛ばしました\n", \
      "is a symbolic link that leads nowhere; it was passed over\n") \
    /* --summary: the symbolic links passed over, at the end of the line */ \
    X(summary_links, \
      "  リンクを飛ばした %lu", \
      ", %lu passed over (links)") \
    /* --journal and --undo */ \
    X(journal_with_batch, \
      "--journal は /B と同時に指定できません（バッチは何も転送しません）\n", \
      "--journal cannot be used with /B (the batch script transfers nothing)\n") \
    X(undo_alone, \
      "--undo にはファイル名も --journal も指定できません\n", \
      "--undo takes neither a file name nor --journal\n") \
    X(journal_not_written, \
      "ジャーナル(%s)に書き込めません\n", \
      "The journal (%s) cannot be written\n") \
    X(journal_missing, \
      "ジャーナル(%s)が読めません\n", \
      "The journal (%s) cannot be read\n") \
    X(journal_not_journal, \
      "%s はジャーナルではありません\n", \
      "%s is not a journal\n") \
    X(journal_no_backup, \
      "上書きされるファイルを控えに残せないので、コピーしませんでした", \
      "The file it would replace cannot be kept as a backup; it was not copied") \
    X(undo_back, \
      "<--- %s\n", \
      "<--- %s\n") \
    X(undo_removed, \
      "<--- (コピーを削除)\n", \
      "<--- (the copy removed)\n") \
    X(undo_restored, \
      "<--- (上書き前の内容)\n", \
      "<--- (its content before the overwrite)\n") \
    X(undo_kept_changed, \
      "実行後に変更されたか、なくなっているので、元に戻しませんでした", \
      "It changed or went after the run; it was not taken back") \
    X(undo_kept_taken, \
      "元の場所に同名のファイルがあるので、両方を残しました", \
      "A file of that name is at its old place; both were kept") \
    X(undo_kept_only_copy, \
      "コピー元がないか変更されているので、コピーを残しました", \
      "Its source is gone or changed; the copy was kept") \
    X(undo_kept_unclear, \
      "中断された転送の状態が判定できないので、残しました", \
      "The interrupted transfer cannot be judged; it was kept") \
    X(undo_failed, \
      "元に戻せませんでした", \
      "It could not be taken back") \
    X(undo_folder_refused, \
      "元の場所のフォルダに書き込めません（読み取り専用のディスクか、権限がありません）", \
      "Its old folder cannot be written (a read-only disk, or no right to write there)") \
    X(undo_gone, \
      "<--- (コピーはすでにありません)\n", \
      "<--- (the copy is gone already)\n") \
    X(undo_backup_left, \
      "上書き前の内容は %s に残っています\n", \
      "Its content before the overwrite stays in %s\n") \
    X(summary_undo, \
      "集計: 元に戻した %lu  残した %lu  失敗 %lu\n", \
      "Summary: %lu restored, %lu kept, %lu failed\n") \
    /* /L, when the user's own configuration was read */ \
    X(list_config, \
      "config_file  = [%s]\n", \
      "config_file  = [%s]\n") \
    /* /B: a name that no line of the script can carry */ \
    X(batch_refused, \
      "名前にバッチファイルで表せない改行文字があります", \
      "The name holds a line end that the batch script cannot carry") \
    /* --watch */ \
    X(watch_with_batch, \
      "--watch は /B、/L と同時に指定できません\n", \
      "--watch cannot be used with /B or /L\n") \
    X(watch_gone_end, \
      "監視しているフォルダ %s がなくなったので、監視を終わります\n", \
      "The watched folder %s is gone; the watch ends\n") \
    X(watch_gone_wait, \
      "監視しているフォルダ %s がなくなりました。戻るのを待ちます\n", \
      "The watched folder %s is gone; the watch waits for it to come back\n") \
    X(watch_back, \
      "監視しているフォルダ %s が戻ったので、監視を続けます\n", \
      "The watched folder %s is back; the watch goes on\n") \
    X(watch_gone_log, \
      "監視しているフォルダがなくなりました", \
      "The watched folder is gone") \
    X(watch_back_log, \
      "監視しているフォルダが戻りました", \
      "The watched folder is back") \
    X(watch_overflow, \
      "変更の通知があふれたので、フォルダを読み直します（上限は fs.inotify.max_queued_events）\n", \
      "Changes came faster than they could be reported; the folders are read again " \
      "(the limit is fs.inotify.max_queued_events)\n") \
    X(watch_limit, \
      "監視できるフォルダの上限に達したので、残りは数秒ごとに読み直します" \
      "（上限は fs.inotify.max_user_watches）\n", \
      "The limit of watched folders is reached; the rest are read again every few seconds " \
      "(the limit is fs.inotify.max_user_watches)\n") \
    X(already_sorted, \
      "仕分け済みです（仕分け先が同じ内容のファイルです）\n", \
      "Already sorted: the destination holds the same file\n") \
    X(journal_busy_wait, \
      "ジャーナル %s は他の実行が使っています。終わるのを待ちます\n", \
      "The journal %s is in use by another run; waiting until it ends\n") \
    X(journal_busy_undo, \
      "ジャーナル %s は動いている監視（--watch）か他の実行が使っています。先に監視を止めてください\n", \
      "The journal %s is held by a running watch (--watch) or another run; stop the watch first\n") \
    /* --archives */ \
    X(archives_unavailable, \
      "--archives は使えません（libarchive がないか、読み込めません）\n", \
      "--archives is not available (libarchive is missing or cannot be loaded)\n") \
    X(content_unavailable, \
      "--content は使えません（libmagic がないか、読み込めません）\n", \
      "--content is not available (libmagic is missing or cannot be loaded)\n") \
    X(dated_taken_unavailable, \
      "--dated-from=taken は使えません（exiv2 がないか、読み込めません）\n", \
      "--dated-from=taken is not available (exiv2 is missing or cannot be loaded)\n") \
    /* --dated: the names of the months (%B; %b is the first three letters of \
       the English name, and the Japanese name itself) */ \
    X(month_jan, "1月", "January") \
    X(month_feb, "2月", "February") \
    X(month_mar, "3月", "March") \
    X(month_apr, "4月", "April") \
    X(month_may, "5月", "May") \
    X(month_jun, "6月", "June") \
    X(month_jul, "7月", "July") \
    X(month_aug, "8月", "August") \
    X(month_sep, "9月", "September") \
    X(month_oct, "10月", "October") \
    X(month_nov, "11月", "November") \
    X(month_dec, "12月", "December") \
    X(outcome_archive_damaged, \
      "書庫が壊れているか、読めない形式です", \
      "The archive is damaged or of a form that cannot be read") \
    X(outcome_archive_encrypted, \
      "書庫のヘッダが暗号化されています", \
      "The headers of the archive are encrypted") \
    X(outcome_archive_wrong_format, \
      "書庫の形式がファイル名の拡張子と違います", \
      "The archive is not of the format its name gives") \
    X(outcome_archive_over_limit, \
      "書庫のヘッダが大きすぎます", \
      "The headers of the archive go past the limits") \
    X(outcome_archive_too_large, \
      "書庫が大きすぎるか、読むのに時間がかかりすぎます", \
      "The archive is too large or too slow to read within the limits") \
    X(outcome_archive_data_encrypted, \
      "書庫のデータが暗号化されていて、名前が読めません", \
      "The data of the archive is encrypted, and its names cannot be read without it") \
    X(outcome_archive_names_disagree, \
      "書庫の目録と各メンバーのヘッダで名前が違います", \
      "The names in the archive's directory and in its members' headers disagree") \
    X(volume_without_first, \
      "分割書庫の最初の巻 %s がありません\n", \
      "The first volume %s of this split archive is missing\n") \
    X(outcome_not_regular, \
      "通常のファイルではないので、読みませんでした", \
      "It is not an ordinary file now; it was not read") \
    /* --dry-run */ \
    X(dry_run_refused, \
      "--dry-run は /B、--watch、--journal、--undo と同時に指定できません\n", \
      "--dry-run cannot be used with /B, --watch, --journal or --undo\n") \
    X(dup_would_ask, \
      "[I]コピーしない  [N]新しい方をコピー  [O]上書きする ? （実行時はここで尋ねます。答えがなければ I）\n", \
      "[I]do not copy  [N]copy the newer one  [O]overwrite ? (the run would ask here; no answer is I)\n")
// clang-format on

enum class text_id {
#define HAKOWAKE_TEXT_ID(name, ja, en) name,
    HAKOWAKE_TEXTS(HAKOWAKE_TEXT_ID)
#undef HAKOWAKE_TEXT_ID
};

/// The language of the texts a run writes (`--lang`).
enum class text_lang : unsigned char { ja, en };
/// The bytes of the console output and the error log (`--encoding`).
enum class text_encoding : unsigned char { cp932, utf8 };

/// Makes the catalog's bytes ready. Called at start, before the run opens
/// any file: no later shortage of memory or handles can change the bytes of
/// a message (the ones that report such a shortage least of all).
void prepare_texts();

/// A catalog text in `lang`, as `enc` bytes, NUL-terminated.
const char* catalog_text(text_id id, text_lang lang, text_encoding enc);

/// The colour rule under the usage banner: cyan, 38 times the PC-98 code
/// 0x86 0xA2 (a box-drawing line that code page 932 itself lacks), reset. In
/// UTF-8 the line is U+2500; in English it is plain ASCII.
const char* usage_rule(text_lang lang, text_encoding enc);
