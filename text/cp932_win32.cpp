// Code page 932 through the Win32 code page functions.
#include <windows.h>

#include <utility>

#include "cp932.h"
#include "platform/win32_services.h"

namespace {

// Succeeds only when every character has an exact counterpart in `cp`. The first call measures the
// bytes needed, the second writes them.
bool to_code_page(std::wstring_view wide, UINT cp, std::string& out) {
    // WideCharToMultiByte treats a length of 0 as an error, so empty text is answered here.
    if (wide.empty()) {
        out.clear();
        return true;
    }
    BOOL lossy = FALSE;
    // Without WC_NO_BEST_FIT_CHARS a character missing from the code page could turn into a
    // lookalike with `lossy` still FALSE, and a changed name would pass as converted.
    int n = ::WideCharToMultiByte(cp, WC_NO_BEST_FIT_CHARS, wide.data(),
                                  static_cast<int>(wide.size()), nullptr, 0, nullptr, &lossy);
    if (n <= 0 || lossy) return false;
    out.resize(static_cast<std::size_t>(n));
    ::WideCharToMultiByte(cp, WC_NO_BEST_FIT_CHARS, wide.data(), static_cast<int>(wide.size()),
                          out.data(), n, nullptr, &lossy);
    return !lossy;
}

}  // namespace

// The code page functions need nothing opened.
void open_cp932_converters() {}

bool host_to_cp932(std::string_view host, std::string& out) {
    bool ascii = true;
    for (char c : host) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    std::wstring wide;
    if (ascii) {
        out.assign(host);
        return true;
    }
    // A failure at either step falls through to the unchanged copy.
    if (widen(host, wide) && to_code_page(wide, 932, out)) return true;
    out.assign(host);
    return false;
}

bool cp932_to_host(std::string_view cp932, std::string& out) {
    bool ascii = true;
    for (char c : cp932) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    // Copied first, so that each early return below already leaves the original bytes in `out`.
    out.assign(cp932);
    if (ascii) return true;
    // Refuses a NUL only beside bytes from 0x80 up; pure ASCII containing one has already returned
    // true.
    if (cp932.find('\0') != std::string_view::npos) return false;
    int n = ::MultiByteToWideChar(932, MB_ERR_INVALID_CHARS, cp932.data(),
                                  static_cast<int>(cp932.size()), nullptr, 0);
    if (n <= 0) return false;
    std::wstring wide(static_cast<std::size_t>(n), L'\0');
    ::MultiByteToWideChar(932, MB_ERR_INVALID_CHARS, cp932.data(), static_cast<int>(cp932.size()),
                          wide.data(), n);
    // Built apart from `out`, which keeps the original bytes if narrow() fails.
    std::string utf8;
    if (!narrow(wide, utf8)) return false;
    out = std::move(utf8);
    return true;
}
