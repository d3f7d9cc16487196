// The run-wide state, owned by the run driver and passed by reference.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/dos_services.h"
#include "run_settings.h"
#include "sort_table.h"
#include "text/console.h"
#include "text/texts.h"

/// Size of the fields that hold host paths (work_path, dest_path): they are
/// sized for the host, and a path that would not fit is refused, never cut.
inline constexpr std::size_t host_path_size = 4096;
/// Size of the field that holds a found name.
inline constexpr std::size_t host_name_size = 256;

inline constexpr std::size_t copy_block_count = 10;
inline constexpr std::size_t copy_block_size = 30000;

/// How a stage lets the run continue: go on, or end it with status 0 or 1.
enum class run_end { go_on, end_ok, end_fail };

/// What the pass has done with the files it found (the closing line of
/// --summary). Every file handed to process_file is processed; one that did
/// not fail and was not kept back by the same-name decision was transferred.
struct pass_counts {
    unsigned long processed;
    unsigned long not_copied;  ///< outcome 3: kept back by the same-name decision
    unsigned long failed;      ///< any other outcome, or an archive that cannot be opened
    unsigned long source_kept;  ///< --move: copied, but its source stays (report_kept)
    unsigned long passed_over;  ///< partial downloads the pass went by, never processed
    unsigned long links;        ///< symbolic links passed over (not processed)
};

/// The destinations this run has created or replaced, by file identity (so
/// that two spellings of one path are one file) and by their folded paths
/// (destination_key: a file system that gives one file another number under
/// another spelling, or after the host forgets it, still names it so): none
/// of them is replaced again in the same run, whatever the same-name
/// decision says.
class sorted_destinations {
  public:
    /// A destination written: its identity (nullptr when it could not be
    /// asked) and its key.
    void add(const file_identity* id, std::uint64_t key) {
        if (id != nullptr) ids_.insert({id->volume, id->number});
        keys_.insert(key);
    }
    /// True when the file `id` (nullptr: not known) or the path's `key` is
    /// one of them.
    bool holds(const file_identity* id, std::uint64_t key) const {
        return (id != nullptr && ids_.count({id->volume, id->number}) != 0) ||
               keys_.count(key) != 0;
    }

    /// The current folder's absolute form, for destination_key.
    std::string here;

  private:
    std::set<std::pair<std::uint64_t, std::uint64_t>> ids_;
    std::set<std::uint64_t> keys_;  ///< key_digest of destination_key
};

class content_ahead;
class copy_ahead;
class pass_progress;
class run_journal;

/// What a copy the pass makes itself may ask of the copies that workers made
/// ahead of it (--jobs): the room the later files' copies take on the disk.
class later_copies {
  public:
    /// Removes the copies made ahead for the files after the current one
    /// (they are made again at their turn), so that the disk stands as in
    /// the serial run. False when none was on the disk, or none can go now.
    virtual bool give_room() = 0;

  protected:
    ~later_copies() = default;
};

/// Everything that lives for the whole run.
struct run_state {
    explicit run_state(dos_services& s) : sys(s), error_log(s), batch_script(s) {}
    run_state(const run_state&) = delete;
    run_state& operator=(const run_state&) = delete;

    dos_services& sys;
    run_settings settings{};
    char program_path[host_path_size]{};  ///< the program's own path, as the host reports it
    sort_table table{};
    char work_path[host_path_size]{};  ///< directory part of file_spec, then cur_name
    std::size_t name_pos = 0;          ///< where cur_name starts in work_path
    char cur_name[host_name_size]{};   ///< bare name of the current file
    char dest_path[host_path_size]{};  ///< destination of the current file
    std::array<char*, copy_block_count> copy_buffers{};  ///< ten blocks of copy_block_size
    text_file error_log;
    text_file batch_script;
    std::set<std::string> batch_dirs;  ///< --mkdir: the directory lines the script holds
    pass_counts counts{};
    sorted_destinations sorted;  ///< every destination written so far
    /// The folders this run has written into, each once rid of what ended
    /// runs left there (dos_services::remove_leftovers).
    std::set<std::string> tidied_folders;
    /// --journal: the open journal that records every transfer; none without
    /// it. A worker's run state shares the pass's, whose plans its copies take.
    run_journal* journal = nullptr;
    /// A worker's run state (--jobs): it writes nothing to the console.
    bool worker = false;
    /// The user's own configuration when it was the file read; empty when
    /// the run read the file beside the program or the one --config names.
    std::string user_config;
    /// --keep-both: the arrow line waits for the name the copy is written
    /// under (report/report.h, show_arrow_if_due).
    bool arrow_due = false;
    /// --modern: the error log is opened at its first line (report/report.h).
    bool log_deferred = false;
    bool log_open_tried = false;
    /// This run's error log and batch script, which the search passes over.
    std::vector<file_identity> own_files;
    /// --archives: what the scan of each deciding volume of a split set gave,
    /// by its path, for the later volumes met after it has left (--move).
    std::map<std::string, int> volume_slots;
    copy_ahead* ahead = nullptr;  ///< --jobs: the copies that workers make ahead of the pass
    /// --content: the looks at files' contents made ahead of the pass.
    content_ahead* looks = nullptr;
    /// The current file's entry as the pass found it at its turn (passes_link),
    /// never what a link leads to; nothing when the host does not tell.
    std::optional<file_identity> entry_seen;
    /// --jobs: the same, as a copy of the pass meets them when the disk is full.
    later_copies* later = nullptr;
    /// --jobs with --progress on a terminal: the pass's one meter, which
    /// every copy of the pass feeds (a worker's run state points to it too).
    pass_progress* pass_meter = nullptr;
};
