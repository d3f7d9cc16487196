// The progress meter of a long copy (--progress).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

#include "run_state.h"

/// A copy shows its progress once it has taken this long, and redraws it
/// this often.
inline constexpr std::int64_t progress_delay_ms = 1000;
inline constexpr std::int64_t progress_interval_ms = 250;
/// What the engine moves at most between two calls of the meter, where it
/// could move more at once.
inline constexpr std::int64_t progress_piece = std::int64_t{8} << 20;

/// A size as people read it, in units of 10^3: kB below 1 MB, MB below
/// 1 GB, GB from there on, with one decimal ("3.9 MB").
std::string size_text(std::int64_t bytes);
/// Whole seconds as m:ss, or h:mm:ss from an hour on.
std::string duration_text(std::int64_t seconds);
/// One line of the meter, without its CR, in the run's language and
/// encoding: the percentage, the size done and in all, the rate, and the
/// time left at that rate. The one place that words the meter: the meter of
/// a whole pass (pass_progress) words the pass's figures the same way, at
/// the rate of its wait.
std::string progress_text(const run_state& rs, std::int64_t done, std::int64_t total,
                          std::int64_t elapsed_ms);

/// The meter's line on the terminal: drawn over itself from the start of the
/// line, and blanked (CR, blanks, CR) over the widest text it showed.
class meter_line {
  public:
    /// Shows `text` (in the run's encoding) in place of what it showed.
    void draw(run_state& rs, const std::string& text);
    /// Blanks the line, when one is shown.
    void erase(run_state& rs);
    bool shown() const { return shown_columns_ > 0; }

  private:
    std::size_t shown_columns_ = 0;  ///< width of the line on the terminal; 0: none shown
};

/// The one meter of a pass whose copies run on several threads (--jobs).
/// Every copy of the pass, on any thread, adds to its figures (copy_progress
/// does, through atomics); only the pass's own thread draws it, while it waits
/// on the current file's copy or makes one itself, once that has taken longer
/// than a second: a line after the arrow line with the files gone through of
/// all those found, then progress_text over the copies begun so far (the
/// size of a file is known once its copy opens it), at the rate of the wait,
/// redrawn a few times a second and erased when the wait ends, before the
/// pass writes anything else; never while the arrow line waits for the name
/// of the copy (--keep-both). Made only with --progress on a terminal.
class pass_progress {
  public:
    /// For the pass of `rs` over `files` found files.
    pass_progress(run_state& rs, std::size_t files) : rs_(rs), files_(files) {}
    ~pass_progress() { line_.erase(rs_); }
    pass_progress(const pass_progress&) = delete;
    pass_progress& operator=(const pass_progress&) = delete;

    /// From any thread: a copy of a source of `size` bytes begins; it has
    /// moved `bytes` more; it ended having moved `moved` bytes in all (the
    /// size in all becomes what it moved: a copy that failed or a source that
    /// grew).
    void copy_begun(std::int64_t size) { total_.fetch_add(size, std::memory_order_relaxed); }
    void copy_moved(std::int64_t bytes) { done_.fetch_add(bytes, std::memory_order_relaxed); }
    void copy_ended(std::int64_t size, std::int64_t moved) {
        total_.fetch_add(moved - size, std::memory_order_relaxed);
    }

    /// True for the run state of the pass's own thread, which draws.
    bool drawn_by(const run_state& rs) const { return &rs == &rs_; }

    /// The pass's thread only: the pass is at the file after `done` files.
    void at_file(std::size_t done) { files_done_ = done; }
    /// A wait (or a copy of the pass's own) begins: the line shows once it
    /// has lasted progress_delay_ms.
    void start();
    /// Draws the line when it is due. Returns the milliseconds until the
    /// next one may be (at most progress_interval_ms).
    std::int64_t update();
    /// The wait has ended: the line, when shown, is blanked.
    void erase() { line_.erase(rs_); }

  private:
    run_state& rs_;
    const std::size_t files_;
    std::size_t files_done_ = 0;
    std::atomic<std::int64_t> done_{0}, total_{0};
    std::int64_t start_ms_ = 0, start_done_ = 0, drawn_ms_ = 0;
    meter_line line_;
};

/// The transient progress of one copy. On a terminal, once the copy has
/// taken longer than a second, a line follows the arrow line with the
/// percentage, the sizes, the rate and the time left (progress_text),
/// redrawn a few times a second and
/// erased (CR, blanks, CR) when the copy ends, before anything else is
/// written. Without --progress, or when standard output is not a terminal,
/// it asks nothing of the services and writes nothing. In a pass with a
/// pass_progress (rs.pass_meter), the copy feeds that one instead, and shows
/// no line of its own.
class copy_progress {
  public:
    /// Starts timing a copy whose source is open as `from`.
    copy_progress(run_state& rs, dos_handle from);
    ~copy_progress();
    copy_progress(const copy_progress&) = delete;
    copy_progress& operator=(const copy_progress&) = delete;

    /// The hook of the copy engine, called after every piece it moves:
    /// `done` bytes of the source are in the destination so far.
    void moved(std::int64_t done) {
        if (active_) update(done);
    }

    /// The most the engine should move between two calls of moved(), for a
    /// copy that could move `most` in one go (inside the kernel): all of it
    /// when no meter is shown, a few megabytes when one may be.
    std::int64_t piece(std::int64_t most) const {
        return active_ && most > progress_piece ? progress_piece : most;
    }

  private:
    void update(std::int64_t done);

    run_state& rs_;
    pass_progress* pass_ = nullptr;  ///< the pass's meter this copy feeds, if any
    bool active_ = false;
    std::int64_t total_ = 0;
    std::int64_t done_ = 0;  ///< with pass_: what the pass's meter has of this copy
    std::int64_t start_ms_ = 0;
    std::int64_t drawn_ms_ = 0;
    meter_line line_;
};
