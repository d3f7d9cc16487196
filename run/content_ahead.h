// Looks at the contents of files (--content) made ahead of the pass on a few
// threads, and taken in file order.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/content_reader.h"
#include "run_state.h"

/// The threads that look at the contents of the files ahead of the pass.
///
/// The pass stays the one thread that decides, in file order. As it takes
/// each file it looks ahead in the search's snapshot, by name alone as the
/// workers' window of copies does (slot_by_name): each later file that no
/// rule names is handed to a thread, which opens and looks at it with a
/// handle of libmagic of its own (look_at_content). A file that a rule names
/// is never handed out, so never opened. At the file's turn the pass takes
/// the facts made ahead, waiting while the look is under way, or looks
/// itself when it was not handed out; they count only when the file is the
/// one that was looked at (what the pass found at its turn, rs.entry_seen, is
/// what the thread's handle showed), else the pass looks again, as the
/// serial run would. What the facts make of the file (route_by_content) is
/// decided by the pass, so every line, log and script is the serial run's.
///
/// Threads start only once the window holds more than a handful of files to
/// look at; with --jobs=1 there are none, and the pass looks at each file
/// itself.
class content_ahead {
  public:
    /// Threads for --content: as many as --jobs gives, else the processors
    /// up to four; none without --content or with one job.
    content_ahead(run_state& rs, const dos_find& search);
    ~content_ahead();
    content_ahead(const content_ahead&) = delete;
    content_ahead& operator=(const content_ahead&) = delete;

    /// True when the looks may be made ahead; otherwise the pass looks at
    /// each file itself.
    bool active() const { return threads_wanted_ > 1; }

    /// As the pass takes the snapshot's current file: hands out the looks at
    /// the files that follow, up to the window's depth.
    void look_ahead();

    /// The facts of the current file's contents (rs.work_path), as the pass
    /// would find them looking at it now.
    content_facts facts_of_current();

    /// Until resume(), no thread is inside a look or begins one: the pass
    /// may start a child process (a fork copies only the calling thread, and
    /// a lock that a looking thread held, the allocator's say, would stay
    /// taken in the child for ever).
    void pause();
    void resume();

  private:
    enum class look_state { queued, running, done };
    struct look {
        std::string path;
        look_state state = look_state::queued;
        content_facts facts;
    };
    struct entry {
        std::size_t index = 0;  ///< in the search's snapshot
        bool wanted = false;    ///< no rule names it: its contents will be looked at
        std::string path;       ///< its path, while wanted and not handed out
        /// The look handed out; shared with the thread that makes it, so that
        /// an entry can leave the window while its look goes on.
        std::shared_ptr<look> work;
    };

    bool wants_look(std::size_t index, std::string& path);
    void start_threads();
    void work();
    void release_front();

    run_state& rs_;
    const dos_find& search_;
    std::size_t threads_wanted_ = 0;
    std::size_t predicted_ = 0;  ///< the snapshot index the next prediction takes
    std::size_t handed_to_ = 0;  ///< the snapshot index the next look handed out may take
    std::deque<entry> window_;   ///< by snapshot index, from the current file on
    std::vector<std::thread> threads_;

    std::mutex lock_;
    std::condition_variable work_ready_, work_done_;
    std::deque<std::shared_ptr<look>> queue_;
    std::size_t idle_ = 0;  ///< threads asleep, waiting for a look
    std::size_t running_ = 0;  ///< looks under way
    bool paused_ = false;
    bool stopping_ = false;
};

/// While it lives, the threads of `looks` (nullptr: none) are paused.
class looks_paused {
  public:
    explicit looks_paused(content_ahead* looks) : looks_(looks) {
        if (looks_ != nullptr) looks_->pause();
    }
    ~looks_paused() {
        if (looks_ != nullptr) looks_->resume();
    }
    looks_paused(const looks_paused&) = delete;
    looks_paused& operator=(const looks_paused&) = delete;

  private:
    content_ahead* looks_;
};
