// The DOS file and console services, as one interface over the host.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

/// Search attributes and file attributes, with the DOS bit values.
namespace dos_attr {
inline constexpr std::uint8_t read_only = 0x01;
inline constexpr std::uint8_t directory = 0x10;
inline constexpr std::uint8_t archive = 0x20;
/// A search bit of the host, not of DOS: symbolic links are found as
/// themselves, whatever they lead to (a file, a folder, nothing).
inline constexpr std::uint8_t links = 0x40;
}  // namespace dos_attr

/// What the entry at a path is, as a symbolic link.
enum class link_kind {
    none,      ///< not a link (or nothing there)
    to_file,   ///< a link that leads to a regular file
    to_other,  ///< a link that leads to a folder or anything else
    dangling,  ///< a link that leads nowhere (or into a loop)
};

/// Why an open or create failed, in the classes DOS tells apart.
enum class dos_error {
    none = 0,
    file_exists = 80,
    access_denied = 5,
    path_not_found = 3,
    too_many_open = 4,
    other = 1,
    /// The name is there, but not as an ordinary file (a FIFO, a device, a
    /// directory): nothing is read from it.
    not_regular = 13,
};

/// A file's time stamp: the DOS date and time words, and the host's full
/// modification time so that a copied stamp is exact.
struct file_stamp {
    std::uint16_t date = 0;
    std::uint16_t time = 0;
    std::int64_t host_sec = 0;
    std::int64_t host_nsec = 0;
};

/// What tells one file from another, and one state of a file from a later
/// one: the host's volume and file number, the length, the modification time
/// and, where the host keeps one, the change time (of the data or of the
/// entry's attributes, which every write, truncation or new stamp moves on).
/// Two views of one folder (a bind mount, a share of a local folder) show one
/// file under two volumes; only a write seen through the other view tells
/// them apart (its change time moves).
struct file_identity {
    std::uint64_t volume = 0;
    std::uint64_t number = 0;
    std::int64_t length = 0;
    std::int64_t modified_sec = 0;
    std::int64_t modified_nsec = 0;
    bool has_change_time = false;
    std::int64_t changed_sec = 0;
    std::int64_t changed_nsec = 0;
};

/// True when both name one file of one volume (its contents and times aside).
inline bool same_file_number(const file_identity& a, const file_identity& b) {
    return a.volume == b.volume && a.number == b.number;
}

/// True when both are one file in one state: the same file, length,
/// modification time and, where both have one, change time.
inline bool same_file_state(const file_identity& a, const file_identity& b) {
    return same_file_number(a, b) && a.length == b.length && a.modified_sec == b.modified_sec &&
           a.modified_nsec == b.modified_nsec && a.has_change_time == b.has_change_time &&
           (!a.has_change_time ||
            (a.changed_sec == b.changed_sec && a.changed_nsec == b.changed_nsec));
}

/// State of one wildcard search: a sorted snapshot taken at find-first.
struct dos_find {
    std::vector<std::string> names;
    /// Each name's file number as the search saw it, where the host's search
    /// tells it (beside `names`, one for one); empty where it does not.
    std::vector<std::uint64_t> numbers;
    std::size_t next = 0;

    /// The file number of the name at `index`, or nullptr when not known.
    const std::uint64_t* number_at(std::size_t index) const {
        return index < numbers.size() && numbers.size() == names.size() ? &numbers[index] : nullptr;
    }
};

enum class console_stream { out, err };

using dos_handle = int;
inline constexpr dos_handle no_handle = -1;

/// What a path names now, links followed as an open follows them.
enum class entry_kind {
    none,            ///< nothing (or a folder on the way is missing, or is a file)
    file,            ///< an ordinary file that may be written
    read_only_file,  ///< an ordinary file without write permission
    folder,
    other,  ///< a device, socket, pipe, or an entry that cannot be looked at
};

/// What one copy inside the host's kernel did.
enum class kernel_copy_status {
    copied,     ///< `bytes` moved, 0 at the source's end; both positions advanced
    refused,    ///< the host cannot copy these files so; nothing moved
    disk_full,  ///< the destination takes no more (no space, file size limit, quota)
    failed,     ///< any other failure; nothing moved
};

struct kernel_copy_result {
    kernel_copy_status status = kernel_copy_status::refused;
    std::int64_t bytes = 0;
};

/// What one wait for changes in the watched folders brought (--watch).
struct watch_changes {
    std::vector<std::string> files;    ///< files written and closed, or moved in
    std::vector<std::string> folders;  ///< folders made or moved in
    /// Watched folders that no longer are (removed, renamed away, their file
    /// system unmounted), as given to watch_folder; the folders below each of
    /// them are watched no more either.
    std::vector<std::string> gone;
    /// Changes were lost (the host's queue overflowed, or the host cannot
    /// watch): any file of any watched folder may have changed.
    bool rescan = false;
    /// The host's queue of changes overflowed (one cause of `rescan`).
    bool overflowed = false;
};

/// What watch_folder did.
enum class watch_added {
    watched,  ///< changes in the folder are reported
    limit,    ///< past the host's limit of watches: rescans look at it
    failed,   ///< the folder cannot be watched (gone, not a folder): rescans
};

/// What lock_file found.
enum class file_lock {
    taken,        ///< the handle holds the lock now
    held,         ///< another handle, most likely of another process, holds it
    unsupported,  ///< the host or its file system keeps no such locks
};

/// The largest copy the engine asks of the kernel in one call; the host
/// moves as much of it as it takes.
inline constexpr std::int64_t kernel_copy_all = INT64_MAX;

/// The services the program asks of its host. Paths are the program's own
/// text; an implementation maps them onto the host (separators, attributes).
/// Every call can fail and says so; none throws.
class dos_services {
  public:
    virtual ~dos_services() = default;

    /// Takes a sorted snapshot of the entries matching `spec` (wildcards in its
    /// last component) and returns the first bare name in `name`. `attr` with
    /// the directory bit finds directories too. False when nothing matches.
    virtual bool find_first(std::string_view spec, std::uint8_t attr, dos_find& f,
                            std::string& name) = 0;
    /// What the entry at `path` itself is: a symbolic link, and where it
    /// leads; link_kind::none for anything else and on a host without links.
    /// With `entry`, the identity of the entry itself (never of what a link
    /// leads to) goes there, or nothing when the host does not tell it.
    virtual link_kind link_at(std::string_view path, std::optional<file_identity>* entry) = 0;
    /// The next name of the snapshot; false at its end.
    virtual bool find_next(dos_find& f, std::string& name) = 0;
    /// The folders directly inside `dir` that a search of the whole tree
    /// enters, sorted by byte value: never one whose name begins with '.', one
    /// reached through a symbolic link, or one the search would not find.
    /// `dir` is the text that goes before a name: empty for the current
    /// folder, otherwise ending in a separator or a drive's ':'. False when it
    /// cannot be read.
    virtual bool sub_folders(std::string_view dir, std::vector<std::string>& names) = 0;

    /// What a search of the whole tree passes over in the folder of `spec`
    /// (wildcards in its last component), by bare name: the entries whose
    /// names the program's paths cannot carry (holding '\\' or ':'), files
    /// among them only when they match. A name that begins with '.' is
    /// hidden, never passed over. False when the folder cannot be listed or
    /// entered.
    virtual bool passed_over(std::string_view spec, std::vector<std::string>& names) = 0;

    /// Exclusive create for writing: never replaces an existing entry.
    virtual dos_error create_new(std::string_view path, dos_handle& h) = 0;
    /// Creates, or truncates, a file for writing (the batch script).
    virtual dos_error create_truncate(std::string_view path, dos_handle& h) = 0;
    /// Opens for appending, creating the file when needed (the error log).
    virtual dos_error open_append(std::string_view path, dos_handle& h) = 0;
    /// Opens an ordinary file for reading (a source, an archive, a journal).
    /// The open never waits (a FIFO or a device put in the file's place opens
    /// at once) and what it opened is checked: anything but an ordinary file
    /// is closed again, not_regular.
    virtual dos_error open_read(std::string_view path, dos_handle& h) = 0;
    /// Opens a file for reading as a stream of text that the user named (the
    /// configuration): a pipe or a terminal is read as it comes.
    virtual dos_error open_read_stream(std::string_view path, dos_handle& h) {
        return open_read(path, h);
    }
    /// Opens an existing file for writing, without truncating or creating it.
    virtual dos_error open_write_existing(std::string_view path, dos_handle& h) = 0;
    /// The same, for writing into the file in place: never through a
    /// symbolic link (access_denied), and only an ordinary file
    /// (not_regular).
    virtual dos_error open_write_in_place(std::string_view path, dos_handle& h) = 0;
    /// Opens an existing file for writing and truncates it, without creating
    /// it; never through a symbolic link (access_denied).
    virtual dos_error open_write_truncate(std::string_view path, dos_handle& h) = 0;
    /// Creates a new, empty, writable temporary file in the directory of
    /// `beside`, hidden from the search, with the permissions of `beside` when
    /// that file exists; its path goes to `tmp_path`. Its name is random:
    /// nobody can know it, or have looked it up, before it is made.
    virtual dos_error create_temp(std::string_view beside, std::string& tmp_path,
                                  dos_handle& h) = 0;
    /// The same file, left closed: an entry made only to be looked for
    /// through another view of its folder, and removed with delete_file.
    /// Where the host can make a file without opening it, it is never open, so
    /// that a file system that sees a removal of an open file (FUSE hides it,
    /// and sshfs keeps it hidden) sees none.
    virtual dos_error make_probe(std::string_view beside, std::string& probe_path) {
        dos_handle h = no_handle;
        dos_error e = create_temp(beside, probe_path, h);
        if (e == dos_error::none) close(h);
        return e;
    }

    /// A new file meant for the name `path`, written without it: the name is
    /// given by name_new once the file is whole, and a file closed without
    /// its name is gone. The name is asked about first, and the failures are
    /// the exclusive create's (an entry of that name: file_exists, or
    /// access_denied for a directory or a read-only file; path_not_found for
    /// a missing folder). Where the host has unnamed files the file has no
    /// name at all; elsewhere it has a private temporary name in the folder
    /// of `path`, hidden from the search, which remove_leftovers takes away
    /// when a run ends before it is named.
    virtual dos_error create_unnamed(std::string_view path, dos_handle& h) = 0;
    /// The same for a file that will replace the existing file `path`
    /// (name_over): the name is not asked about, and the file has the
    /// permissions of `path`. Failures as create_temp's.
    virtual dos_error create_replacement(std::string_view path, dos_handle& h) = 0;
    /// Closes the written file `h` of create_unnamed and gives it the name
    /// `path`, never replacing an entry. none: named; file_exists or
    /// access_denied: an entry of that name came meanwhile (classed as
    /// create_unnamed classes it); other: the close reported that the file
    /// may not be stored whole, or the host refused the name. On a failure
    /// the file is gone.
    virtual dos_error name_new(dos_handle h, std::string_view path) = 0;
    /// Closes the written file `h` of create_replacement and renames it over
    /// `path` in one step. False when the close or the rename failed (a
    /// read-only `path` is refused): the file is gone, `path` as it was.
    virtual bool name_over(dos_handle h, std::string_view path) = 0;
    /// Removes from the folder `dir` (the text before a name, as sub_folders
    /// takes it) the private temporaries that ended runs of the program left
    /// there; those of a run still going stay.
    virtual void remove_leftovers(std::string_view dir) = 0;

    /// Bytes read, 0 at end of file, -1 on failure.
    virtual long read(dos_handle h, void* buf, std::size_t n) = 0;
    /// Bytes stored, -1 on failure.
    virtual long write(dos_handle h, const void* buf, std::size_t n) = 0;
    /// Moves the file position; whence is SEEK_SET or SEEK_CUR. False on failure.
    virtual bool seek(dos_handle h, std::int64_t offset, int whence) = 0;
    /// Copies up to `most` bytes from the position of `from` to the position of
    /// `to` inside the host, without passing them through the program.
    /// Hosts without such a copy refuse every call.
    virtual kernel_copy_result kernel_copy(dos_handle from, dos_handle to, std::int64_t most) = 0;
    /// Closes a handle; what the host says about it is not looked at. A file
    /// of create_unnamed or create_replacement closed so is gone.
    virtual void close(dos_handle h) = 0;
    /// Closes a handle that was written; false when the host reports that the
    /// file may not be stored whole (a delayed write error, a quota).
    virtual bool close_written(dos_handle h) = 0;
    /// File length by handle, -1 on failure.
    virtual std::int64_t file_length(dos_handle h) = 0;
    /// The identity of an open file, by its handle; false on failure.
    virtual bool identify(dos_handle h, file_identity& id) = 0;
    /// The identity of the file a path names now, links followed as an open
    /// follows them; false when nothing is there or it cannot be asked.
    virtual bool identify_path(std::string_view path, file_identity& id) = 0;
    /// Writes an open file's data through to the disk, by its handle (before
    /// its close); false when the host reports a failure.
    virtual bool sync_handle(dos_handle h) = 0;
    /// Cuts, or extends, an open file to `length` bytes; false on failure.
    virtual bool set_length(dos_handle h, std::int64_t length) = 0;
    /// Writes a directory's entries through to the disk (a folder just made,
    /// and the folder that holds it); false when the host reports a failure.
    virtual bool sync_folder(std::string_view dir) = 0;

    virtual bool get_stamp(dos_handle h, file_stamp& s) = 0;
    virtual bool set_stamp(dos_handle h, const file_stamp& s) = 0;
    /// Gives the written file `to` what a rename would have kept of the open
    /// file `from`: its permission bits, its owner and group where the process
    /// may set them, its extended attributes and access lists where the
    /// destination holds them. What the destination cannot hold, or the
    /// process may not set, is left out, as mv leaves it out. False when
    /// anything was left out.
    virtual bool copy_metadata(dos_handle from, dos_handle to) = 0;

    /// Replaces all attributes: `attr` 0x21 makes the file read-only. Never
    /// through a symbolic link: false for a link, whose file stays as it is.
    virtual bool set_attributes(std::string_view path, std::uint8_t attr) = 0;
    virtual bool make_dir(std::string_view path) = 0;
    virtual bool delete_file(std::string_view path) = 0;
    /// Renames a finished temporary file over its destination in one step.
    virtual bool rename_over(std::string_view from, std::string_view to) = 0;
    /// True when both paths name the same existing file.
    virtual bool same_file(std::string_view a, std::string_view b) = 0;

    /// Gives the ordinary file `from` the name `to` in one step, never
    /// replacing an entry of that name (--move). none: renamed; file_exists:
    /// `to` exists; path_not_found: a directory of `to`, or `from`, is
    /// missing; access_denied: `from` is read-only, which the layer keeps as
    /// it refuses to delete it; other: the host refuses (another file
    /// system, a symbolic link, a host that cannot rename without replacing).
    virtual dos_error rename_new(std::string_view from, std::string_view to) = 0;
    /// Gives the entry `path` a private, random name in its own folder, never
    /// replacing an entry; that path goes to `aside`. The classes of
    /// remove_file: access_denied for a read-only file (kept, as DOS keeps
    /// it), path_not_found when it is not there, other when the host refuses.
    virtual dos_error rename_aside(std::string_view path, std::string& aside) = 0;
    /// Gives a file put aside its name `path` back, never replacing an entry
    /// of that name (file_exists). Where the host has no rename that never
    /// replaces, a rename once the name is found free.
    virtual dos_error restore_aside(std::string_view aside, std::string_view path) = 0;
    /// Writes a closed file's data and its directory entry through to the
    /// disk; false when the host reports a failure.
    virtual bool sync_file(std::string_view path) = 0;
    /// Deletes a file and says why it cannot: access_denied when it is
    /// read-only (refused as DOS refuses it), path_not_found when it is not
    /// there, other when the host refuses.
    virtual dos_error remove_file(std::string_view path) = 0;

    /// While set, a path that an interruption of the program removes before it
    /// ends (a half-written copy). Empty clears it.
    virtual void guard_partial(std::string_view path) = 0;

    /// One key read and echoed; -1 when there is no key (end of input).
    virtual int read_key() = 0;
    /// Writes output bytes (code page 932, line ends already CR LF) at once.
    virtual void console_write(console_stream s, std::string_view bytes) = 0;
    /// From now on the output bytes are UTF-8 (on) or code page 932 (off, the
    /// start): UTF-8 reaches the console as it is, never converted for display.
    virtual void set_output_utf8(bool on) = 0;
    /// From now on each line end of the output (console, error log, batch
    /// script) is the host's own: LF on POSIX, CR LF on Windows. Off (the
    /// start): CR LF everywhere, as the DOS program wrote.
    virtual void set_host_line_ends(bool on) = 0;
    /// The line end the output is written with now: "\r\n" or "\n".
    virtual const char* line_end() = 0;
    /// True when the stream is a terminal or console that a person watches.
    virtual bool is_terminal(console_stream s) = 0;
    /// Milliseconds of a clock that only moves forward (the progress meter's).
    virtual std::int64_t clock_ms() = 0;

    /// True when a command-line argument that begins with '/' is a host path
    /// rather than an option word (hosts whose paths begin with '/').
    virtual bool is_host_absolute_path(std::string_view arg) = 0;
    /// The separator inserted where the program joins path components: '/' on
    /// POSIX hosts, '\\' on Windows. Both are read as separators everywhere.
    virtual char path_separator() = 0;
    /// A path as one word of a batch line for the host's command interpreter:
    /// unchanged when the interpreter reads it as it stands, quoted otherwise.
    /// Empty when no word carries it through the way the script is run (a
    /// carriage return, which the POSIX recipe `tr -d '\r'` deletes).
    virtual std::string batch_word(std::string_view path) = 0;
    /// The batch line (without its line end) that creates the directory
    /// `dir` with its parents and leaves an existing one alone (--mkdir).
    virtual std::string batch_make_dir(std::string_view dir) = 0;
    /// The program's own path as the host reports it.
    virtual std::string program_path(const char* argv0) = 0;
    /// Allocates one copy buffer; nullptr when memory is short.
    virtual char* allocate_buffer(std::size_t n) = 0;
    virtual void release_buffer(char* p) = 0;

    /// `path` as an absolute host path, for a record that outlives the current
    /// folder (the journal); empty when the host cannot form it.
    virtual std::string absolute_path(std::string_view path) = 0;
    /// Removes an empty directory; false when it is not there, not empty, or
    /// the host refuses.
    virtual bool remove_dir(std::string_view path) = 0;
    /// The locale that names the language of messages: the first of LC_ALL,
    /// LC_MESSAGES and LANG that is set and not empty ("ja_JP.UTF-8"); on
    /// Windows, when none of them is set, the user's language ("ja-JP").
    /// Empty when nothing names one.
    virtual std::string message_locale() = 0;
    /// The codeset of the locale for character types ("UTF-8", "SHIFT_JIS"),
    /// as the installed locale reports it; where the locale that LC_ALL,
    /// LC_CTYPE or LANG names is not installed, the suffix of that name
    /// after its '.'. On Windows the ANSI code page ("CP932"). Empty when
    /// neither says.
    virtual std::string locale_codeset() = 0;
    /// Where the user's own configuration is looked for, whether or not it
    /// exists: $XDG_CONFIG_HOME/hakowake/hakowake.CFG (~/.config when that
    /// is unset, empty or relative), %APPDATA%\hakowake\hakowake.CFG on
    /// Windows. Empty when the environment names no such folder.
    virtual std::string user_config_path() = 0;
    /// The user's home folder ($HOME; %USERPROFILE% on Windows), as the
    /// environment names it; empty when it names none.
    virtual std::string home_folder() = 0;
    /// True when an entry of that name exists (a symbolic link is followed).
    virtual bool file_exists(std::string_view path) = 0;
    /// What `path` names, without opening it.
    virtual entry_kind kind_of(std::string_view path) = 0;
    /// The file a symbolic link names, with every link on the way resolved,
    /// as an absolute path; `path` unchanged when it is no link, or a link
    /// that leads nowhere.
    virtual std::string link_resolved(std::string_view path) = 0;
    /// Starts to report changes inside the folder `dir` (the text before a
    /// name, as sub_folders takes it), not below it. Watching a folder again,
    /// under a new name after a rename, is allowed. False when the host cannot
    /// watch it (limit: past the host's limit of watches); watch_wait then
    /// reports a rescan every few seconds.
    virtual watch_added watch_folder(std::string_view dir) = 0;
    /// Waits up to `timeout_ms` (-1: without end) for changes in the watched
    /// folders, and returns early once a stop is requested. Each path is the
    /// folder's text as given to watch_folder, followed by the name.
    virtual void watch_wait(std::int64_t timeout_ms, watch_changes& changes) = 0;
    /// From now on the signals that ask a program to end (SIGINT, SIGTERM,
    /// SIGHUP; Ctrl-C, Ctrl-Break, the console closing) ask the run to stop
    /// instead: stop_requested turns true, a watch_wait returns, and the file
    /// in hand is finished. A second such signal ends the program at once, as
    /// before (a half copy removed).
    virtual void stop_on_request() = 0;
    virtual bool stop_requested() = 0;
    /// True when the keys read_key reads come from a terminal or console.
    virtual bool keys_from_terminal() = 0;
    /// How many processors this process may run on (at least 1).
    virtual int processor_count() = 0;
    /// True when a process holds the file `path` open for writing, as far as
    /// the host can tell; false when it is not, or the host cannot tell (a
    /// file of another owner, a network file system).
    virtual bool open_for_writing(std::string_view path) = 0;
    /// Takes the exclusive lock of the open file `h` (flock, LockFileEx),
    /// kept until the handle is closed: at once, or with `wait` once
    /// whoever holds it lets it go. Reading and writing it stay open to all.
    virtual file_lock lock_file(dos_handle h, bool wait) = 0;
};

// Threads: the pass runs the whole run on one thread, and workers that copy
// ahead (--jobs) call, each with handles of its own, the services of a new
// copy: create_unnamed, open_read, read, write, kernel_copy, get_stamp,
// set_stamp, identify, sync_handle, copy_metadata, close, close_written,
// file_length, delete_file, guard_partial, allocate_buffer and
// release_buffer; the pass names their files (name_new) or closes them. An
// implementation makes those safe to call from several threads at once.
