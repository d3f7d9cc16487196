// The DOS services on a POSIX host.
#pragma once

#include <sys/stat.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "dos_services.h"

class change_watch;

/// The POSIX implementation. It sets the program's locale for the console
/// and, while it lives, handles every catchable terminating signal (SIGINT,
/// SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF)
/// that is at its default: the guarded partial file is removed and the
/// terminal restored before the signal ends the program as it would have.
/// SIGPIPE and SIGXFSZ at their default are ignored, so that such a write
/// fails instead. A signal already ignored or handled is left as it is.
class posix_services : public dos_services {
  public:
    posix_services();
    ~posix_services() override;
    posix_services(const posix_services&) = delete;
    posix_services& operator=(const posix_services&) = delete;

    bool find_first(std::string_view spec, std::uint8_t attr, dos_find& f,
                    std::string& name) override;
    bool find_next(dos_find& f, std::string& name) override;
    link_kind link_at(std::string_view path, std::optional<file_identity>* entry) override;
    bool sub_folders(std::string_view dir, std::vector<std::string>& names) override;
    bool passed_over(std::string_view spec, std::vector<std::string>& names) override;
    dos_error create_new(std::string_view path, dos_handle& h) override;
    dos_error create_truncate(std::string_view path, dos_handle& h) override;
    dos_error open_append(std::string_view path, dos_handle& h) override;
    dos_error open_read(std::string_view path, dos_handle& h) override;
    dos_error open_read_stream(std::string_view path, dos_handle& h) override;
    dos_error open_write_existing(std::string_view path, dos_handle& h) override;
    dos_error open_write_in_place(std::string_view path, dos_handle& h) override;
    dos_error open_write_truncate(std::string_view path, dos_handle& h) override;
    dos_error create_temp(std::string_view beside, std::string& tmp_path, dos_handle& h) override;
    dos_error make_probe(std::string_view beside, std::string& probe_path) override;
    dos_error create_unnamed(std::string_view path, dos_handle& h) override;
    dos_error create_replacement(std::string_view path, dos_handle& h) override;
    dos_error name_new(dos_handle h, std::string_view path) override;
    bool name_over(dos_handle h, std::string_view path) override;
    void remove_leftovers(std::string_view dir) override;
    long read(dos_handle h, void* buf, std::size_t n) override;
    long write(dos_handle h, const void* buf, std::size_t n) override;
    bool seek(dos_handle h, std::int64_t offset, int whence) override;
    kernel_copy_result kernel_copy(dos_handle from, dos_handle to, std::int64_t most) override;
    void close(dos_handle h) override;
    bool close_written(dos_handle h) override;
    std::int64_t file_length(dos_handle h) override;
    bool identify(dos_handle h, file_identity& id) override;
    bool identify_path(std::string_view path, file_identity& id) override;
    bool sync_handle(dos_handle h) override;
    bool set_length(dos_handle h, std::int64_t length) override;
    bool sync_folder(std::string_view dir) override;
    bool get_stamp(dos_handle h, file_stamp& s) override;
    bool set_stamp(dos_handle h, const file_stamp& s) override;
    bool copy_metadata(dos_handle from, dos_handle to) override;
    bool set_attributes(std::string_view path, std::uint8_t attr) override;
    bool make_dir(std::string_view path) override;
    bool delete_file(std::string_view path) override;
    bool rename_over(std::string_view from, std::string_view to) override;
    bool same_file(std::string_view a, std::string_view b) override;
    dos_error rename_new(std::string_view from, std::string_view to) override;
    dos_error rename_aside(std::string_view path, std::string& aside) override;
    dos_error restore_aside(std::string_view aside, std::string_view path) override;
    bool sync_file(std::string_view path) override;
    dos_error remove_file(std::string_view path) override;
    void guard_partial(std::string_view path) override;
    int read_key() override;
    void console_write(console_stream s, std::string_view bytes) override;
    void set_output_utf8(bool on) override { output_utf8_ = on; }
    void set_host_line_ends(bool on) override { lf_line_ends_ = on; }
    const char* line_end() override { return lf_line_ends_ ? "\n" : "\r\n"; }
    bool is_terminal(console_stream s) override;
    std::int64_t clock_ms() override;
    bool is_host_absolute_path(std::string_view arg) override;
    char path_separator() override { return '/'; }
    std::string batch_word(std::string_view path) override;
    std::string batch_make_dir(std::string_view dir) override;
    std::string program_path(const char* argv0) override;
    char* allocate_buffer(std::size_t n) override;
    void release_buffer(char* p) override;
    std::string absolute_path(std::string_view path) override;
    bool remove_dir(std::string_view path) override;
    std::string message_locale() override;
    std::string locale_codeset() override;
    std::string user_config_path() override;
    std::string home_folder() override;
    bool file_exists(std::string_view path) override;
    entry_kind kind_of(std::string_view path) override;
    std::string link_resolved(std::string_view path) override;
    watch_added watch_folder(std::string_view dir) override;
    void watch_wait(std::int64_t timeout_ms, watch_changes& changes) override;
    void stop_on_request() override;
    bool stop_requested() override;
    bool keys_from_terminal() override;
    int processor_count() override;
    bool open_for_writing(std::string_view path) override;
    file_lock lock_file(dos_handle h, bool wait) override;

  private:
    dos_error open_unnamed(const std::string& hp, dos_handle& h);
    /// Takes `fd` out of the open unnamed files; false when it is none of
    /// them. `temp` gets its private name, empty when it has none.
    bool forget_unnamed(int fd, std::string& temp);
    /// Closes an unnamed file that gets no name: it is gone.
    void drop_unnamed(int fd, const std::string& temp);

    /// The open files of create_unnamed and create_replacement, each with its
    /// private temporary name (a host path), empty for a file without one.
    std::unordered_map<int, std::string> unnamed_;
    std::atomic<std::size_t> unnamed_count_{0};  ///< unnamed_.size(), read without the lock
    std::mutex unnamed_lock_;
    bool terminal_out_;  ///< standard output is a terminal
    bool terminal_err_;  ///< the same for standard error
    bool utf8_out_;      ///< standard output is a terminal that shows UTF-8
    bool utf8_err_;      ///< the same for standard error
    std::atomic<bool> kernel_copy_missing_{false};  ///< the kernel lacks copy_file_range
    /// For each handle that open_read gave (up to the first dense_slots), whether its
    /// file was found to have no hole that a copy could keep: a kernel copy
    /// from it looks for none. Each slot is written by the thread that holds
    /// the handle, when it opens it.
    static constexpr int dense_slots = 1 << 16;
    std::unique_ptr<std::atomic<bool>[]> dense_ { new std::atomic<bool>[dense_slots] {} };
    bool output_utf8_ = false;   ///< the output is UTF-8 already (--encoding=utf-8)
    bool lf_line_ends_ = false;  ///< output lines end in LF alone
    std::string codeset_;        ///< the installed locale's codeset; empty: none installed
    std::unique_ptr<change_watch> watch_;  ///< the watched folders (--watch), made at first use
};

/// The host form of a program path: '\' names the same separator as '/'.
/// False for a path with a drive part (any ':') or a NUL, which names
/// nothing on this host.
bool host_path(std::string_view p, std::string& out);

/// The exclusive create's class of an open's errno for the host path `hp`:
/// EEXIST is file_exists only for a writable ordinary file there.
dos_error classify(int err, const std::string& hp);
/// True when the host path names a read-only ordinary file, which the layer
/// never opens for writing, replaces or deletes.
bool refused_as_read_only(const std::string& hp);

/// The identity of a file from its status (st_ctim is the change time).
file_identity identity_of(const struct stat& st);

/// The rename of rename_new where the host refuses RENAME_NOREPLACE: a
/// second name made with link, which never replaces one, then the old name
/// removed; when that removal fails the new name goes again (other). Host
/// paths.
dos_error rename_by_link(const char* from, const char* to);

/// A leaf name that nobody can guess: ".hakowake-" and 16 hexadecimal digits
/// from the host's random source, then `suffix`.
std::string private_leaf(const char* suffix);

/// The class of a copy_file_range failure: no space, a file size limit or a
/// quota (ENOSPC, EFBIG, EDQUOT) is a full disk; a copy the kernel cannot do
/// for these files (ENOSYS, EXDEV, EINVAL, EOPNOTSUPP, EPERM) is refused;
/// anything else failed.
kernel_copy_status kernel_copy_failure(int err);

/// The codeset a locale name carries after its '.' (up to an '@'):
/// "UTF-8" for "en_US.UTF-8@euro"; empty when it has none.
std::string codeset_of_locale_name(std::string_view name);
