// --dry-run: the host's services with every change of the disk answered, not
// made. The run above them goes through its one pass unchanged; what it
// would have made, renamed or removed is kept here, so that a later file of
// the same pass finds the disk as the real run would have left it.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "dos_services.h"

/// Passes every call through to `real` until begin(); from then on, reads go
/// to the host, and every change is answered as the host would answer it
/// without being made:
/// - a file created, written, stamped or renamed becomes an entry of its own
///   (a length, a stamp, an identity) that the later calls find where the
///   host would have shown the file: in a create, a search for its name, an
///   identity, a same-name comparison;
/// - a folder made is one that later creates find; a file removed or renamed
///   away is one that no later call finds;
/// - an existing file opened for writing is checked as the host checks it
///   (read-only, a folder of that name) and never opened so;
/// - a read-only mark, a sync, a guard of a half copy change nothing; the
///   key of the same-name question is the end of input.
/// What only doing it could tell (a disk that fills, a folder that refuses
/// an entry, a source that changes as it is read) is answered as success.
/// Before begin() it is the real services, from any thread; after it, one
/// thread only: workers do not copy ahead of a dry run.
class dry_run_services : public dos_services {
  public:
    explicit dry_run_services(dos_services& real) : real_(real) {}

    /// From now on nothing is changed on the disk.
    void begin() { active_ = true; }
    bool active() const { return active_; }

    bool find_first(std::string_view spec, std::uint8_t attr, dos_find& f,
                    std::string& name) override;
    bool find_next(dos_find& f, std::string& name) override;
    /// As the disk stands: a link is never one of the files a run moves.
    link_kind link_at(std::string_view path, std::optional<file_identity>* entry) override {
        return real_.link_at(path, entry);
    }
    bool sub_folders(std::string_view dir, std::vector<std::string>& names) override {
        return real_.sub_folders(dir, names);
    }
    bool passed_over(std::string_view spec, std::vector<std::string>& names) override {
        return real_.passed_over(spec, names);
    }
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
    void remove_leftovers(std::string_view dir) override {
        if (!active_) real_.remove_leftovers(dir);
    }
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
    void console_write(console_stream s, std::string_view bytes) override {
        real_.console_write(s, bytes);
    }
    void set_output_utf8(bool on) override { real_.set_output_utf8(on); }
    void set_host_line_ends(bool on) override { real_.set_host_line_ends(on); }
    const char* line_end() override { return real_.line_end(); }
    bool is_terminal(console_stream s) override { return real_.is_terminal(s); }
    std::int64_t clock_ms() override { return real_.clock_ms(); }
    bool is_host_absolute_path(std::string_view arg) override {
        return real_.is_host_absolute_path(arg);
    }
    char path_separator() override { return real_.path_separator(); }
    std::string batch_word(std::string_view path) override { return real_.batch_word(path); }
    std::string batch_make_dir(std::string_view dir) override { return real_.batch_make_dir(dir); }
    std::string program_path(const char* argv0) override { return real_.program_path(argv0); }
    char* allocate_buffer(std::size_t n) override { return real_.allocate_buffer(n); }
    void release_buffer(char* p) override { real_.release_buffer(p); }
    std::string absolute_path(std::string_view path) override { return real_.absolute_path(path); }
    bool remove_dir(std::string_view path) override;
    std::string message_locale() override { return real_.message_locale(); }
    std::string locale_codeset() override { return real_.locale_codeset(); }
    std::string user_config_path() override { return real_.user_config_path(); }
    std::string home_folder() override { return real_.home_folder(); }
    bool file_exists(std::string_view path) override;
    entry_kind kind_of(std::string_view path) override;
    std::string link_resolved(std::string_view path) override { return real_.link_resolved(path); }
    watch_added watch_folder(std::string_view dir) override { return real_.watch_folder(dir); }
    void watch_wait(std::int64_t timeout_ms, watch_changes& changes) override {
        real_.watch_wait(timeout_ms, changes);
    }
    void stop_on_request() override { real_.stop_on_request(); }
    bool stop_requested() override { return real_.stop_requested(); }
    bool keys_from_terminal() override { return real_.keys_from_terminal(); }
    int processor_count() override { return real_.processor_count(); }
    bool open_for_writing(std::string_view path) override { return real_.open_for_writing(path); }
    file_lock lock_file(dos_handle h, bool wait) override { return real_.lock_file(h, wait); }

  private:
    // A file the run would have written: created, replaced, or renamed here.
    struct made_file {
        file_identity id;  // length and modification time kept up to date
        file_stamp stamp;
        bool stamped = false;
    };
    // An open handle of this layer (numbers far above the host's own): onto
    // a made file, or a sink that takes bytes and keeps none (the error log).
    struct open_file {
        std::string key;   // the made file's key; empty for a sink
        std::string path;  // a sink's path, for its identity
        std::int64_t pos = 0;
    };
    enum class seen { none, made, folder, gone, real };

    std::string key_of(std::string_view path) const;
    static std::string parent_of(const std::string& key);
    seen look(const std::string& key) const;
    entry_kind kind_now(std::string_view path, const std::string& key);
    bool folder_there(const std::string& key);
    std::uint64_t volume_near(const std::string& key);
    made_file* made(dos_handle h);
    bool ours(dos_handle h) const { return handles_.count(h) != 0; }
    dos_handle open_on(const std::string& key, std::string path = {});
    made_file& make_file(const std::string& key);
    made_file* take_existing(std::string_view path, const std::string& key);

    dos_services& real_;
    bool active_ = false;
    std::map<std::string, made_file> files_;  // by key
    std::set<std::string> folders_;           // by key
    std::set<std::string> gone_;              // by key
    /// A file of the disk put aside: its private name's key, and its path,
    /// which identities of the private name are asked of.
    std::map<std::string, std::string> asides_;
    std::map<dos_handle, open_file> handles_;
    dos_handle next_handle_ = 0x40000000;
    std::uint64_t next_number_ = 0;
    unsigned next_temp_ = 0;
    /// The files of create_unnamed and create_replacement that have no name
    /// yet, by handle, with the entry that goes when one is closed without
    /// it: a new file stands under its name at once (nothing watches a dry
    /// run in between), a replacement under a temporary.
    std::map<dos_handle, std::string> unnamed_;
};
