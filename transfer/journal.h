// The journal of transfers (--journal): an append-only text file, one record
// a line, that --undo reads back to take a run back.
//
//   hakowake-journal 1
//   run 1
//   dir 2 /home/me/out
//   begin 3 copy 70001 1577880000.123456789 /home/me/in/A.DOC /home/me/out/A.DOC
//   done 3
//   undone 3
//
// A record's number is unique in its journal; the backup of an overwrite is
// the file named by that number in the folder FILE.backup beside it. Paths
// are absolute, escaped: a backslash as "\\", every other byte below 0x21,
// 0x7F and every byte that is not part of well-formed UTF-8 as "\xHH". A
// line without its line end (a write the crash of a run cut short) and any
// line that does not parse are passed over: the transfer they would end
// reads as not done.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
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

/// One transfer, or one directory a run made, as read back.
struct journal_record {
    long serial = 0;
    bool is_dir = false;
    transfer_kind kind = transfer_kind::copy;
    journal_facts facts;  ///< of the source, before the transfer
    std::string src, dst;  ///< dst alone for a directory
    transfer_end end = transfer_end::open;
    bool undone = false;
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
    /// The record before a transfer, through to the disk. False when it
    /// could not be stored: the transfer must not go ahead.
    bool begin(long serial, transfer_kind kind, std::string_view src, std::string_view dst,
               const journal_facts& facts);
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

  private:
    bool put(const std::string& line, bool through);

    dos_services& sys_;
    std::mutex lock_;
    std::string path_, absolute_;
    file_identity self_;  ///< the journal's file, as opened
    bool self_known_ = false;
    dos_handle h_ = no_handle;
    long next_ = 1;
    std::string lead_;  ///< written before the next line: what mends a cut end
};
