// The progress meter of a long copy (--progress).
#pragma once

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
/// time left at that rate. The one place that words the meter: a meter for
/// a whole pass (several copies at once) gives it the pass's figures.
std::string progress_text(const run_state& rs, std::int64_t done, std::int64_t total,
                          std::int64_t elapsed_ms);

/// The transient progress of one copy. On a terminal, once the copy has
/// taken longer than a second, a line follows the arrow line with the
/// percentage, the sizes, the rate and the time left (progress_text),
/// redrawn a few times a second and
/// erased (CR, blanks, CR) when the copy ends, before anything else is
/// written. Without --progress, or when standard output is not a terminal,
/// it asks nothing of the services and writes nothing.
class copy_progress {
  public:
    /// Starts timing a copy whose source is open as `from`.
    copy_progress(run_state& rs, dos_handle from);
    ~copy_progress() { erase(); }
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
    void erase();

    run_state& rs_;
    bool active_ = false;
    std::int64_t total_ = 0;
    std::int64_t start_ms_ = 0;
    std::int64_t drawn_ms_ = 0;
    std::size_t shown_columns_ = 0;  ///< width of the line on the terminal; 0: none shown
};
