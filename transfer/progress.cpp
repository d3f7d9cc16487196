#include "progress.h"

#include <string>

#include "texts.h"

namespace {

// Bytes per second in megabytes (10^6), with one decimal.
std::string rate_text(std::int64_t bytes, std::int64_t ms) {
    std::int64_t tenths = bytes / (ms * 100);
    return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10);
}

}  // namespace

copy_progress::copy_progress(run_state& rs, dos_handle from) : rs_(rs) {
    if (!rs.settings.ext.progress || !rs.sys.is_terminal(console_stream::out)) return;
    active_ = true;
    total_ = rs.sys.file_length(from);
    start_ms_ = rs.sys.clock_ms();
}

void copy_progress::update(std::int64_t done) {
    std::int64_t now = rs_.sys.clock_ms();
    std::int64_t elapsed = now - start_ms_;
    if (elapsed < progress_delay_ms) return;
    if (shown_columns_ > 0 && now - drawn_ms_ < progress_interval_ms) return;
    drawn_ms_ = now;
    // A source that grew since it was opened is as large as what was read.
    std::int64_t total = total_ > done ? total_ : done;
    int percent = total > 0 ? static_cast<int>(done * 100 / total) : 100;
    std::string done_text = std::to_string(done), total_text = std::to_string(total);
    std::string rate = rate_text(done, elapsed);
    // In code page 932 every column of the line is one byte: that is its width.
    std::string measure = format_text(
        catalog_text(text_id::progress_line, rs_.settings.ext.lang, text_encoding::cp932), percent,
        done_text.c_str(), total_text.c_str(), rate.c_str());
    // Back to the start of the line, which a shorter line than the last one
    // also blanks to its end.
    std::string line(1, '\r');
    line += format_text(text(rs_, text_id::progress_line), percent, done_text.c_str(),
                        total_text.c_str(), rate.c_str());
    if (measure.size() < shown_columns_) line.append(shown_columns_ - measure.size(), ' ');
    if (measure.size() > shown_columns_) shown_columns_ = measure.size();
    rs_.sys.console_write(console_stream::out, line);
}

void copy_progress::erase() {
    if (shown_columns_ == 0) return;
    std::string blank(shown_columns_ + 2, ' ');
    blank.front() = blank.back() = '\r';
    rs_.sys.console_write(console_stream::out, blank);
    shown_columns_ = 0;
}
