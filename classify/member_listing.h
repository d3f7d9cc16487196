// The member lines of an archive under /V, gathered and written in pieces.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <string>

#include "platform/dos_services.h"
#include "text/console.h"

/// Appends the printf formatting of `fmt` to `out`, each "\n" as CR LF, and
/// returns true; returns false, `out` as it was, for a format that uses more
/// than the conversions a member line takes (%s, %c, %d, %u, %ld, %lu and %%,
/// with the flags '-' and '0' and a width), and for a line longer than 512
/// bytes. A member line is formatted here at a fraction of vsnprintf's cost.
bool append_line_format(std::string& out, const char* fmt, va_list ap);

/// The member lines of one archive, written a piece of many lines at a time:
/// one console write a member was most of the time of a long listing. The
/// lines reach standard output before anything else the scan writes
/// (flush()), and what is left goes out when the listing ends, on every way
/// out.
class member_listing {
  public:
    explicit member_listing(dos_services& sys) : sys_(sys) {}
    member_listing(const member_listing&) = delete;
    member_listing& operator=(const member_listing&) = delete;
    ~member_listing() { flush(); }

    /// One line, formatted as con_printf formats it.
    void printf(const char* fmt, ...) HAKOWAKE_PRINTF(2, 3);
    /// Writes the lines gathered so far.
    void flush();

  private:
    dos_services& sys_;
    std::string pending_;
};
