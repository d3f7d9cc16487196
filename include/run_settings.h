// Every option value and path of one run.
#pragma once

/// Option values of a run; every field starts zero or empty. Text fields keep
/// a terminating NUL and a longer value is cut at the field's limit.
struct run_settings {
    char file_spec[160];   ///< wildcard path of the files to sort, at most 159 characters
    bool batch_mode;       ///< /B: write a batch script instead of copying
    char batch_name[64];   ///< /B<name>; empty means HAKOBE.BAT
    char copy_cmd[31];     ///< /C<cmd>; empty means COPY
    char dest_drive;       ///< /D: 0 or 'A'..'Z'
    char head_path[64];    ///< /H (60 characters) or the configuration (63)
    bool list_only;        ///< /L
    bool no_mark;          ///< /M
    bool no_archive_search;///< /N
    char other_path[64];   ///< /O (60 characters) or the configuration (63)
    bool quick_priority;   ///< /P
    char dup_policy;       ///< /S: 0 (ask), 'I', 'N' or 'O'
    bool show_members;     ///< /V
};

/// Limits of the values given through /H and /O, and through the configuration.
inline constexpr int option_path_limit = 60;
inline constexpr int config_path_limit = 63;
