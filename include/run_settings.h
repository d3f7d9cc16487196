// Every option value and path of one run.
#pragma once

#include <cstddef>

#include "text/texts.h"

/// Room for a host path given whole (the configuration file of --config).
inline constexpr std::size_t ext_path_size = 4096;

/// Room for the FORMAT of --dated, which names a few levels of folders.
inline constexpr std::size_t dated_format_size = 256;

/// Which date names a file's folders under --dated.
enum class date_source {
    modified,  ///< the file's modification time, in local time
    taken,     ///< the time a photo was taken (Exif), else the modification time
};

/// The opt-in extensions, set only by long options (run/long_options.h).
/// Every field starts zero or empty, which is the DOS program's behaviour.
struct extension_settings {
    text_lang lang;                   ///< --lang: the language of every text
    text_encoding encoding;           ///< --encoding: the bytes of console output and the log
    char config_file[ext_path_size];  ///< --config: read this file instead; empty: beside the
                                      ///< program
    bool summary;                     ///< --summary: a closing line of counts, status 2 on failures
    bool progress;                    ///< --progress: a transient progress line for a long copy
    bool all_levels;                  ///< --all-levels: LZH header levels 2 and 3, names of level 1
    bool last_dot;                    ///< --last-dot: the extension is the text after the last dot
    bool recursive;                   ///< --recursive: the folders below the pattern's folder too
    bool move;                        ///< --move: a transferred file leaves its source folder
    bool mkdir;                       ///< --mkdir: the batch script creates its directories
    char journal_file[ext_path_size];  ///< --journal: record every transfer in this file
    char undo_file[ext_path_size];     ///< --undo: take back the transfers of this journal
    bool keep_both;                   ///< --keep-both: a copy beside an existing file, numbered
    bool watch;                       ///< --watch: after the pass, sort the files that arrive
    bool settle_given;                ///< --settle was given
    long settle_ms;                   ///< --settle: the quiet time of an arrived file, in ms
    bool watch_missing_wait;          ///< --watch-missing=wait: a watched folder that goes
                                      ///< is waited for; otherwise the watch ends, status 1
    int jobs;                         ///< --jobs: copies made at once; 0 or 1: one at a time
    bool archives;                    ///< --archives: ZIP, 7z, RAR, cab, ISO, tar by their members
    bool dry_run;                     ///< --dry-run: the run's lines, nothing on the disk changed
    /// --modern was given: today's defaults in one word. It sets the options
    /// above that it turns on and the fields below, each of which its
    /// subsystem reads; this field says that the word itself was given.
    bool modern;
    /// Partial downloads (*.part, *.crdownload, ...) are passed over by the
    /// pass as by the watch, and counted as passed over.
    bool pass_partial_downloads;
    /// Output for scripts: the host's own line ends (LF on POSIX), blanks
    /// where the DOS listing writes NUL, the archive note only on a terminal.
    bool script_output;
    /// The error log is opened, and its header written, only for its first line.
    bool log_when_needed;
    /// An archive whose members match no rule goes by its own name's rule
    /// where there is one, before other_path.
    bool archive_own_rule;
    /// The configuration lines read from here on follow the free grammar
    /// (comments, whole extensions, folders with blanks, ~/, messages that
    /// name the line).
    bool free_grammar;
    bool content;                     ///< --content: a name no rule names goes by what it is
    char dated[dated_format_size];     ///< --dated: the date folders below a rule's; empty: none
    date_source dated_from;           ///< --dated-from: the date a file's folders are named by
    /// --archive-limits: the confined archive reader's memory ceiling in MB
    /// and processor-time ceiling in seconds; 0: the defaults.
    unsigned archive_memory_mb;
    unsigned archive_seconds;

    // What a run over a real tree needs, derived once every option word is
    // read (check_long_options), never given by a word of its own.
    bool links_stay;          ///< a symbolic link among the sources is left where it is
    bool unreadable_goes_on;  ///< a source that cannot be read ends only its own file
};

/// The confined archive reader's ceilings when --archive-limits gives none.
inline constexpr unsigned default_archive_memory_mb = 256;
inline constexpr unsigned default_archive_seconds = 30;

/// Option values of a run; every field starts zero or empty. Text fields keep
/// a terminating NUL and a longer value is cut at the field's limit.
struct run_settings {
    char file_spec[160];     ///< wildcard path of the files to sort, at most 159 characters
    bool batch_mode;         ///< /B: write a batch script instead of copying
    char batch_name[64];     ///< /B<name>; empty means HAKOBE.BAT
    char copy_cmd[31];       ///< /C<cmd>; empty means COPY
    char dest_drive;         ///< /D: 0 or 'A'..'Z'
    char head_path[64];      ///< /H (60 characters) or the configuration (63)
    bool list_only;          ///< /L
    bool no_mark;            ///< /M
    bool no_archive_search;  ///< /N
    char other_path[64];     ///< /O (60 characters) or the configuration (63)
    bool quick_priority;     ///< /P
    char dup_policy;         ///< /S: 0 (ask), 'I', 'N' or 'O'
    bool show_members;       ///< /V
    extension_settings ext;  ///< the long options
};

/// Limits of the values given through /H and /O, and through the configuration.
inline constexpr int option_path_limit = 60;
inline constexpr int config_path_limit = 63;
