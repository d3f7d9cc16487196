// The journal of transfers (--journal): an append-only text file, one record
// a line, that --undo reads back to take a run back.
//
//   hakowake-journal 1
//   run 1
//   dir 2 /home/me/out
//   begin 3 copy 70001 1577880000.123456789 /home/me/in/A.DOC /home/me/out/A.DOC
//   done 3
//   plan 4 copy 120 1577880000.000000000 /home/me/in/B.DOC /home/me/out/B.DOC
//   made 4
//   done 4
//   undone 3
//
// A "begin" record is written and flushed right before its transfer, after
// the exclusive create of a copy. The "plan" records of a window of files
// the pass is about to transfer are written together and flushed once, by
// the journal's own thread while the pass works on the files before them,
// and before the first of them begins. A planned copy may not have been
// created yet, so its "made" line follows the create (written, not flushed:
// a crash of the program leaves it, and a partial copy without it is never
// taken for the run's own). The ends ("done" and the like) are written and
// flushed with the next window, or at the close; one that is missing is
// judged by the files.
//
// A record's number is unique in its journal; the backup of an overwrite is
// the file named by that number in the folder FILE.backup beside it. Paths
// are absolute, escaped: a backslash as "\\", every other byte below 0x21,
// 0x7F and every byte that is not part of well-formed UTF-8 as "\xHH". A
// line without its line end (a write the crash of a run cut short) and any
// line that does not parse are passed over: the transfer they would end
// reads as not done.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/dos_services.h"

/// What one transfer does to its two paths.
enum class transfer_kind {
    copy,       ///< a copy into a new file
    overwrite,  ///< a copy over an existing file, which the backup keeps
    rename,     ///< a move by a rename that never replaces
    move_copy,  ///< a move by a copy into a new file, then the source removed
    move_over,  ///< a move by a copy over an existing file (kept in the backup)
};

/// How a begun transfer ended, as the journal says.
enum class transfer_end {
    open,    ///< no end was recorded: the run stopped during it
    done,    ///< as its kind says
    failed,  ///< nothing of it remains (the copy engine removed its part)
    kept,    ///< a move whose source stayed: it ended as a copy
};

/// The size and modification time of a file; size -1 when unknown.
struct journal_facts {
    std::int64_t size = -1;
    std::int64_t sec = 0;
    std::int64_t nsec = 0;
    bool operator==(const journal_facts&) const = default;
};

/// Whether a file with the facts `now` is as the journal recorded it: the
/// same size, and the same time or that time as a file system with a coarser
/// clock keeps it (FAT in steps of 2 s, exFAT of 10 ms, others of a second
/// or a microsecond): the recorded time cut or rounded up to a whole step.
bool kept_as_recorded(const journal_facts& now, const journal_facts& recorded);

/// One transfer, or one directory a run made, as read back.
struct journal_record {
    long serial = 0;
    bool is_dir = false;
    transfer_kind kind = transfer_kind::copy;
    journal_facts facts;   ///< of the source, before the transfer
    std::string src, dst;  ///< dst alone for a directory
    transfer_end end = transfer_end::open;
    bool undone = false;
    bool planned = false;  ///< a "plan" record: written before its copy's create
    bool made = false;     ///< a planned copy's create happened ("made")
};

inline constexpr std::string_view journal_format_line = "hakowake-journal 1";

std::string journal_escape(std::string_view path);
/// False when `text` is no escaped path.
bool journal_unescape(std::string_view text, std::string& path);

enum class journal_status {
    ok,
    missing,
    not_journal,
    busy,  ///< another run holds the journal's lock
};

/// Reads a whole journal: its records in the order written, and the highest
/// number a line of it carries.
journal_status read_journal(dos_services& sys, std::string_view path,
                            std::vector<journal_record>& records, long* last_serial = nullptr);

/// The journal of the running program: opened once, appended to by every
/// transfer, from any thread.
class run_journal {
  public:
    explicit run_journal(dos_services& sys) : sys_(sys) {}
    run_journal(const run_journal&) = delete;
    run_journal& operator=(const run_journal&) = delete;
    ~run_journal() { close(); }

    /// Opens `path` for appending: a missing file is created, an existing one
    /// must be a journal. The journal stays locked while it is open, so that
    /// no other run appends to it meanwhile: a lock that another run holds
    /// is waited for with `wait`, and otherwise the open is refused (busy).
    /// The numbers go on from what the journal holds once it is locked.
    /// With `new_run` (a run, not an undo) the run's first line is written
    /// at once: the format line first in a new journal.
    journal_status open(std::string_view path, bool new_run, bool wait = false);
    bool active() const { return h_ != no_handle; }
    void close();

    /// A number for the next record (the backup of an overwrite is named by
    /// it before its record is written).
    long reserve();
    /// The record before a transfer, through to the disk, with every line
    /// that waits. False when it could not be stored: the transfer must not
    /// go ahead.
    bool begin(long serial, transfer_kind kind, std::string_view src, std::string_view dst,
               const journal_facts& facts);
    /// A transfer of the window the pass is about to make, from `src` to
    /// `dst` as the engine names them (`abs_src`, `abs_dst` in the record):
    /// its record waits for flush_plans. Returns its number.
    long plan(transfer_kind kind, std::string_view src, std::string_view dst,
              std::string_view abs_src, std::string_view abs_dst, const journal_facts& facts);
    /// Writes the plans since the last flush, and has them flushed to the
    /// disk by the journal's own thread while the run goes on. They can be
    /// taken once the flush is over (take_plan waits for it); when it fails
    /// they are given up (ended as failed), and their transfers are recorded
    /// one by one. False when the plans could not be written.
    bool flush_plans();
    /// The number of a plan for exactly this transfer (the paths as the
    /// engine names them), taken once, as soon as it is on the disk; 0 when
    /// there is none.
    long take_plan(transfer_kind kind, std::string_view src, std::string_view dst);
    /// The plans of `src` that no transfer took end as failed.
    void retire(std::string_view src);
    /// A planned copy's create happened: written at once, not flushed, by a
    /// write of its own that the journal's append-only handle puts at its end
    /// whole, beside the other threads' lines. False when it could not be
    /// written.
    bool made(long serial);
    /// A transfer's end: it waits for the next flush.
    void end(long serial, transfer_end how);
    void made_dir(std::string_view dir);
    /// --undo: the record is taken back, or had nothing to take back.
    void undone(long serial);
    /// Where the backup of record `serial` goes, and its folder.
    std::string backup_path(long serial) const;
    std::string backup_dir() const { return path_ + ".backup"; }
    /// The journal's absolute path (empty when the host could not form it).
    const std::string& absolute() const { return absolute_; }
    /// True when `id` is the journal's own file, under any name.
    bool is_self(const file_identity& id) const {
        return self_known_ && same_file_number(id, self_);
    }
    /// False when a file of that number (as a search found it) cannot be the
    /// journal's own.
    bool may_be_self(std::uint64_t number) const { return !self_known_ || self_.number == number; }
    /// True when the folder `dir` (as the search names it; "." for the
    /// current one) is the backups' folder. Each folder is asked of the host
    /// once while the backups' folder stays as it was asked: until the run
    /// makes it (backups_folder_made).
    bool holds_backups(std::string_view dir);
    void backups_folder_made();

  private:
    struct planned_transfer {
        long serial;
        transfer_kind kind;
        std::string dst;
        bool on_disk;
        unsigned long batch;  ///< the write that holds it; 0 before it is written
    };

    bool put(const std::string& line, bool through);
    bool put_locked(const std::string& line, bool through);
    void retire_locked(std::vector<planned_transfer>& plans, bool all);
    void flush_in_background();

    dos_services& sys_;
    std::mutex lock_;
    /// holds_backups: what each folder was found to be, and the backups'
    /// folder's identity (none when it was not there), both asked once.
    std::mutex folders_lock_;
    std::unordered_map<std::string, bool> backup_folders_;
    file_identity backups_;
    bool backups_asked_ = false, backups_there_ = false;
    std::string path_, absolute_;
    file_identity self_;  ///< the journal's file, as opened
    bool self_known_ = false;
    dos_handle h_ = no_handle;
    long next_ = 1;
    std::string lead_;     ///< written before the next line: what mends a cut end
    std::string waiting_;  ///< lines written with the next one (ends)
    std::string planned_;  ///< plan lines, written only by flush_plans
    /// A write or flush failed: the journal takes no transfer's record any
    /// more (a full disk, a failing device), so no transfer goes ahead.
    std::atomic<bool> broken_{false};
    bool name_due_ = false;  ///< a new journal's name is not on the disk yet
    /// The background flush of the plans: the last batch of plans written,
    /// the last one on the disk, and whether a flush is asked for.
    unsigned long written_batch_ = 0, synced_batch_ = 0;
    bool flush_asked_ = false, stopping_ = false;
    std::condition_variable flush_wanted_, flush_done_;
    std::thread flusher_;
    /// The plans no transfer has taken yet, by source path.
    std::unordered_map<std::string, std::vector<planned_transfer>> plans_;
};
