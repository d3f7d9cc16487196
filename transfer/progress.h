// The progress meter of a long copy (--progress).
#pragma once

#include <cstddef>
#include <cstdint>

#include "run_state.h"

/// A copy shows its progress once it has taken this long, and redraws it
/// this often.
inline constexpr std::int64_t progress_delay_ms = 1000;
inline constexpr std::int64_t progress_interval_ms = 250;
/// What the engine moves at most between two calls of the meter, where it
/// could move more at once.
inline constexpr std::int64_t progress_piece = std::int64_t{8} << 20;

/// The transient progress of one copy. On a terminal, once the copy has
/// taken longer than a second, a line follows the arrow line with the
/// percentage, the bytes done and the rate, redrawn a few times a second and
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
