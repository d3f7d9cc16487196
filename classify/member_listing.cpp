/*
 * Formats listing lines and gathers them, so that the console is written in large pieces and not
 * once for each line. A line first goes through a small formatter that knows the plain conversions
 * and builds it on the stack; a format it does not know, or a line too long for its buffer, goes
 * through the general formatter instead. Both ways turn "\n" into CR LF. Text below the piece size
 * stays pending until flush is called.
 */
#include "member_listing.h"

#include <charconv>
#include <cstdio>
#include <string_view>

namespace {

// How many bytes of member lines are gathered before they are written.
constexpr std::size_t listing_piece = 16 * 1024;

void append_text(std::string& out, std::string_view text) {
    for (std::size_t at; (at = text.find('\n')) != std::string_view::npos;) {
        out.append(text.substr(0, at));
        out.append("\r\n");
        text.remove_prefix(at + 1);
    }
    out.append(text);
}

/// A line as it is built: bytes put one by one, "\n" as CR LF, into a
/// buffer on the stack; `full` once a byte did not fit.
struct line_buffer {
    char bytes[512];
    std::size_t length = 0;
    // Stays set once raised; append_line_format then drops the whole line, so a cut one does not
    // reach the listing.
    bool full = false;

    void put(char c) {
        if (c == '\n') put_raw('\r');
        put_raw(c);
    }
    void put_raw(char c) {
        if (length == sizeof bytes) {
            full = true;
            return;
        }
        bytes[length++] = c;
    }
    void put(std::string_view text) {
        for (char c : text) put(c);
    }
    void pad(std::size_t n, char c) {
        for (; n != 0; --n) put_raw(c);
    }
};

// One field padded to `width`: spaces on the right with '-', zeros after the
// sign with '0' (numbers only), spaces on the left otherwise.
void put_padded(line_buffer& line, std::string_view field, std::size_t width, bool left,
                bool zeros) {
    // The width counts the field's bytes as given, before a "\n" in it grows to two.
    std::size_t pad = field.size() < width ? width - field.size() : 0;
    if (left) {
        line.put(field);
        line.pad(pad, ' ');
    } else if (zeros) {
        // The sign goes ahead of the zeros: -5 in width 4 becomes "-005".
        if (!field.empty() && field[0] == '-') {
            line.put_raw('-');
            field.remove_prefix(1);
        }
        line.pad(pad, '0');
        line.put(field);
    } else {
        line.pad(pad, ' ');
        line.put(field);
    }
}

template <class Number>
std::string_view number_text(char (&buf)[24], Number v) {
    // A 64-bit number takes at most 20 characters, so the conversion cannot run out of room; the
    // view returned points into buf.
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string_view(buf, static_cast<std::size_t>(r.ptr - buf));
}

}  // namespace

bool append_line_format(std::string& out, const char* fmt, va_list ap) {
    // Checked whole before anything is taken from `ap`, so that a format it
    // does not know leaves the arguments to vsnprintf.
    for (const char* p = fmt; *p != '\0'; ++p) {
        if (*p != '%') continue;
        ++p;
        if (*p == '%') continue;
        bool zeros = false;
        for (; *p == '-' || *p == '0'; ++p) zeros = zeros || *p == '0';
        while (*p >= '0' && *p <= '9') ++p;
        if (*p == 'l') {
            ++p;
            if (*p != 'd' && *p != 'u') return false;
        } else if (*p == 's' || *p == 'c') {
            if (zeros) return false;
        } else if (*p != 'd' && *p != 'u') {
            // A format that ends right after '%' or a width also lands here, before the loop could
            // step past its terminator.
            return false;
        }
    }
    va_list args;
    // Arguments are read from a copy, so that ap itself is not advanced if the line turns out too
    // long.
    va_copy(args, ap);
    char buf[24];
    line_buffer line;
    for (const char* p = fmt; *p != '\0';) {
        if (*p != '%') {
            line.put(*p++);
            continue;
        }
        ++p;
        if (*p == '%') {
            line.put_raw('%');
            ++p;
            continue;
        }
        bool left = false, zeros = false;
        for (; *p == '-' || *p == '0'; ++p) (*p == '-' ? left : zeros) = true;
        std::size_t width = 0;
        for (; *p >= '0' && *p <= '9'; ++p) width = width * 10 + static_cast<std::size_t>(*p - '0');
        const bool wide = *p == 'l';
        if (wide) ++p;
        std::string_view field;
        char c = 0;
        switch (*p++) {
            case 's': {
                const char* s = va_arg(args, const char*);
                field = s != nullptr ? std::string_view(s) : std::string_view("(null)");
                break;
            }
            case 'c':
                c = static_cast<char>(va_arg(args, int));
                // The explicit length keeps a NUL character as a byte of the line.
                field = std::string_view(&c, 1);
                break;
            case 'd':
                field = wide ? number_text(buf, va_arg(args, long)) : number_text(buf, va_arg(args, int));
                break;
            default:  // 'u'
                field = wide ? number_text(buf, va_arg(args, unsigned long))
                             : number_text(buf, va_arg(args, unsigned));
                break;
        }
        put_padded(line, field, width, left, zeros && !left);
    }
    va_end(args);
    // Nothing has been added to out yet, so the caller can format the line again from the start.
    if (line.full) return false;
    out.append(line.bytes, line.length);
    return true;
}

void member_listing::printf(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    const bool done = append_line_format(pending_, fmt, ap);
    va_end(ap);
    if (!done) {
        // The list is started afresh for the second formatter; the failed try left pending_
        // unchanged.
        va_start(ap, fmt);
        append_text(pending_, format_text_v(fmt, ap));
        va_end(ap);
    }
    // Checked after the whole text of a call is in, so a piece may run past 16 KiB but does not
    // split that text.
    if (pending_.size() >= listing_piece) flush();
}

void member_listing::flush() {
    if (pending_.empty()) return;
    sys_.console_write(console_stream::out, pending_);
    pending_.clear();
}
