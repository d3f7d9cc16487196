#include "content_ahead.h"

#include <algorithm>
#include <cstring>
#include <system_error>

#include "found_name.h"

namespace {

// How far ahead of the pass the window reaches, in files of the snapshot:
// a few looks for each thread, so that none runs dry while the pass takes
// the files before them.
constexpr std::size_t window_depth = 64;

// How many files to look at the window must hold before threads start: for
// fewer, starting them costs more than the looks they would share.
constexpr std::size_t handful = 4;

// The threads when --jobs gives none: more share the processors with the
// pass and gain little, one look of the database being processor work.
constexpr int most_default_threads = 4;

}  // namespace

content_ahead::content_ahead(run_state& rs, const dos_find& search) : rs_(rs), search_(search) {
    const extension_settings& x = rs.settings.ext;
    if (!x.content) return;
    int n = x.jobs;
    if (n <= 0) n = std::min(rs.sys.processor_count(), most_default_threads);
    threads_wanted_ = n > 1 ? static_cast<std::size_t>(n) : 0;
}

content_ahead::~content_ahead() {
    {
        std::lock_guard<std::mutex> hold(lock_);
        stopping_ = true;
        queue_.clear();
    }
    work_ready_.notify_all();
    for (std::thread& t : threads_) t.join();
}

void content_ahead::work() {
    std::unique_lock<std::mutex> hold(lock_);
    for (;;) {
        if (!stopping_ && (paused_ || queue_.empty())) {
            ++idle_;
            work_ready_.wait(hold, [this] { return stopping_ || (!paused_ && !queue_.empty()); });
            --idle_;
        }
        if (stopping_) return;
        std::shared_ptr<look> j = std::move(queue_.front());
        queue_.pop_front();
        j->state = look_state::running;
        ++running_;
        hold.unlock();
        content_facts f = look_at_content(j->path);
        hold.lock();
        j->facts = std::move(f);
        j->state = look_state::done;
        --running_;
        work_done_.notify_all();
    }
}

void content_ahead::pause() {
    std::unique_lock<std::mutex> hold(lock_);
    paused_ = true;
    work_done_.wait(hold, [this] { return running_ == 0; });
}

void content_ahead::resume() {
    std::size_t wake = 0;
    {
        std::lock_guard<std::mutex> hold(lock_);
        paused_ = false;
        wake = std::min(idle_, queue_.size());
    }
    for (; wake != 0; --wake) work_ready_.notify_one();
}

// Starts the threads; as many as the host gives. With none the pass looks at
// every file itself.
void content_ahead::start_threads() {
    threads_.reserve(threads_wanted_);
    try {
        for (std::size_t i = 0; i < threads_wanted_; ++i) threads_.emplace_back([this] { work(); });
    } catch (const std::system_error&) {
        if (threads_.empty()) threads_wanted_ = 0;
    }
}

// True when the file at `index` of the snapshot will be looked at by
// process_file: no rule names it and it is no archive by its name, and the
// pass does not go by it. Its path goes into `path`; the run's fields of the
// current file stay as they are.
bool content_ahead::wants_look(std::size_t index, std::string& path) {
    char work_path[host_path_size];
    char cur_name[host_name_size];
    std::memcpy(work_path, rs_.work_path, sizeof work_path);
    std::memcpy(cur_name, rs_.cur_name, sizeof cur_name);
    const bool current = index + 1 == search_.next;
    bool ok = take_name(rs_, search_.names[index]) &&
              (current || !passed_by(rs_, search_.names[index], search_.number_at(index))) &&
              slot_by_name(rs_) < 0;
    if (ok) path = rs_.work_path;
    std::memcpy(rs_.work_path, work_path, sizeof work_path);
    std::memcpy(rs_.cur_name, cur_name, sizeof cur_name);
    return ok;
}

void content_ahead::release_front() {
    entry& e = window_.front();
    if (e.work) {
        // A look not begun never will be; one under way ends on its own.
        std::lock_guard<std::mutex> hold(lock_);
        if (e.work->state == look_state::queued)
            queue_.erase(std::find(queue_.begin(), queue_.end(), e.work));
    }
    window_.pop_front();
}

void content_ahead::look_ahead() {
    if (!active() || search_.next == 0) return;
    const std::size_t current = search_.next - 1;
    while (!window_.empty() && window_.front().index < current) release_front();
    predicted_ = std::max(predicted_, current);
    const std::size_t until = std::min(search_.names.size(), current + 1 + window_depth);
    while (predicted_ < until) {
        entry e;
        e.index = predicted_++;
        e.wanted = wants_look(e.index, e.path);
        window_.push_back(std::move(e));
    }
    if (window_.empty()) return;
    const std::size_t front = window_.front().index;
    handed_to_ = std::max(handed_to_, current + 1);
    if (threads_.empty()) {
        std::size_t due = 0;
        for (std::size_t i = handed_to_; i < predicted_; ++i) due += window_[i - front].wanted;
        if (due <= handful) return;
        start_threads();
        if (threads_.empty()) return;
    }
    std::vector<std::shared_ptr<look>> handed;
    for (std::size_t i = handed_to_; i < predicted_; ++i) {
        entry& e = window_[i - front];
        if (!e.wanted) continue;
        e.work = std::make_shared<look>();
        e.work->path = std::move(e.path);
        handed.push_back(e.work);
    }
    handed_to_ = predicted_;
    if (handed.empty()) return;
    std::size_t wake = 0;
    {
        std::lock_guard<std::mutex> hold(lock_);
        queue_.insert(queue_.end(), handed.begin(), handed.end());
        wake = std::min(idle_, queue_.size());
    }
    for (; wake != 0; --wake) work_ready_.notify_one();
}

content_facts content_ahead::facts_of_current() {
    const std::size_t current = search_.next - 1;
    entry* e = !window_.empty() && window_.front().index == current ? &window_.front() : nullptr;
    if (e == nullptr || !e->work || e->work->path != rs_.work_path)
        return look_at_content(rs_.work_path);
    std::shared_ptr<look> j = std::move(e->work);
    {
        std::unique_lock<std::mutex> hold(lock_);
        if (j->state == look_state::queued) {
            // No thread has come to it yet: the pass looks itself.
            queue_.erase(std::find(queue_.begin(), queue_.end(), j));
            hold.unlock();
            return look_at_content(rs_.work_path);
        }
        work_done_.wait(hold, [&] { return j->state == look_state::done; });
    }
    // The facts are the file's only if it is the file the pass found at its
    // turn, in the same state; one changed since is looked at again.
    if (j->facts.opened && rs_.entry_seen && same_file_state(*rs_.entry_seen, j->facts.seen))
        return std::move(j->facts);
    return look_at_content(rs_.work_path);
}
