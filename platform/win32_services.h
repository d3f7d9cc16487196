// The DOS services on a Windows host.
#pragma once

#include <windows.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "dos_services.h"

class win32_watch;

/// The Win32 implementation. Host text is UTF-8 in the program and UTF-16 at
/// every call into the host, converted at this layer's edge. While it lives,
/// the console shows code page 932 with ANSI colour sequences, and Ctrl-C or
/// Ctrl-Break removes the guarded partial file; the console is restored when
/// it goes.
class win32_services : public dos_services {
  public:
    win32_services();
    ~win32_services() override;
    win32_services(const win32_services&) = delete;
    win32_services& operator=(const win32_services&) = delete;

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
    dos_error create_unnamed(std::string_view path, dos_handle& h) override;
    dos_error create_replacement(std::string_view path, dos_handle& h) override;
    dos_error name_new(dos_handle h, std::string_view path) override;
    bool name_over(dos_handle h, std::string_view path) override;
    void remove_leftovers(std::string_view dir) override;
    long read(dos_handle h, void* buf, std::size_t n) override;
    long write(dos_handle h, const void* buf, std::size_t n) override;
    bool seek(dos_handle h, std::int64_t offset, int whence) override;
    /// Refused: Windows copies through the program's buffers.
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
    void set_output_utf8(bool on) override;
    // CR LF is this host's own line end.
    void set_host_line_ends(bool) override {}
    const char* line_end() override { return "\r\n"; }
    bool is_terminal(console_stream s) override;
    std::int64_t clock_ms() override;
    bool is_host_absolute_path(std::string_view arg) override;
    std::string program_path(const char* argv0) override;
    char* allocate_buffer(std::size_t n) override;
    void release_buffer(char* p) override;
    std::string absolute_path(std::string_view path) override;
    bool remove_dir(std::string_view path) override;
    int processor_count() override;
    bool open_for_writing(std::string_view path) override;
    file_lock lock_file(dos_handle h, bool wait) override;
    std::string batch_word(std::string_view path) override;
    std::string batch_make_dir(std::string_view dir) override;
    char path_separator() override { return '\\'; }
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

  private:
    /// The open handle behind a dos_handle, or INVALID_HANDLE_VALUE.
    HANDLE host_handle(dos_handle h) const;
    dos_error open_file(std::string_view path, DWORD access, DWORD disposition, DWORD flags,
                        bool refuse_read_only, dos_handle& h);
    dos_handle adopt(HANDLE file);
    /// Closes the handle and frees its slot; false when the close failed.
    bool release_handle(dos_handle h);
    dos_error open_temporary(std::string_view path, dos_handle& h);
    /// Takes `h` out of the open temporaries; false when it is none of them.
    bool forget_unnamed(dos_handle h, std::string& temp);
    /// An open for writing of an existing file, never through a link.
    dos_error open_written(std::string_view path, DWORD disposition, dos_handle& h);
    /// A leaf name nobody can guess: ".hakowake-", 16 hexadecimal digits from
    /// the system's random source, then `suffix`.
    static std::string private_leaf(const char* suffix);

    std::vector<HANDLE> handles_;  ///< by dos_handle; INVALID_HANDLE_VALUE when free
    mutable std::mutex handles_lock_;  ///< workers open and close handles at once
    /// The open files of create_unnamed and create_replacement, by handle,
    /// with their private temporary names; under handles_lock_.
    std::map<dos_handle, std::string> unnamed_;
    UINT saved_output_cp_ = 0;
    DWORD saved_out_mode_ = 0, saved_err_mode_ = 0;
    bool out_mode_saved_ = false, err_mode_saved_ = false;
    bool console_out_ = false, console_err_ = false;  ///< the standard streams are the console
    std::unique_ptr<win32_watch> watch_;  ///< the watched folders (--watch), made at first use
};

/// The failure class of a Win32 error from opening or creating a file: 80 and
/// 183 the file exists; 5, 32, 33 and 19 access denied; 3 and 2 path not
/// found; 4 too many open files; anything else other.
dos_error win32_error_class(DWORD err);

/// UTF-8 as UTF-16; false when the text is not valid UTF-8 or holds a NUL.
bool widen(std::string_view utf8, std::wstring& out);
/// UTF-16 as UTF-8; false when the text holds an unpaired surrogate.
bool narrow(std::wstring_view wide, std::string& out);
