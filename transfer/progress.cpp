#include "progress.h"

#include <algorithm>
#include <string>

#include "text/columns.h"
#include "text/texts.h"
#include "text/voice.h"

namespace {

// `value` tenths of a unit as "12.3".
std::string tenths_text(std::int64_t tenths) {
    return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10);
}

}  // namespace

std::string size_text(std::int64_t bytes) {
    if (bytes < 0) bytes = 0;
    if (bytes < 1000000) return tenths_text(bytes / 100) + " kB";
    if (bytes < 1000000000) return tenths_text(bytes / 100000) + " MB";
    return tenths_text(bytes / 100000000) + " GB";
}

std::string duration_text(std::int64_t seconds) {
    if (seconds < 0) seconds = 0;
    std::int64_t h = seconds / 3600, m = seconds / 60 % 60, s = seconds % 60;
    if (h > 0)
        return format_text("%lld:%02lld:%02lld", static_cast<long long>(h),
                           static_cast<long long>(m), static_cast<long long>(s));
    return format_text("%lld:%02lld", static_cast<long long>(m), static_cast<long long>(s));
}

namespace {

// The meter's words at `rate` bytes a second.
std::string progress_at_rate(const run_state& rs, std::int64_t done, std::int64_t total,
                             std::int64_t rate) {
    // A source that grew since it was opened is as large as what was read.
    if (total < done) total = done;
    int percent = total > 0 ? static_cast<int>(done * 100 / total) : 100;
    // The time left, rounded up to the second: none only when all is done.
    std::string left =
        rate > 0 ? duration_text(((total - done) * 1000 / rate + 999) / 1000) : std::string("-:--");
    return format_text(text(rs, text_id::progress_line), percent, size_text(done).c_str(),
                       size_text(total).c_str(), size_text(rate).c_str(), left.c_str());
}

}  // namespace

std::string progress_text(const run_state& rs, std::int64_t done, std::int64_t total,
                          std::int64_t elapsed_ms) {
    if (elapsed_ms < 1) elapsed_ms = 1;
    return progress_at_rate(rs, done, total, done * 1000 / elapsed_ms);
}

void meter_line::draw(run_state& rs, const std::string& shown) {
    // Columns, not bytes: in UTF-8 a wide character takes two, as its two
    // bytes do in code page 932, where every column is one byte.
    std::size_t columns =
        rs.settings.ext.encoding == text_encoding::utf8 ? display_columns(shown) : shown.size();
    // Back to the start of the line, which a shorter line than the last one
    // also blanks to its end.
    std::string line(1, '\r');
    line += shown;
    if (columns < shown_columns_) line.append(shown_columns_ - columns, ' ');
    if (columns > shown_columns_) shown_columns_ = columns;
    rs.sys.console_write(console_stream::out, line);
}

void meter_line::erase(run_state& rs) {
    if (shown_columns_ == 0) return;
    std::string blank(shown_columns_ + 2, ' ');
    blank.front() = blank.back() = '\r';
    rs.sys.console_write(console_stream::out, blank);
    shown_columns_ = 0;
}

void pass_progress::start() {
    start_ms_ = rs_.sys.clock_ms();
    start_done_ = done_.load(std::memory_order_relaxed);
}

std::int64_t pass_progress::update() {
    // The arrow line waits for the name a worker's copy was given
    // (--keep-both): the cursor stands in it, and no line is drawn over it.
    if (rs_.arrow_due) return progress_interval_ms;
    const std::int64_t now = rs_.sys.clock_ms();
    const std::int64_t elapsed = now - start_ms_;
    if (elapsed < progress_delay_ms) return std::min(progress_delay_ms - elapsed, progress_interval_ms);
    if (line_.shown() && now - drawn_ms_ < progress_interval_ms)
        return progress_interval_ms - (now - drawn_ms_);
    drawn_ms_ = now;
    const std::int64_t done = done_.load(std::memory_order_relaxed);
    const std::int64_t total = total_.load(std::memory_order_relaxed);
    // The rate of the wait: what every copy moved since it began.
    const std::int64_t rate = (done - start_done_) * 1000 / elapsed;
    std::string bytes = progress_at_rate(rs_, done, total, rate);
    line_.draw(rs_, format_text(text(rs_, text_id::progress_files),
                                static_cast<unsigned long>(files_done_),
                                static_cast<unsigned long>(files_), bytes.c_str()));
    return progress_interval_ms;
}

copy_progress::copy_progress(run_state& rs, dos_handle from) : rs_(rs) {
    if (rs.pass_meter != nullptr) {
        // One of a pass's copies on several threads: the pass shows them all.
        pass_ = rs.pass_meter;
        active_ = true;
        total_ = std::max<std::int64_t>(rs.sys.file_length(from), 0);
        pass_->copy_begun(total_);
        if (pass_->drawn_by(rs)) pass_->start();
        return;
    }
    if (!rs.settings.ext.progress || !rs.sys.is_terminal(console_stream::out)) return;
    active_ = true;
    total_ = rs.sys.file_length(from);
    start_ms_ = rs.sys.clock_ms();
}

copy_progress::~copy_progress() {
    if (pass_ == nullptr) {
        line_.erase(rs_);
        return;
    }
    pass_->copy_ended(total_, done_);
    if (pass_->drawn_by(rs_)) pass_->erase();
}

void copy_progress::update(std::int64_t done) {
    if (pass_ != nullptr) {
        pass_->copy_moved(done - done_);
        done_ = done;
        if (pass_->drawn_by(rs_)) pass_->update();
        return;
    }
    std::int64_t now = rs_.sys.clock_ms();
    std::int64_t elapsed = now - start_ms_;
    if (elapsed < progress_delay_ms) return;
    if (line_.shown() && now - drawn_ms_ < progress_interval_ms) return;
    drawn_ms_ = now;
    line_.draw(rs_, progress_text(rs_, done, total_, elapsed));
}
