#include "progress.h"

#include <string>

#include "platform/columns.h"
#include "texts.h"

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

std::string progress_text(const run_state& rs, std::int64_t done, std::int64_t total,
                          std::int64_t elapsed_ms) {
    // A source that grew since it was opened is as large as what was read.
    if (total < done) total = done;
    int percent = total > 0 ? static_cast<int>(done * 100 / total) : 100;
    if (elapsed_ms < 1) elapsed_ms = 1;
    std::int64_t rate = done * 1000 / elapsed_ms;  // bytes a second
    // The time left, rounded up to the second: none only when all is done.
    std::string left =
        rate > 0 ? duration_text(((total - done) * 1000 / rate + 999) / 1000) : std::string("-:--");
    return format_text(text(rs, text_id::progress_line), percent, size_text(done).c_str(),
                       size_text(total).c_str(), size_text(rate).c_str(), left.c_str());
}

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
    std::string shown = progress_text(rs_, done, total_, elapsed);
    // Columns, not bytes: in UTF-8 a wide character takes two, as its two
    // bytes do in code page 932, where every column is one byte.
    std::size_t columns =
        rs_.settings.ext.encoding == text_encoding::utf8 ? display_columns(shown) : shown.size();
    // Back to the start of the line, which a shorter line than the last one
    // also blanks to its end.
    std::string line(1, '\r');
    line += shown;
    if (columns < shown_columns_) line.append(shown_columns_ - columns, ' ');
    if (columns > shown_columns_) shown_columns_ = columns;
    rs_.sys.console_write(console_stream::out, line);
}

void copy_progress::erase() {
    if (shown_columns_ == 0) return;
    std::string blank(shown_columns_ + 2, ' ');
    blank.front() = blank.back() = '\r';
    rs_.sys.console_write(console_stream::out, blank);
    shown_columns_ = 0;
}
