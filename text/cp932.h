// Code page 932, the encoding of the program's output for people, and the
// host text (UTF-8) that goes into it. The host's own codec does the work:
// the C library's iconv on POSIX (cp932_iconv.cpp), the Win32 code page
// functions on Windows (cp932_win32.cpp).
#pragma once

#include <string>
#include <string_view>

/// Opens the host's converters. Called once at start, before the run opens
/// any file: a later shortage of handles or memory cannot change the bytes of
/// a name in a message. Later calls do nothing.
void open_cp932_converters();

/// Converts host text to code page 932 where it is valid and representable;
/// otherwise `out` gets the bytes unchanged. Returns true when converted.
bool host_to_cp932(std::string_view host, std::string& out);

/// Converts code page 932 text to host text (UTF-8) where every byte is
/// code page 932; otherwise `out` gets the bytes unchanged. Returns true when
/// converted.
bool cp932_to_host(std::string_view cp932, std::string& out);

/// Code page 932 output as UTF-8 for a UTF-8 terminal: 0x86 0xA2 shows as
/// U+2500, and bytes that are not code page 932 pass unchanged.
std::string cp932_to_utf8_display(std::string_view bytes);
