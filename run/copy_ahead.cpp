#include "copy_ahead.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "classify/destinations.h"
#include "found_name.h"
#include "process.h"
#include "transfer/journal_hooks.h"
#include "transfer/keep_both.h"
#include "transfer/move.h"
#include "transfer/path_parts.h"

namespace {

// How many files per worker the window holds: enough that the workers
// seldom run dry and sleep, and that one worker held up (its processor
// taken by another program, a slow create) does not hold up the rest; few
// enough that memory stays small (a few hundred bytes a file). With four,
// eight workers copying 20,000 small files on a busy machine were slower
// than the serial run; with 32 they took about half its time.
constexpr std::size_t files_per_worker = 32;

// Under --journal: how many files the window plans beyond the workers'
// window, and about how many plans go to the disk together. A flush of the
// journal costs about as much as a few hundred small copies.
constexpr std::size_t planned_files = 1024;
// How many files the window grows by at most each time the pass takes one.
constexpr std::size_t plan_step = 8;

// How many queued copies wake one idle worker. Waking a thread costs the
// pass more than a small copy costs a worker, so a worker is woken only
// for a few copies at once, and takes them all before it sleeps again.
constexpr std::size_t copies_per_wake = 8;

// How many copies made ahead may wait, whole and unnamed, for their turn:
// each holds its file open, and the process has only so many handles.
constexpr std::size_t most_held = 256;

// A destination as two files of the window are compared: two spellings
// that a folder which ignores letter case takes for one name are one.
std::string key_of(std::string_view path) {
    std::string k(path);
    for (char& c : k) {
        if (c == '\\') c = '/';
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return k;
}

// A result that copies running at once may have made: a full disk, no
// handle (for the destination, or for the source, which reads as
// unreadable), or any other failure of the fill, whose cause the outcome
// does not tell.
bool may_be_shared_fault(const new_copy& r) {
    if (r.create != dos_error::none) return r.create == dos_error::too_many_open;
    return r.result != outcome_code::transferred;
}

// Whether `src` still names the file that a move's copy made ahead read, in
// the state it was read in.
bool unchanged_since(dos_services& sys, const char* src, const copy_record& rec) {
    file_identity now;
    return rec.source_known && sys.identify_path(src, now) && same_file_state(now, rec.source);
}

// The copy buffers of one worker's run state.
bool allocate_buffers(run_state& rs) {
    for (char*& b : rs.copy_buffers) {
        b = rs.sys.allocate_buffer(copy_block_size);
        if (b == nullptr) return false;
    }
    return true;
}

void release_buffers(run_state& rs) {
    for (char*& b : rs.copy_buffers) {
        if (b != nullptr) rs.sys.release_buffer(b);
        b = nullptr;
    }
}

}  // namespace

copy_ahead::copy_ahead(run_state& rs, const dos_find& search)
    : rs_(rs), search_(search), kept_(std::make_unique<fields>()) {
    const run_settings& s = rs.settings;
    // A dry run copies nothing, so there is nothing to copy ahead: it is the
    // serial run, whose lines every --jobs run shows.
    if (s.batch_mode || s.ext.dry_run) return;
    // Under --journal the window's transfers are planned in the journal, many
    // files at a time, with workers or without.
    planning_ = rs.journal != nullptr;
    if (s.ext.jobs <= 1) {
        if (planning_) depth_ = 1;  // the current file, planned with the files after it
        return;
    }
    const auto count = static_cast<std::size_t>(s.ext.jobs);
    depth_ = count * files_per_worker;
    for (std::size_t i = 0; i < count; ++i) {
        auto w = std::make_unique<worker>(rs.sys);
        w->rs.settings = s;
        w->rs.settings.ext.progress = false;  // workers never write to the console
        if (planning_) w->rs.journal = rs.journal;
        w->rs.worker = true;
        if (!allocate_buffers(w->rs)) {
            release_buffers(w->rs);
            break;
        }
        workers_.push_back(std::move(w));
    }
    if (!workers_.empty() && s.ext.progress && rs.sys.is_terminal(console_stream::out)) {
        meter_ = std::make_unique<pass_progress>(rs, search.names.size());
        rs.pass_meter = meter_.get();
        for (auto& w : workers_) w->rs.pass_meter = meter_.get();
    }
    for (auto& w : workers_) w->thread = std::thread([this, p = w.get()] { work(*p); });
}

copy_ahead::~copy_ahead() {
    while (!window_.empty()) release_back();
    {
        std::lock_guard<std::mutex> hold(lock_);
        stopping_ = true;
    }
    work_ready_.notify_all();
    for (auto& w : workers_) {
        if (w->thread.joinable()) w->thread.join();
        release_buffers(w->rs);
    }
    // What the watch brings later is copied by the pass alone, each copy
    // with its own meter.
    rs_.pass_meter = nullptr;
}

void copy_ahead::work(worker& w) {
    std::unique_lock<std::mutex> hold(lock_);
    for (;;) {
        if (!stopping_ && (paused_ || queue_.empty() || held_ >= most_held)) {
            ++idle_;
            work_ready_.wait(hold, [this] {
                return stopping_ || (!paused_ && !queue_.empty() && held_ < most_held);
            });
            --idle_;
        }
        if (stopping_) return;
        job* j = queue_.front();
        queue_.pop_front();
        execute(w.rs, *j, hold);
    }
}

// Makes one copy with `rs` (a worker's, or the pass's own), `hold` locked
// before and after; copies that overlap in time are marked shared, and so is
// one made while others wait unnamed (they hold room and handles too).
void copy_ahead::execute(run_state& rs, job& j, std::unique_lock<std::mutex>& hold) {
    j.state = job_state::running;
    if (!running_.empty() || held_ != 0) {
        j.shared = true;
        for (job* other : running_) other->shared = true;
    }
    running_.push_back(&j);
    hold.unlock();
    new_copy r = copy_new(rs, j.src.c_str(), j.dst.c_str(), j.move ? &j.rec : nullptr);
    hold.lock();
    j.result = r;
    if (r.unnamed != no_handle) ++held_;
    j.state = job_state::done;
    running_.erase(std::find(running_.begin(), running_.end(), &j));
    work_done_.notify_all();
}

// Takes the unnamed copy of a finished job out of the window's count; the
// caller names or closes it. A worker held back by the count may go on.
dos_handle copy_ahead::take_unnamed(job& j) {
    dos_handle h = j.result.unnamed;
    if (h == no_handle) return h;
    j.result.unnamed = no_handle;
    bool was_full = false;
    {
        std::lock_guard<std::mutex> hold(lock_);
        was_full = held_-- >= most_held;
    }
    // Only a worker held back by the count waits for this; waking one that
    // waits for copies would cost the pass a call per file.
    if (was_full) work_ready_.notify_one();
    return h;
}

// The destination process_file will give the file at `index` of the
// snapshot, from its name alone; the run's fields of the current file stay
// as they are. False for an archive by its extension, whose slot only its
// members give, and for a name or destination that does not fit.
bool copy_ahead::predict(std::size_t index, std::string& src, std::string& dst, bool& ahead,
                         std::optional<file_identity>* file) {
    fields& kept = *kept_;
    std::memcpy(kept.work_path, rs_.work_path, sizeof kept.work_path);
    std::memcpy(kept.cur_name, rs_.cur_name, sizeof kept.cur_name);
    std::memcpy(kept.dest_path, rs_.dest_path, sizeof kept.dest_path);
    // A file the pass goes by is not copied ahead either; the current one
    // the pass has judged already.
    const bool current = index + 1 == search_.next;
    bool ok = take_name(rs_, search_.names[index]) &&
              (current || (!passes_link(rs_, false, file) &&
                           !passed_by(rs_, search_.names[index], search_.number_at(index))));
    int slot = ok ? slot_by_name(rs_) : 0;
    ok = ok && slot != 0 && build_destination(rs_, slot);
    if (ok) {
        src = rs_.work_path;
        dst = rs_.dest_path;
    }
    std::memcpy(rs_.work_path, kept.work_path, sizeof kept.work_path);
    std::memcpy(rs_.cur_name, kept.cur_name, sizeof kept.cur_name);
    std::memcpy(rs_.dest_path, kept.dest_path, sizeof kept.dest_path);
    // A move within one file system is a rename, which takes no copy; one
    // onto another is a copy first, which a worker can make. Under --content
    // a name that no rule names goes where its contents send it, which the
    // pass learns only at its turn: its copy is not made ahead.
    ahead = ok && !(slot < 0 && rs_.settings.ext.content) &&
            (!rs_.settings.ext.move || other_volume(src, dst));
    return ok;
}

// True when the folder of `src` and the one `dst` goes into (or the first
// of its parents there is) are on two volumes, so that no rename can take
// the file there. Volumes are looked up once a folder (the folders a run
// sorts into are few); a folder not made yet takes its parent's, until the
// window grows again, when it is looked up again.
bool copy_ahead::other_volume(const std::string& src, const std::string& dst) {
    auto volume_of = [this](std::string folder, std::uint64_t& v) {
        std::vector<std::string> missing;
        for (;;) {
            const std::string key = folder.empty() ? std::string(".") : folder;
            if (auto it = volumes_.find(key); it != volumes_.end()) {
                v = it->second;
                return true;
            }
            if (auto it = unmade_.find(key); it != unmade_.end()) {
                v = it->second;
                return true;
            }
            file_identity id;
            if (rs_.sys.identify_path(key, id)) {
                if (volumes_.size() < 4096) volumes_.emplace(key, id.volume);
                v = id.volume;
                for (const std::string& m : missing)
                    if (unmade_.size() < 4096) unmade_.emplace(m, v);
                return true;
            }
            missing.push_back(key);
            std::string up = folder_of(folder);
            if (up == folder || folder.empty()) return false;
            folder = std::move(up);
        }
    };
    std::uint64_t from = 0, to = 0;
    return volume_of(folder_of(src), from) && volume_of(folder_of(dst), to) && from != to;
}

// The file the pass has just taken from the snapshot, judged when the
// window took it in: a file the window predicted (and perhaps copied ahead)
// was found not to be one the pass goes by, and the run's own files are
// known before the pass begins.
bool copy_ahead::goes_by(const std::string& name) {
    const std::size_t current = search_.next - 1;
    for (const entry& e : window_) {
        if (e.index > current) break;
        if (e.index == current && (e.work || e.judged)) return false;
    }
    return passed_by(rs_, name, search_.number_at(current));
}

void copy_ahead::look_ahead() {
    if (!active() || search_.next == 0) return;
    const std::size_t current = search_.next - 1;
    // A file the pass went by without copying it (its archive was refused,
    // say) takes its copy made ahead with it.
    while (!window_.empty() && window_.front().index < current) release_front();
    predicted_ = std::max(predicted_, current);
    unmade_.clear();
    // Under --journal the window reaches a thousand files beyond the workers'
    // reach, a few files more each time (so that the pass never stops long
    // while the workers wait), and the plans written since the last flush go
    // to the disk together, by the journal's own thread, once the first of
    // them is half a thousand files away: no transfer of them begins before
    // that flush is over. Copies are handed out as their files come within
    // the workers' reach.
    std::size_t until = current + depth_;
    if (planning_) {
        const std::size_t most = until + planned_files;
        // A few more than the one file the pass takes each time; all that is
        // missing when the window is short (at the start, after a drop).
        until = predicted_ < until + planned_files / 2 ? most
                                                        : std::min(most, predicted_ + plan_step);
    }
    while (predicted_ < search_.names.size() && predicted_ < until) {
        entry e;
        e.index = predicted_++;
        bool ahead = false;
        std::optional<file_identity> file;
        if (predict(e.index, e.src, e.dst, ahead, planning_ ? &file : nullptr)) {
            e.judged = e.index != current;
            e.key = key_of(e.dst);
            // Two files of one destination are decided in file order, by the
            // pass: the second meets what the first left.
            const bool clash = keys_.count(e.key) != 0;
            ++keys_[e.key];
            // The plan's facts of the source are those of the look that
            // found it no link, where there was one.
            if (planning_) plan(e, e.src, file ? &*file : nullptr);
            e.ahead = ahead && !clash && !workers_.empty();
        }
        if (!e.ahead) e.src.clear();
        window_.push_back(std::move(e));
    }
    if (planning_ && flushed_to_ < predicted_ &&
        (flushed_to_ < current + depth_ + planned_files / 2 || predicted_ == search_.names.size())) {
        journal_flush_plans(rs_);
        flushed_to_ = predicted_;
    }
    if (window_.empty()) return;
    // The window's indexes follow one another from its front.
    std::vector<job*> handed;
    const std::size_t front = window_.front().index;
    // Under --journal only files whose plans are written (their flush under
    // way or over) are handed out.
    std::size_t reach = std::min(current + depth_, predicted_);
    if (planning_) reach = std::min(reach, flushed_to_);
    for (std::size_t i = std::max(handed_to_, front); i < reach; ++i) {
        entry& e = window_[i - front];
        if (!e.ahead) continue;
        e.ahead = false;
        e.work = std::make_unique<job>();
        e.work->src = std::move(e.src);
        e.work->dst = e.dst;
        e.work->move = rs_.settings.ext.move;
        handed.push_back(e.work.get());
    }
    handed_to_ = std::max(handed_to_, reach);
    if (handed.empty()) return;
    {
        std::lock_guard<std::mutex> hold(lock_);
        queue_.insert(queue_.end(), handed.begin(), handed.end());
    }
    wake_workers(predicted_ == search_.names.size());
}

// The journal's plans of the transfers the pass will make of the entry's
// file from `src`, as the engine will ask for them: a copy to the
// destination, or a move as a rename and, onto another volume, as a copy.
// Under --keep-both a destination that is taken (on the disk, or by a plan
// of the window) takes the first free numbered name, and the rename to the
// plain name that comes first is planned too. False when nothing was
// planned.
bool copy_ahead::plan(entry& e, const std::string& src, const file_identity* file) {
    const std::string abs_src = absolute_of(src);
    if (abs_src.empty()) return false;
    e.plan_src = src;
    const journal_facts facts =
        file != nullptr ? facts_of(*file) : facts_of_path(rs_.sys, src.c_str());
    std::string dst = e.dst;
    if (rs_.settings.ext.keep_both && taken(dst)) dst = free_numbered(e.dst);
    auto plan_one = [&](transfer_kind kind, const std::string& to) {
        journal_plan(rs_, kind, src, abs_src, facts, to, absolute_of(to));
    };
    if (rs_.settings.ext.move) {
        plan_one(transfer_kind::rename, e.dst);
        if (dst != e.dst) plan_one(transfer_kind::rename, dst);
        if (other_volume(src, e.dst)) plan_one(transfer_kind::move_copy, dst);
    } else {
        plan_one(transfer_kind::copy, dst);
    }
    e.plan_dst = dst;
    ++planned_dsts_[dst];
    return true;
}

// The absolute path of `path`, as the host forms it, asked of the host once
// for each folder: the rest of the folder's names follow its answer.
std::string copy_ahead::absolute_of(const std::string& path) {
    const std::size_t leaf = leaf_start(path);
    const std::string folder = path.substr(0, leaf);
    const std::string_view name = std::string_view(path).substr(leaf);
    if (auto it = absolute_folders_.find(folder); it != absolute_folders_.end())
        return it->second + std::string(name);
    std::string whole = rs_.sys.absolute_path(path);
    if (!name.empty() && whole.size() > name.size() && whole.ends_with(name) &&
        absolute_folders_.size() < 4096)
        absolute_folders_.emplace(folder, whole.substr(0, whole.size() - name.size()));
    return whole;
}

// True when `dst` is on the disk or planned for a file of the window.
bool copy_ahead::taken(const std::string& dst) {
    file_identity id;
    return planned_dsts_.count(dst) != 0 || rs_.sys.identify_path(dst, id);
}

// The first numbered name beside `dst` that is not taken. The names below
// the last one given for `dst` are taken already.
std::string copy_ahead::free_numbered(const std::string& dst) {
    unsigned& n = numbered_[dst];
    std::string name;
    do name = numbered_destination(rs_, dst, ++n);
    while (n < keep_both_most && taken(name));
    return name;
}

// Wakes idle workers for the queued copies: one per few of them, or with
// `all` (the snapshot has no more files to hand out, so no more come to
// share a wake), one for each.
void copy_ahead::wake_workers(bool all) {
    std::size_t wake = 0;
    {
        std::lock_guard<std::mutex> hold(lock_);
        wake = wakes_due(all);
    }
    for (; wake != 0; --wake) work_ready_.notify_one();
}

std::size_t copy_ahead::wakes_due(bool all) const {
    if (paused_) return 0;
    return std::min(idle_, all ? queue_.size() : queue_.size() / copies_per_wake);
}

// Waits, `hold` locked, until `done` holds. With the pass's meter, the wait
// shows it once it has lasted a second, redrawn while it lasts and erased at
// its end; the lock is not held while the meter writes.
template <class Done>
void copy_ahead::await(std::unique_lock<std::mutex>& hold, Done done) {
    if (meter_ == nullptr || done()) {
        work_done_.wait(hold, done);
        return;
    }
    hold.unlock();
    meter_->start();
    hold.lock();
    while (!done()) {
        hold.unlock();
        const std::int64_t next = meter_->update();
        hold.lock();
        work_done_.wait_for(hold, std::chrono::milliseconds(std::max<std::int64_t>(next, 1)), done);
    }
    hold.unlock();
    meter_->erase();
    hold.lock();
}

void copy_ahead::wait_done(job& j) {
    std::unique_lock<std::mutex> hold(lock_);
    work_done_.wait(hold, [&] { return j.state == job_state::done; });
}

// Takes a job out of the queue before a worker starts it. False when a
// worker has it already.
bool copy_ahead::unqueue(job& j) {
    std::lock_guard<std::mutex> hold(lock_);
    if (j.state == job_state::cancelled) return true;
    if (j.state != job_state::queued) return false;
    queue_.erase(std::find(queue_.begin(), queue_.end(), &j));
    j.state = job_state::cancelled;
    return true;
}

// The workers stop, and the pass meets the host as the serial run does:
// later files' copies that wait unnamed hold handles and room that the serial
// run would not have taken yet, so they go, to be made again after.
void copy_ahead::pause() {
    bool held = false;
    {
        std::unique_lock<std::mutex> hold(lock_);
        paused_ = true;
        await(hold, [this] { return running_.empty(); });
        held = held_ != 0;
    }
    if (!held || search_.next == 0) return;
    // What the window predicted and planned of the later files stays: the
    // pass's own transfer changes none of it, except a numbered name that
    // --keep-both chose by what the disk held.
    if (rs_.settings.ext.keep_both)
        drop_after(search_.next - 1);
    else
        drop_copies_after(search_.next - 1);
}

void copy_ahead::resume() {
    {
        std::lock_guard<std::mutex> hold(lock_);
        paused_ = false;
    }
    wake_workers(predicted_ == search_.names.size());
}

// Cancels an entry's copy: not started, it never will be; started, it
// ends first; the file it made, which has no name yet, is closed and so gone.
// Nothing under any name is touched.
void copy_ahead::drop(entry& e) {
    if (!e.work) return;
    if (!unqueue(*e.work)) {
        wait_done(*e.work);
        dos_handle h = take_unnamed(*e.work);
        if (h != no_handle) rs_.sys.close(h);
        end_unused(*e.work);
    }
    e.work.reset();
}

// The journal's record of a copy made ahead that the pass does not take
// (cancelled, or made again): it ends as failed, its file gone.
void copy_ahead::end_unused(job& j) {
    journal_end(rs_, j.result.journal, outcome_code::other_error);
    journal_end(rs_, j.rec.journal, outcome_code::other_error);
}

// An entry leaves the window: its copy is dropped, its destination no
// longer held.
void copy_ahead::release(entry& e) {
    drop(e);
    if (!e.plan_src.empty()) {
        journal_retire(rs_, e.plan_src);
        auto it = planned_dsts_.find(e.plan_dst);
        if (--it->second == 0) planned_dsts_.erase(it);
        e.plan_src.clear();
    }
    if (e.key.empty()) return;
    auto it = keys_.find(e.key);
    if (--it->second == 0) keys_.erase(it);
}

void copy_ahead::release_front() {
    release(window_.front());
    window_.pop_front();
}

void copy_ahead::release_back() {
    release(window_.back());
    window_.pop_back();
}

void copy_ahead::drop_after(std::size_t index) {
    while (!window_.empty() && window_.back().index > index) release_back();
    predicted_ = std::min(predicted_, index + 1);
    handed_to_ = std::min(handed_to_, index + 1);
    flushed_to_ = std::min(flushed_to_, index + 1);
}

// The copies made ahead of the files after `index` go, and are handed out
// again as those files come within the workers' reach; the window keeps
// what it predicted of them. Under --journal a copy that was begun took its
// plan with it (its record ends as failed): its file is planned again, and
// the new plans go to the disk together.
void copy_ahead::drop_copies_after(std::size_t index) {
    bool planned = false;
    for (auto e = window_.rbegin(); e != window_.rend() && e->index > index; ++e) {
        if (!e->work) continue;
        std::string src = e->work->src;
        const bool begun = e->work->result.journal.serial != 0 || e->work->rec.journal.serial != 0;
        drop(*e);
        if (planning_ && begun && !e->plan_src.empty()) {
            const std::string from = std::move(e->plan_src);
            e->plan_src.clear();
            journal_retire(rs_, from);
            auto it = planned_dsts_.find(e->plan_dst);
            if (--it->second == 0) planned_dsts_.erase(it);
            planned = plan(*e, from) || planned;
        }
        e->src = std::move(src);
        e->ahead = true;
    }
    handed_to_ = std::min(handed_to_, index + 1);
    if (planned) journal_flush_plans(rs_);
}

// The whole transfer of the current file by the pass, with the workers
// paused.
outcome copy_ahead::own_transfer(const char* src, const char* dst) {
    pause();
    outcome r = finish(src, dst, nullptr, nullptr);
    resume();
    return r;
}

outcome copy_ahead::finish(const char* src, const char* dst, const new_copy* first,
                           copy_record* rec) {
    if (!rs_.settings.ext.move)
        return first != nullptr ? finish_copy(rs_, src, dst, *first) : copy_file(rs_, src, dst);
    return first != nullptr ? move_copied(rs_, src, dst, *first, *rec)
                            : move_file(rs_, src, dst);
}

outcome copy_ahead::transfer(const char* src, const char* dst) {
    const std::size_t current = search_.next - 1;
    if (meter_ != nullptr) meter_->at_file(current);
    entry* e = !window_.empty() && window_.front().index == current ? &window_.front() : nullptr;
    if (e == nullptr || !e->work) return own_transfer(src, dst);
    if (e->work->src != src || e->work->dst != dst) {
        drop(*e);
        return own_transfer(src, dst);
    }
    {
        std::unique_lock<std::mutex> hold(lock_);
        if (e->work->state == job_state::queued) {
            // No worker has come to it yet: the pass makes it, as one more.
            queue_.erase(std::find(queue_.begin(), queue_.end(), e->work.get()));
            execute(rs_, *e->work, hold);
        }
        await(hold, [&] { return e->work->state == job_state::done; });
    }
    if (e->work->move && e->work->result.create == dos_error::none &&
        e->work->result.result == outcome_code::transferred &&
        !unchanged_since(rs_.sys, src, e->work->rec)) {
        // The serial run reads the source at its turn: one that changed since
        // the copy was made ahead (an earlier move took another hard link of
        // it away, a link no longer leads to it) is moved by the pass, with
        // that copy gone.
        drop(*e);
        return own_transfer(src, dst);
    }
    new_copy first = e->work->result;
    first.unnamed = take_unnamed(*e->work);
    const bool shared = e->work->shared;
    // A copy made again by the pass has a record of its own.
    if (may_be_shared_fault(first) && shared) end_unused(*e->work);
    copy_record rec = std::move(e->work->rec);
    e->work.reset();
    if (may_be_shared_fault(first) && shared) {
        // The other copies may have taken the room or the handles that this
        // one lacked: it is made again, alone, with no later copy on the disk.
        drop_after(current);
        return own_transfer(src, dst);
    }
    // A copy that was made gets its name here, at its turn, and a move's
    // copy the checks and the removal of its source. No later file's copy
    // has a name yet, so whatever the name meets, the serial run met too.
    if (first.create == dos_error::none) return finish(src, dst, &first, &rec);
    pause();
    outcome r = finish(src, dst, &first, &rec);
    // The folder this file's copy went into is made now: the later copies
    // into it that found it missing go back to the workers.
    if (first.create == dos_error::path_not_found && r != outcome_code::no_directory)
        requeue_missing_folder(current, folder_of(dst));
    resume();
    return r;
}

bool copy_ahead::give_room() {
    {
        std::lock_guard<std::mutex> hold(lock_);
        if (!paused_ || !running_.empty()) return false;
    }
    const std::size_t current = search_.next - 1;
    bool held = false;
    for (const entry& e : window_)
        held = held || (e.index > current && e.work && e.work->state == job_state::done &&
                        e.work->result.create == dos_error::none);
    if (held) drop_after(current);
    return held;
}

// Queues again each copy after `index` into `folder` whose create found the
// folder missing; it touched nothing. Copies into other folders wait for
// their own file's turn, as each folder is made in file order. The workers
// are paused.
void copy_ahead::requeue_missing_folder(std::size_t index, const std::string& folder) {
    std::lock_guard<std::mutex> hold(lock_);
    for (entry& e : window_) {
        if (e.index <= index || !e.work || e.work->state != job_state::done ||
            e.work->result.create != dos_error::path_not_found || folder_of(e.work->dst) != folder)
            continue;
        job& j = *e.work;
        j.state = job_state::queued;
        j.shared = false;
        j.result = new_copy();
        j.rec = copy_record();
        queue_.push_back(&j);
    }
}

void copy_ahead::cancel_later() {
    if (!active() || search_.next == 0) return;
    drop_after(search_.next - 1);
}
