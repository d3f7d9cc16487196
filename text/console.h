// Formatted output for people (console and text files) and text-mode reading.
#pragma once

#include <cstdarg>
#include <string>
#include <string_view>

#include "platform/dos_services.h"

#define HAKOWAKE_PRINTF(fmt_index, first_arg) __attribute__((format(printf, fmt_index, first_arg)))

/// printf into a string, any length.
std::string format_text(const char* fmt, ...) HAKOWAKE_PRINTF(1, 2);
std::string format_text_v(const char* fmt, va_list ap);

/// The text with every "\n" written as CR LF.
std::string dos_line_ends(std::string_view s);

/// The text with every "\n" written as the output's line end now
/// (dos_services::line_end): CR LF, or LF where the host's own are asked for.
std::string output_line_ends(dos_services& sys, std::string_view s);

/// Host text (a name, an argument) as it goes into code page 932 output.
std::string cp932(std::string_view host);

/// Host text as a terminal may show it: each control character, C0, DEL, or
/// C1 (a UTF-8 code point U+0080 to U+009F, or in text that is not UTF-8 a
/// byte 0x80 to 0x9F that is no part of a code page 932 pair), becomes '?',
/// as ls shows a name. Everything else is kept byte for byte.
std::string terminal_safe(std::string_view host);

/// Formats and writes to standard output or standard error at once, with DOS
/// line ends. The format and its arguments are code page 932 bytes already.
void con_printf(dos_services& sys, console_stream s, const char* fmt, ...) HAKOWAKE_PRINTF(3, 4);

/// An output text file (error log, batch script): DOS line ends, every write
/// reaching the file at once. Closes its handle when it goes.
class text_file {
public:
    explicit text_file(dos_services& sys) : sys_(sys) {}
    text_file(const text_file&) = delete;
    text_file& operator=(const text_file&) = delete;
    ~text_file() { close(); }

    /// Adopts an open handle.
    void attach(dos_handle h) {
        close();
        h_ = h;
    }
    bool is_open() const { return h_ != no_handle; }
    dos_handle handle() const { return h_; }
    void close();
    void write(std::string_view s);
    /// Writes the bytes as they are, line ends included.
    void write_exact(std::string_view bytes);
    void printf(const char* fmt, ...) HAKOWAKE_PRINTF(2, 3);

private:
    dos_services& sys_;
    dos_handle h_ = no_handle;
};

/// Reads a file in text mode, as DOS does: CR LF reads as "\n" and a 0x1A
/// byte ends the file. A UTF-8 byte order mark at its very start is skipped.
class text_reader {
public:
    explicit text_reader(dos_services& sys) : sys_(sys) {}
    text_reader(const text_reader&) = delete;
    text_reader& operator=(const text_reader&) = delete;
    ~text_reader() { close(); }

    bool open(std::string_view path);
    void close();
    /// fgets: reads up to max-1 bytes, through the first "\n", into buf with a
    /// NUL. Returns the count of bytes stored, 0 at end of file.
    std::size_t read_line(char* buf, std::size_t max);
    /// True once a read has failed (rather than reached the end of the file).
    bool failed() const { return failed_; }

private:
    int get();
    int fill();
    void skip_byte_order_mark();

    dos_services& sys_;
    dos_handle h_ = no_handle;
    char buf_[4096];
    std::size_t pos_ = 0, len_ = 0;
    bool ended_ = false;
    bool failed_ = false;
    int pending_ = -1;
};
