// A pass-through over the real services that records every call a run makes,
// with the file each call concerned, and answers program_path with a path of
// the test's choosing (so that a run inside a test reads its own
// configuration file). Workers that copy ahead call it from several threads:
// each call is noted under a lock, in the order the threads reached it.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "support/fault_services.h"

/// One call as the run made it: its kind (as fault_services counts calls)
/// and its file: the path, or for a handle call the path the handle was
/// opened with.
struct traced_call {
    // Some different calls share one kind, for instance the two ways of opening for reading.
    svc_call kind;
    // Holds a text in parentheses where there is no path to give: "(temporary)", "(buffer)" or
    // "(unknown handle)".
    std::string target;
};

// Calls that open a file go through opened(), which notes them and remembers the path under the
// new handle; later calls on that handle look the path up with of(), and calls that end the handle
// drop it with forget(). The lock is held only inside these helpers, never during a call to the
// inner services, so a slow call in one thread does not hold up the others. Queries such as
// link_at or kind_of are passed on without an entry.
class trace_services : public dos_services {
  public:
    // The inner services are kept by reference and must outlive this object. `program` is the
    // answer program_path() will give.
    trace_services(dos_services& inner, std::string program) : inner_(inner), program_(program) {}

    // Filled under the lock but open to the test without it, so read it once the run's threads
    // have ended.
    std::vector<traced_call> calls;  ///< every counted call, in order
    /// False: no call is noted (a run that lasts, whose memory is measured).
    bool recording = true;

    bool find_first(std::string_view spec, std::uint8_t attr, dos_find& f,
                    std::string& name) override {
        // One entry stands for a whole search, with the pattern as its target; the find_next calls
        // that continue it are not noted.
        note(svc_call::find, spec);
        return inner_.find_first(spec, attr, f, name);
    }
    bool find_next(dos_find& f, std::string& name) override { return inner_.find_next(f, name); }
    link_kind link_at(std::string_view path, std::optional<file_identity>* entry) override {
        return inner_.link_at(path, entry);
    }
    bool sub_folders(std::string_view dir, std::vector<std::string>& names) override {
        return inner_.sub_folders(dir, names);
    }
    bool passed_over(std::string_view spec, std::vector<std::string>& names) override {
        return inner_.passed_over(spec, names);
    }
    dos_error create_new(std::string_view p, dos_handle& h) override {
        // The inner call is an argument, so the file is opened before the entry is made. A failed
        // attempt is noted too, but leaves no handle behind.
        return opened(svc_call::create_new, p, h, inner_.create_new(p, h));
    }
    dos_error create_truncate(std::string_view p, dos_handle& h) override {
        return opened(svc_call::create_truncate, p, h, inner_.create_truncate(p, h));
    }
    dos_error open_append(std::string_view p, dos_handle& h) override {
        return opened(svc_call::open_append, p, h, inner_.open_append(p, h));
    }
    dos_error open_read(std::string_view p, dos_handle& h) override {
        return opened(svc_call::open_read, p, h, inner_.open_read(p, h));
    }
    dos_error open_read_stream(std::string_view p, dos_handle& h) override {
        // Noted as open_read, so a test that counts opens for reading sees both forms alike.
        return opened(svc_call::open_read, p, h, inner_.open_read_stream(p, h));
    }
    dos_error open_write_existing(std::string_view p, dos_handle& h) override {
        return opened(svc_call::open_write_existing, p, h, inner_.open_write_existing(p, h));
    }
    dos_error open_write_in_place(std::string_view p, dos_handle& h) override {
        // Shares its kind with open_write_existing; the trace does not tell the two apart.
        return opened(svc_call::open_write_existing, p, h, inner_.open_write_in_place(p, h));
    }
    dos_error open_write_truncate(std::string_view p, dos_handle& h) override {
        return opened(svc_call::open_write_truncate, p, h, inner_.open_write_truncate(p, h));
    }
    dos_error create_temp(std::string_view beside, std::string& tmp, dos_handle& h) override {
        // Called ahead of opened(), because the temporary name is known only after it succeeds. A
        // failure is noted as "(temporary)"; after a success, the writes that follow are traced
        // under the real temporary name.
        dos_error e = inner_.create_temp(beside, tmp, h);
        return opened(svc_call::create_temp, e == dos_error::none ? tmp : "(temporary)", h, e);
    }
    dos_error create_unnamed(std::string_view p, dos_handle& h) override {
        // Reads and writes on this handle are reported under `p` until the handle is closed or
        // passed to name_new or name_over.
        return opened(svc_call::create_unnamed, p, h, inner_.create_unnamed(p, h));
    }
    dos_error create_replacement(std::string_view p, dos_handle& h) override {
        return opened(svc_call::create_replacement, p, h, inner_.create_replacement(p, h));
    }
    /// Noted with the name given.
    dos_error name_new(dos_handle h, std::string_view p) override {
        note(svc_call::name_new, p);
        // The handle is dropped whatever the result, so a later call on it would be noted with
        // "(unknown handle)".
        forget(h);
        return inner_.name_new(h, p);
    }
    bool name_over(dos_handle h, std::string_view p) override {
        note(svc_call::name_over, p);
        // As in name_new, the handle is given up before the inner call and not taken back when
        // that fails.
        forget(h);
        return inner_.name_over(h, p);
    }
    void remove_leftovers(std::string_view dir) override { inner_.remove_leftovers(dir); }
    long read(dos_handle h, void* buf, std::size_t n) override {
        // Noted before the call is made, so a read that fails is listed as well. Each call is one
        // entry, without its size: a file read in four pieces gives four.
        note(svc_call::read, of(h));
        return inner_.read(h, buf, n);
    }
    long write(dos_handle h, const void* buf, std::size_t n) override {
        note(svc_call::write, of(h));
        return inner_.write(h, buf, n);
    }
    bool seek(dos_handle h, std::int64_t off, int whence) override {
        note(svc_call::seek, of(h));
        return inner_.seek(h, off, whence);
    }
    /// Noted with the file written to.
    kernel_copy_result kernel_copy(dos_handle from, dos_handle to, std::int64_t most) override {
        // The source appears nowhere in the entry; a test finds it through the open_read noted
        // earlier.
        note(svc_call::kernel_copy, of(to));
        return inner_.kernel_copy(from, to, most);
    }
    void close(dos_handle h) override {
        // A plain close leaves no entry in `calls`; it only ends the tracking of the handle.
        forget(h);
        inner_.close(h);
    }
    bool close_written(dos_handle h) override {
        // The lookup has to come before forget(), or the entry would read "(unknown handle)".
        note(svc_call::close_written, of(h));
        forget(h);
        return inner_.close_written(h);
    }
    std::int64_t file_length(dos_handle h) override {
        note(svc_call::file_length, of(h));
        return inner_.file_length(h);
    }
    bool identify(dos_handle h, file_identity& id) override {
        note(svc_call::identify, of(h));
        return inner_.identify(h, id);
    }
    bool identify_path(std::string_view p, file_identity& id) override {
        note(svc_call::identify_path, p);
        return inner_.identify_path(p, id);
    }
    bool sync_handle(dos_handle h) override {
        // Noted under the path the handle was opened with, also when the file has been renamed by
        // path since; sync_file is noted with the path it is given.
        note(svc_call::sync_handle, of(h));
        return inner_.sync_handle(h);
    }
    bool set_length(dos_handle h, std::int64_t length) override {
        note(svc_call::set_length, of(h));
        return inner_.set_length(h, length);
    }
    bool sync_folder(std::string_view p) override {
        note(svc_call::sync_folder, p);
        return inner_.sync_folder(p);
    }
    bool get_stamp(dos_handle h, file_stamp& s) override {
        note(svc_call::get_stamp, of(h));
        return inner_.get_stamp(h, s);
    }
    bool set_stamp(dos_handle h, const file_stamp& s) override {
        note(svc_call::set_stamp, of(h));
        return inner_.set_stamp(h, s);
    }
    /// Noted with the file written to.
    bool copy_metadata(dos_handle from, dos_handle to) override {
        note(svc_call::copy_metadata, of(to));
        return inner_.copy_metadata(from, to);
    }
    bool set_attributes(std::string_view p, std::uint8_t a) override {
        note(svc_call::set_attributes, p);
        return inner_.set_attributes(p, a);
    }
    bool make_dir(std::string_view p) override {
        note(svc_call::make_dir, p);
        return inner_.make_dir(p);
    }
    bool delete_file(std::string_view p) override {
        note(svc_call::delete_file, p);
        return inner_.delete_file(p);
    }
    bool rename_over(std::string_view a, std::string_view b) override {
        // Noted under the new name; the old name `a` is not recorded. rename_new does the same.
        note(svc_call::rename_over, b);
        return inner_.rename_over(a, b);
    }
    bool same_file(std::string_view a, std::string_view b) override {
        // Passed on without an entry, so comparing two paths does not show in the trace.
        return inner_.same_file(a, b);
    }
    dos_error rename_new(std::string_view a, std::string_view b) override {
        note(svc_call::rename_new, b);
        return inner_.rename_new(a, b);
    }
    bool sync_file(std::string_view p) override {
        note(svc_call::sync_file, p);
        return inner_.sync_file(p);
    }
    dos_error remove_file(std::string_view p) override {
        note(svc_call::remove_file, p);
        return inner_.remove_file(p);
    }
    dos_error rename_aside(std::string_view p, std::string& aside) override {
        // `aside` is filled by the call itself, so the entry carries the original path.
        note(svc_call::rename_aside, p);
        return inner_.rename_aside(p, aside);
    }
    dos_error restore_aside(std::string_view aside, std::string_view p) override {
        // Noted under the path being restored, the same target rename_aside used, so a test can
        // match the two entries by name.
        note(svc_call::restore_aside, p);
        return inner_.restore_aside(aside, p);
    }
    void guard_partial(std::string_view p) override { inner_.guard_partial(p); }
    int read_key() override { return inner_.read_key(); }
    void console_write(console_stream s, std::string_view bytes) override {
        inner_.console_write(s, bytes);
    }
    void set_output_utf8(bool on) override { inner_.set_output_utf8(on); }
    void set_host_line_ends(bool on) override { inner_.set_host_line_ends(on); }
    const char* line_end() override { return inner_.line_end(); }
    bool is_terminal(console_stream s) override { return inner_.is_terminal(s); }
    std::int64_t clock_ms() override { return inner_.clock_ms(); }
    bool is_host_absolute_path(std::string_view arg) override {
        return inner_.is_host_absolute_path(arg);
    }
    char path_separator() override { return inner_.path_separator(); }
    std::string batch_word(std::string_view path) override { return inner_.batch_word(path); }
    std::string batch_make_dir(std::string_view dir) override { return inner_.batch_make_dir(dir); }
    // The argument is ignored and the inner services are not asked: the run takes the test's path
    // for its own.
    std::string program_path(const char*) override { return program_; }
    char* allocate_buffer(std::size_t n) override {
        // A buffer belongs to no file, so a fixed text stands in for the target. Its release is
        // not noted.
        note(svc_call::allocate_buffer, "(buffer)");
        return inner_.allocate_buffer(n);
    }
    void release_buffer(char* p) override { inner_.release_buffer(p); }
    std::string absolute_path(std::string_view p) override { return inner_.absolute_path(p); }
    bool remove_dir(std::string_view p) override {
        note(svc_call::remove_dir, p);
        return inner_.remove_dir(p);
    }
    std::string message_locale() override { return inner_.message_locale(); }
    std::string locale_codeset() override { return inner_.locale_codeset(); }
    std::string user_config_path() override { return inner_.user_config_path(); }
    std::string home_folder() override { return inner_.home_folder(); }
    bool file_exists(std::string_view p) override { return inner_.file_exists(p); }
    entry_kind kind_of(std::string_view p) override { return inner_.kind_of(p); }
    std::string link_resolved(std::string_view p) override { return inner_.link_resolved(p); }
    watch_added watch_folder(std::string_view dir) override { return inner_.watch_folder(dir); }
    void watch_wait(std::int64_t timeout_ms, watch_changes& changes) override {
        // This may last as long as the timeout; no lock is held meanwhile, so other threads can go
        // on noting calls.
        inner_.watch_wait(timeout_ms, changes);
    }
    void stop_on_request() override { inner_.stop_on_request(); }
    bool stop_requested() override { return inner_.stop_requested(); }
    bool keys_from_terminal() override { return inner_.keys_from_terminal(); }
    int processor_count() override { return inner_.processor_count(); }
    bool open_for_writing(std::string_view path) override { return inner_.open_for_writing(path); }
    // Passed on without an entry, so the taking of a lock cannot be read from `calls`.
    file_lock lock_file(dos_handle h, bool wait) override { return inner_.lock_file(h, wait); }

  private:
    void note(svc_call kind, std::string_view target) {
        // Takes the lock itself, so it must not be called with the lock held: std::mutex is not
        // recursive.
        std::lock_guard<std::mutex> hold(lock_);
        // Only the entry is skipped. Handles are tracked all the same, so calls noted after
        // recording is switched on again still find their paths.
        if (!recording) return;
        // The target is copied, since the view may point into a string that ends with the caller.
        calls.push_back(traced_call{kind, std::string(target)});
    }
    std::string of(dos_handle h) {
        std::lock_guard<std::mutex> hold(lock_);
        auto it = handles_.find(h);
        // Returns a copy, because another thread may erase the entry as soon as the lock is
        // released. A handle that was not opened through this object has no entry and gets the
        // fixed text.
        return it == handles_.end() ? "(unknown handle)" : it->second;
    }
    // Before the host closes `h`: once it has, another thread may open a
    // file under the same number.
    void forget(dos_handle h) {
        std::lock_guard<std::mutex> hold(lock_);
        // If handle 5 were closed first, another thread could be given 5 for a new file, and this
        // erase would then remove that file's path. Erasing a handle that is not in the map does
        // nothing.
        handles_.erase(h);
    }
    // `h` by reference: the call that fills it is an argument of the same
    // call, and the order in which arguments are evaluated is the compiler's.
    dos_error opened(svc_call kind, std::string_view p, const dos_handle& h, dos_error e) {
        // Must stay ahead of the lock below: note() takes the same mutex and has released it again
        // on return.
        note(kind, p);
        std::lock_guard<std::mutex> hold(lock_);
        // After a failure `h` names no open file, so nothing is stored. The assignment also
        // replaces any older path still kept under the same number.
        if (e == dos_error::none) handles_[h] = std::string(p);
        return e;
    }

    dos_services& inner_;
    std::string program_;
    // The path of each handle opened here and not yet closed or named; read and changed only under
    // lock_.
    std::map<dos_handle, std::string> handles_;
    std::mutex lock_;  ///< workers that copy ahead call from several threads
};
