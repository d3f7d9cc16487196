/*
 * Turns printf-style formats into strings of any length, adjusts their line ends and writes them
 * to the console or to a text file, and reads text files back line by line. Both con_printf and
 * text_file::printf format the whole text first, then pass it through output_line_ends, so the
 * arguments' own newlines are translated too. On the reading side open() settles the byte order
 * mark, and read_line() pulls bytes through get(), which refills the buffer with fill(). End,
 * failure and a held-back byte persist between calls until close() resets them.
 */
#include "console.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "cp932.h"
#include "text_field.h"

// The first vsnprintf uses up `ap`, so a second pass needs the copy. A result of 511 bytes fits
// `small` with its NUL; 512 takes the second pass. A formatting error gives an empty string.
std::string format_text_v(const char* fmt, va_list ap) {
    char small[512];
    va_list again;
    va_copy(again, ap);
    int n = std::vsnprintf(small, sizeof small, fmt, ap);
    std::string out;
    if (n < 0) {
        va_end(again);
        return out;
    }
    if (static_cast<std::size_t>(n) < sizeof small) {
        out.assign(small, static_cast<std::size_t>(n));
    } else {
        // vsnprintf also writes a NUL, so the string is one byte longer until the last resize.
        out.resize(static_cast<std::size_t>(n) + 1);
        std::vsnprintf(out.data(), out.size(), fmt, again);
        out.resize(static_cast<std::size_t>(n));
    }
    va_end(again);
    return out;
}

std::string format_text(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::string s = format_text_v(fmt, ap);
    va_end(ap);
    return s;
}

std::string dos_line_ends(std::string_view s) {
    std::string out;
    out.reserve(s.size() + 8);
    for (char c : s) {
        // What stands before the "\n" is not looked at: "a\r\n" becomes "a\r\r\n".
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

std::string output_line_ends(dos_services& sys, std::string_view s) {
    if (sys.line_end()[0] == '\n') return std::string(s);
    return dos_line_ends(s);
}

std::string cp932(std::string_view host) {
    std::string out;
    host_to_cp932(host, out);
    return out;
}

std::string terminal_safe(std::string_view host) {
    // Judged once for the whole text: a single malformed byte makes every byte from 0x80 up follow
    // the code page 932 rules.
    const bool utf8 = is_utf8(host);
    std::string out;
    out.reserve(host.size());
    for (std::size_t i = 0; i < host.size();) {
        auto c = static_cast<unsigned char>(host[i]);
        std::size_t n = 1;
        bool control = c < 0x20 || c == 0x7F;
        if (c >= 0x80 && utf8) {
            n = utf8_sequence(host, i);
            // Reading host[i + 1] is within bounds, since 0xC2 in well-formed UTF-8 has a second
            // byte. C2 9B becomes one '?', while C2 A0 is kept.
            control = c == 0xC2 && static_cast<unsigned char>(host[i + 1]) <= 0x9F;
        } else if (c >= 0x80) {
            // A pair is taken whole, so its second byte is not judged alone. In 95 1B no pair
            // forms: 95 becomes '?', and 1B is judged on the next turn.
            if (i + 1 < host.size() && is_cp932_pair(c, static_cast<unsigned char>(host[i + 1])))
                n = 2;
            else
                control = c <= 0x9F;
        }
        if (control)
            out += '?';
        else
            out.append(host.substr(i, n));
        i += n;
    }
    return out;
}

void con_printf(dos_services& sys, console_stream s, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::string text = format_text_v(fmt, ap);
    va_end(ap);
    sys.console_write(s, output_line_ends(sys, text));
}

void text_file::close() {
    if (h_ != no_handle) sys_.close(h_);
    h_ = no_handle;
}

void text_file::write(std::string_view s) {
    if (h_ == no_handle) return;
    std::string bytes = output_line_ends(sys_, s);
    // A failed write to the log or the script is not detected, as on DOS.
    sys_.write(h_, bytes.data(), bytes.size());
}

void text_file::write_exact(std::string_view bytes) {
    if (h_ == no_handle) return;
    sys_.write(h_, bytes.data(), bytes.size());
}

void text_file::printf(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::string text = format_text_v(fmt, ap);
    va_end(ap);
    write(text);
}

bool text_reader::open(std::string_view path) {
    close();
    if (sys_.open_read_stream(path, h_) != dos_error::none) return false;
    skip_byte_order_mark();
    return true;
}

// Bytes that turn out not to be the mark stay in the buffer with pos_ at 0, for get() to return.
// Reads of EF, then BB BF 41, leave pos_ at 3, on the 41.
void text_reader::skip_byte_order_mark() {
    // Editors on Windows begin a UTF-8 file with EF BB BF. A short first read
    // may hold only part of the mark, so the reads go on until it is decided.
    static constexpr char mark[] = "\xEF\xBB\xBF";
    while (len_ < 3 && std::memcmp(buf_, mark, len_) == 0) {
        long n = sys_.read(h_, buf_ + len_, sizeof buf_ - len_);
        if (n < 0) {
            ended_ = true;
            failed_ = true;
        }
        if (n <= 0) break;
        len_ += static_cast<std::size_t>(n);
    }
    if (len_ >= 3 && std::memcmp(buf_, mark, 3) == 0) pos_ = 3;
}

void text_reader::close() {
    if (h_ != no_handle) sys_.close(h_);
    h_ = no_handle;
    pos_ = len_ = 0;
    ended_ = false;
    failed_ = false;
    pending_ = -1;
}

// Overwrites the buffer, so it may be called only when pos_ has reached len_. Returns 0 for new
// data, not a byte.
int text_reader::fill() {
    if (ended_ || h_ == no_handle) return -1;
    long n = sys_.read(h_, buf_, sizeof buf_);
    if (n <= 0) {
        ended_ = true;
        failed_ = n < 0;
        return -1;
    }
    pos_ = 0;
    len_ = static_cast<std::size_t>(n);
    return 0;
}

int text_reader::get() {
    if (pending_ >= 0) {
        int c = pending_;
        pending_ = -1;
        return c;
    }
    if (ended_) return -1;
    if (pos_ == len_ && fill() < 0) return -1;
    // Unsigned, so that a byte 0xFF reads as 255 and not as the -1 of the end.
    int c = static_cast<unsigned char>(buf_[pos_++]);
    if (c == 0x1A) {
        ended_ = true;
        return -1;
    }
    if (c == '\r') {
        int next = -1;
        // The byte after a CR may lie in the next block; the CR is already in `c`, so the refill
        // cannot lose it.
        if (pos_ < len_ || fill() == 0) next = static_cast<unsigned char>(buf_[pos_++]);
        if (next == '\n') return '\n';
        if (next == 0x1A) {
            ended_ = true;
            next = -1;
        }
        pending_ = next;  // a lone CR stays as it is
    }
    return c;
}

// A longer line comes in parts: with max 4, "abcd\n" gives "abc", then "d\n". With max 1 the
// result is 0, the same as at the end of the file.
std::size_t text_reader::read_line(char* buf, std::size_t max) {
    std::size_t n = 0;
    if (max == 0) return 0;
    while (n + 1 < max) {
        int c = get();
        if (c < 0) break;
        buf[n++] = static_cast<char>(c);
        if (c == '\n') break;
    }
    buf[n] = '\0';
    return n;
}
