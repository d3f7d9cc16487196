// A wrapper over the real services that records the console, answers keys
// from a script, and makes one chosen call fail. Workers that copy ahead
// call it from several threads: the counting, the faults and the guarded path
// are kept under one lock, so the calls are counted one at a time (in the
// order the threads happened to reach the lock).
#pragma once

#include <cstdlib>
#include <functional>
#include <map>
#include <mutex>
#include <string>

#include "platform/dos_services.h"

enum class svc_call {
    find, create_new, create_truncate, open_append, open_read, open_write_existing, create_temp,
    read, write, seek, get_stamp, set_stamp, set_attributes, make_dir, delete_file, rename_over,
    file_length, allocate_buffer, rename_new, sync_file, remove_file, kernel_copy, close_written,
    open_write_truncate, identify, identify_path, sync_handle, set_length, sync_folder,
    remove_dir, copy_metadata, create_unnamed, create_replacement, name_new, name_over,
    rename_aside, restore_aside,
};

class fault_services : public dos_services {
public:
    explicit fault_services(dos_services& inner) : inner_(inner) {}

    /// The nth call (from 1) of `call` fails: with `error_class` where the call
    /// reports a class, and as "failure" otherwise. For write, `short_write`
    /// stores half of the bytes instead of failing.
    void fail(svc_call call, int nth, dos_error error_class = dos_error::other,
              bool short_write = false) {
        plans_[call] = plan{nth, error_class, short_write, kernel_copy_status::failed};
    }
    /// Every `call` that concerns a file whose path ends in `name` fails, as
    /// fail() describes; a call by handle concerns the path the handle was
    /// opened with. The fault follows the file, whichever thread or run order
    /// makes the call. Kept for create_new, create_unnamed, open_read, read,
    /// write, kernel_copy and name_new.
    void fail_file(const std::string& name, svc_call call, dos_error error_class = dos_error::other) {
        file_plans_[name + '\0' + std::to_string(static_cast<int>(call))] =
            plan{0, error_class, false, kernel_copy_status::failed};
    }
    /// The nth kernel copy (from 1) fails with `status`.
    void fail_kernel_copy(int nth, kernel_copy_status status) {
        plans_[svc_call::kernel_copy] = plan{nth, dos_error::other, false, status};
    }
    /// The nth counted call, of any kind, ends the process at once before it
    /// is made, as a crash would: nothing is closed, removed or restored. The
    /// exit status is crash_status.
    void crash_at(int nth) { crash_at_ = nth; }
    static constexpr int crash_status = 86;
    /// How many counted calls, of every kind, were made.
    int total_calls() const { return total_; }
    /// How many times `call` was made.
    int calls(svc_call call) const {
        auto it = counts_.find(call);
        return it == counts_.end() ? 0 : it->second;
    }

    std::string out, err, merged;  ///< what reached the console
    std::string keys;              ///< keys that read_key returns, then -1
    std::string guarded;           ///< the path last guarded (empty when cleared)
    bool output_utf8 = false;      ///< the last set_output_utf8
    bool terminal = false;         ///< what is_terminal answers for the recorded console
    /// With clock_step above 0, the clock reads `clock`, which then moves on by
    /// clock_step; otherwise the host's clock.
    std::int64_t clock = 0, clock_step = 0;
    /// Every kernel copy is refused, so that the copy engine's cycles run.
    bool refuse_kernel_copy = false;
    /// When above 0, the most one kernel copy is asked to move: a kernel that
    /// takes less per call, as a copy on a server may.
    std::int64_t kernel_copy_most = 0;
    /// When set, runs just ahead of every identify_path with its path, as
    /// another program may act at that moment (a file renamed over the
    /// destination between the copy and the source's removal).
    std::function<void(std::string_view)> before_identify_path;
    /// When set, runs just ahead of every rename_aside with its path, as
    /// another program may act at that moment (a new version renamed onto
    /// a moved file's name once it was checked).
    std::function<void(std::string_view)> before_rename_aside;
    /// When set, what message_locale and locale_codeset answer instead of
    /// the host's environment.
    const char* message_locale_answer = nullptr;
    const char* locale_codeset_answer = nullptr;
    /// When set, what user_config_path answers ("": the host names none).
    const char* user_config_path_answer = nullptr;
    /// When set, what home_folder answers.
    const char* home_folder_answer = nullptr;

    bool find_first(std::string_view spec, std::uint8_t attr, dos_find& f,
                    std::string& name) override {
        if (hit(svc_call::find)) return false;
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
        return opened(svc_call::create_new, h, [&] { return inner_.create_new(p, h); }, p);
    }
    dos_error create_truncate(std::string_view p, dos_handle& h) override {
        return opened(svc_call::create_truncate, h, [&] { return inner_.create_truncate(p, h); });
    }
    dos_error open_append(std::string_view p, dos_handle& h) override {
        return opened(svc_call::open_append, h, [&] { return inner_.open_append(p, h); });
    }
    dos_error open_read(std::string_view p, dos_handle& h) override {
        return opened(svc_call::open_read, h, [&] { return inner_.open_read(p, h); }, p);
    }
    dos_error open_read_stream(std::string_view p, dos_handle& h) override {
        return opened(svc_call::open_read, h, [&] { return inner_.open_read_stream(p, h); }, p);
    }
    dos_error open_write_existing(std::string_view p, dos_handle& h) override {
        return opened(svc_call::open_write_existing, h,
                      [&] { return inner_.open_write_existing(p, h); });
    }
    dos_error open_write_in_place(std::string_view p, dos_handle& h) override {
        return opened(svc_call::open_write_existing, h,
                      [&] { return inner_.open_write_in_place(p, h); });
    }
    dos_error open_write_truncate(std::string_view p, dos_handle& h) override {
        return opened(svc_call::open_write_truncate, h,
                      [&] { return inner_.open_write_truncate(p, h); });
    }
    dos_error create_temp(std::string_view beside, std::string& tmp, dos_handle& h) override {
        return opened(svc_call::create_temp, h, [&] { return inner_.create_temp(beside, tmp, h); });
    }
    dos_error create_unnamed(std::string_view p, dos_handle& h) override {
        return opened(svc_call::create_unnamed, h, [&] { return inner_.create_unnamed(p, h); }, p);
    }
    dos_error create_replacement(std::string_view p, dos_handle& h) override {
        return opened(svc_call::create_replacement, h,
                      [&] { return inner_.create_replacement(p, h); }, p);
    }
    /// A failing naming still drops the file, as the host's does.
    dos_error name_new(dos_handle h, std::string_view p) override {
        const plan* pl = nullptr;
        bool failing = hit(svc_call::name_new, &pl, h);
        forget(h);
        if (failing) {
            inner_.close(h);
            return pl->err;
        }
        return inner_.name_new(h, p);
    }
    bool name_over(dos_handle h, std::string_view p) override {
        bool failing = hit(svc_call::name_over, nullptr, h);
        forget(h);
        if (failing) {
            inner_.close(h);
            return false;
        }
        return inner_.name_over(h, p);
    }
    void remove_leftovers(std::string_view dir) override { inner_.remove_leftovers(dir); }
    long read(dos_handle h, void* buf, std::size_t n) override {
        if (hit(svc_call::read, nullptr, h)) return -1;
        return inner_.read(h, buf, n);
    }
    long write(dos_handle h, const void* buf, std::size_t n) override {
        const plan* p = nullptr;
        if (hit(svc_call::write, &p, h)) {
            if (!p->short_write) return -1;
            return inner_.write(h, buf, n / 2);
        }
        return inner_.write(h, buf, n);
    }
    bool seek(dos_handle h, std::int64_t off, int whence) override {
        if (hit(svc_call::seek)) return false;
        return inner_.seek(h, off, whence);
    }
    kernel_copy_result kernel_copy(dos_handle from, dos_handle to, std::int64_t most) override {
        const plan* p = nullptr;
        if (hit(svc_call::kernel_copy, &p, from)) return {p->copy_status, 0};
        if (refuse_kernel_copy) return {kernel_copy_status::refused, 0};
        if (kernel_copy_most > 0 && most > kernel_copy_most) most = kernel_copy_most;
        return inner_.kernel_copy(from, to, most);
    }
    void close(dos_handle h) override {
        forget(h);
        inner_.close(h);
    }
    /// A failing close still closes the handle, as the host's does.
    bool close_written(dos_handle h) override {
        bool failing = hit(svc_call::close_written);
        forget(h);
        bool stored = inner_.close_written(h);
        return stored && !failing;
    }
    std::int64_t file_length(dos_handle h) override {
        if (hit(svc_call::file_length)) return -1;
        return inner_.file_length(h);
    }
    bool identify(dos_handle h, file_identity& id) override {
        if (hit(svc_call::identify)) return false;
        return inner_.identify(h, id);
    }
    bool identify_path(std::string_view p, file_identity& id) override {
        if (hit(svc_call::identify_path)) return false;
        if (before_identify_path) before_identify_path(p);
        return inner_.identify_path(p, id);
    }
    bool sync_handle(dos_handle h) override {
        if (hit(svc_call::sync_handle)) return false;
        return inner_.sync_handle(h);
    }
    bool set_length(dos_handle h, std::int64_t length) override {
        if (hit(svc_call::set_length)) return false;
        return inner_.set_length(h, length);
    }
    bool sync_folder(std::string_view p) override {
        if (hit(svc_call::sync_folder)) return false;
        return inner_.sync_folder(p);
    }
    bool get_stamp(dos_handle h, file_stamp& s) override {
        if (hit(svc_call::get_stamp)) return false;
        return inner_.get_stamp(h, s);
    }
    bool set_stamp(dos_handle h, const file_stamp& s) override {
        if (hit(svc_call::set_stamp)) return false;
        return inner_.set_stamp(h, s);
    }
    bool copy_metadata(dos_handle from, dos_handle to) override {
        if (hit(svc_call::copy_metadata)) return false;
        return inner_.copy_metadata(from, to);
    }
    bool set_attributes(std::string_view p, std::uint8_t a) override {
        if (hit(svc_call::set_attributes)) return false;
        return inner_.set_attributes(p, a);
    }
    bool make_dir(std::string_view p) override {
        if (hit(svc_call::make_dir)) return false;
        return inner_.make_dir(p);
    }
    bool delete_file(std::string_view p) override {
        if (hit(svc_call::delete_file)) return false;
        return inner_.delete_file(p);
    }
    bool rename_over(std::string_view a, std::string_view b) override {
        if (hit(svc_call::rename_over)) return false;
        return inner_.rename_over(a, b);
    }
    bool same_file(std::string_view a, std::string_view b) override {
        return inner_.same_file(a, b);
    }
    dos_error rename_new(std::string_view a, std::string_view b) override {
        const plan* p = nullptr;
        if (hit(svc_call::rename_new, &p)) return p->err;
        return inner_.rename_new(a, b);
    }
    bool sync_file(std::string_view p) override {
        if (hit(svc_call::sync_file)) return false;
        return inner_.sync_file(p);
    }
    dos_error remove_file(std::string_view p) override {
        const plan* pl = nullptr;
        if (hit(svc_call::remove_file, &pl)) return pl->err;
        return inner_.remove_file(p);
    }
    dos_error rename_aside(std::string_view p, std::string& aside) override {
        if (before_rename_aside) before_rename_aside(p);
        const plan* pl = nullptr;
        if (hit(svc_call::rename_aside, &pl)) return pl->err;
        return inner_.rename_aside(p, aside);
    }
    dos_error restore_aside(std::string_view aside, std::string_view p) override {
        const plan* pl = nullptr;
        if (hit(svc_call::restore_aside, &pl)) return pl->err;
        return inner_.restore_aside(aside, p);
    }
    void guard_partial(std::string_view p) override {
        {
            std::lock_guard<std::mutex> hold(lock_);
            guarded.assign(p);
        }
        inner_.guard_partial(p);
    }
    int read_key() override {
        if (key_pos_ >= keys.size()) return -1;
        char c = keys[key_pos_++];
        console_write(console_stream::out, std::string_view(&c, 1));
        return static_cast<unsigned char>(c);
    }
    void console_write(console_stream s, std::string_view bytes) override {
        (s == console_stream::out ? out : err).append(bytes);
        merged.append(bytes);
    }
    void set_output_utf8(bool on) override { output_utf8 = on; }
    void set_host_line_ends(bool on) override { inner_.set_host_line_ends(on); }
    const char* line_end() override { return inner_.line_end(); }
    bool is_terminal(console_stream) override { return terminal; }
    std::int64_t clock_ms() override {
        if (clock_step <= 0) return inner_.clock_ms();
        std::int64_t now = clock;
        clock += clock_step;
        return now;
    }
    bool is_host_absolute_path(std::string_view arg) override {
        return inner_.is_host_absolute_path(arg);
    }
    char path_separator() override { return inner_.path_separator(); }
    std::string batch_word(std::string_view path) override { return inner_.batch_word(path); }
    std::string batch_make_dir(std::string_view dir) override { return inner_.batch_make_dir(dir); }
    std::string program_path(const char* argv0) override { return inner_.program_path(argv0); }
    char* allocate_buffer(std::size_t n) override {
        if (hit(svc_call::allocate_buffer)) return nullptr;
        return inner_.allocate_buffer(n);
    }
    void release_buffer(char* p) override { inner_.release_buffer(p); }
    std::string absolute_path(std::string_view p) override { return inner_.absolute_path(p); }
    bool remove_dir(std::string_view p) override {
        if (hit(svc_call::remove_dir)) return false;
        return inner_.remove_dir(p);
    }
    std::string message_locale() override {
        return message_locale_answer != nullptr ? message_locale_answer : inner_.message_locale();
    }
    std::string locale_codeset() override {
        return locale_codeset_answer != nullptr ? locale_codeset_answer : inner_.locale_codeset();
    }
    std::string user_config_path() override {
        return user_config_path_answer != nullptr ? user_config_path_answer
                                                  : inner_.user_config_path();
    }
    std::string home_folder() override {
        return home_folder_answer != nullptr ? home_folder_answer : inner_.home_folder();
    }
    bool file_exists(std::string_view p) override { return inner_.file_exists(p); }
    entry_kind kind_of(std::string_view p) override { return inner_.kind_of(p); }
    std::string link_resolved(std::string_view p) override { return inner_.link_resolved(p); }
    watch_added watch_folder(std::string_view dir) override {
        if (rescans_only) return watch_added::failed;
        if (watch_limit >= 0 && watched_ >= watch_limit) {
            past_limit_ = true;
            return watch_added::limit;
        }
        ++watched_;
        return inner_.watch_folder(dir);
    }
    void watch_wait(std::int64_t timeout_ms, watch_changes& changes) override {
        if (!rescans_only && !past_limit_) return inner_.watch_wait(timeout_ms, changes);
        // A host that cannot watch, with a short rescan interval.
        std::int64_t most = timeout_ms < 0 || timeout_ms > rescan_ms ? rescan_ms : timeout_ms;
        inner_.watch_wait(most, changes);
        changes.rescan = true;
    }
    void stop_on_request() override { inner_.stop_on_request(); }
    bool stop_requested() override { return inner_.stop_requested(); }
    bool keys_from_terminal() override { return !keys.empty() || inner_.keys_from_terminal(); }

    /// Watching as on a host that cannot watch: nothing is watched, and every
    /// wait, at most rescan_ms long, asks for a rescan.
    bool rescans_only = false;
    std::int64_t rescan_ms = 50;
    /// Folders watched before the host's limit of watches: every folder past
    /// it is refused as past the limit, and from then on every wait, at
    /// most rescan_ms long, asks for a rescan as well. -1: no limit.
    int watch_limit = -1;
    int processor_count() override { return inner_.processor_count(); }
    bool open_for_writing(std::string_view path) override { return inner_.open_for_writing(path); }
    file_lock lock_file(dos_handle h, bool wait) override { return inner_.lock_file(h, wait); }

private:
    int watched_ = 0;
    bool past_limit_ = false;
    struct plan {
        int nth;
        dos_error err;
        bool short_write;
        kernel_copy_status copy_status = kernel_copy_status::failed;
    };

    // The plan of a failing call, or nullptr; `path` (or the path that
    // `handle` was opened with) for the faults that follow a file.
    const plan* failing(svc_call call, std::string_view path, dos_handle handle) {
        std::lock_guard<std::mutex> hold(lock_);
        if (++total_ == crash_at_) std::_Exit(crash_status);
        int n = ++counts_[call];
        auto it = plans_.find(call);
        if (it != plans_.end() && it->second.nth == n) return &it->second;
        if (file_plans_.empty()) return nullptr;
        std::string p(path);
        if (handle != no_handle) {
            auto named = handle_paths_.find(handle);
            if (named != handle_paths_.end()) p = named->second;
        }
        const std::string suffix = '\0' + std::to_string(static_cast<int>(call));
        for (const auto& [key, fp] : file_plans_) {
            std::string_view name(key.data(), key.size() - suffix.size());
            if (key.ends_with(suffix) && p.size() >= name.size() && p.ends_with(name)) return &fp;
        }
        return nullptr;
    }
    bool hit(svc_call call, const plan** which = nullptr, dos_handle handle = no_handle) {
        const plan* p = failing(call, {}, handle);
        if (which) *which = p;
        return p != nullptr;
    }
    template <typename F>
    dos_error opened(svc_call call, dos_handle& h, F real, std::string_view path = {}) {
        if (const plan* p = failing(call, path, no_handle)) {
            h = no_handle;
            return p->err;
        }
        dos_error e = real();
        if (e == dos_error::none && !file_plans_.empty()) {
            std::lock_guard<std::mutex> hold(lock_);
            handle_paths_[h] = std::string(path);
        }
        return e;
    }
    void forget(dos_handle h) {
        if (file_plans_.empty()) return;
        std::lock_guard<std::mutex> hold(lock_);
        handle_paths_.erase(h);
    }

    dos_services& inner_;
    std::map<svc_call, plan> plans_;
    std::map<svc_call, int> counts_;
    std::map<std::string, plan> file_plans_;      ///< name, NUL, call: faults that follow a file
    std::map<dos_handle, std::string> handle_paths_;  ///< while file_plans_ are set
    std::mutex lock_;
    std::size_t key_pos_ = 0;
    int total_ = 0;
    int crash_at_ = 0;
};
