// The console, UTF-16 host text, the interruption guard and the program's own path
// on Windows.
#include <windows.h>
// windows.h first: the two below build on it.
#include <conio.h>
#include <shellapi.h>

#include <atomic>
#include <cwchar>
#include <initializer_list>
#include <memory>
#include <string>

#include "host.h"
#include "win32_services.h"
#include "win32_watch.h"

namespace {

// What Ctrl-C must undo. The console calls its handler on a thread of its
// own, so these few facts live in static storage rather than in the services.
// Each thread that copies (the pass, every worker of --jobs) guards its half
// copy in a slot of its own, claimed when it first guards a path and freed
// when it clears it; a slot is disarmed while its path is rewritten.
constexpr std::size_t guard_room = 32768;
struct guard_slot {
    std::atomic<int> state{0};  ///< 0 free, 1 claimed (its path not valid), 2 armed
    wchar_t path[guard_room];
};
constexpr int guard_free = 0, guard_claimed = 1, guard_armed = 2;
constexpr std::size_t guard_slot_count = 66;  // the pass and 64 workers, and one
guard_slot guard_slots[guard_slot_count];
thread_local int own_guard_slot = -1;
// The code page found before the first switch; 0 means there is nothing to put back.
std::atomic<UINT> console_cp_to_restore{0};

void undo_for_interruption() {
    // Files are opened with delete sharing, so the half-written copy goes
    // when its handle is closed at the end of the process.
    for (guard_slot& g : guard_slots)
        if (g.state.load() == guard_armed) ::DeleteFileW(g.path);
    if (UINT cp = console_cp_to_restore.load()) ::SetConsoleOutputCP(cp);
}

// Once a run asks for it, the first Ctrl-C, Ctrl-Break or closing of the
// console asks the run to stop instead of ending it.
std::atomic<bool> stop_mode{false};
std::atomic<bool> stop_asked{false};

BOOL WINAPI on_console_break(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT)
        return FALSE;
    if (stop_mode.load() && !stop_asked.exchange(true)) {
        wake_watch();
        // A closing console ends the process once this handler returns: the
        // run has until then (the host allows some seconds) to finish.
        if (event == CTRL_CLOSE_EVENT) ::Sleep(4000);
        return TRUE;
    }
    undo_for_interruption();
    return FALSE;  // the default handler then ends the process
}

// GetConsoleMode fails for files and pipes, which is how redirection is told from a console. On
// success `mode` also receives the current mode.
bool is_console(HANDLE h, DWORD& mode) {
    return h != INVALID_HANDLE_VALUE && h != nullptr && ::GetConsoleMode(h, &mode) != 0;
}

// Lets the console understand the colour sequences of the usage screen.
bool enable_sequences(DWORD std_handle, DWORD& saved) {
    HANDLE h = ::GetStdHandle(std_handle);
    if (!is_console(h, saved)) return false;
    return ::SetConsoleMode(
               h, saved | ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

// WriteFile may take less than it was given, so the loop advances by what was put: 150000 bytes
// are offered as 65536, 65536 and 18928 when each call takes its whole chunk. Stopping at 0 bytes
// put prevents an endless loop.
void write_all(HANDLE h, std::string_view bytes) {
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        DWORD put = 0;
        DWORD chunk = left > 65536 ? 65536 : static_cast<DWORD>(left);
        if (!::WriteFile(h, p, chunk, &put, nullptr) || put == 0) return;  // not detected
        p += put;
        left -= put;
    }
}

}  // namespace

// Strict UTF-8 to UTF-16; on failure `out` is left empty. An embedded NUL is refused because the
// Win32 calls would take the path as ending there.
bool widen(std::string_view utf8, std::wstring& out) {
    out.clear();
    if (utf8.find('\0') != std::string_view::npos) return false;
    if (utf8.empty()) return true;
    int n = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(),
                                  static_cast<int>(utf8.size()), nullptr, 0);
    if (n <= 0) return false;
    out.resize(static_cast<std::size_t>(n));
    ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()),
                          out.data(), n);
    return true;
}

// The reverse of widen. An unpaired surrogate, which a Windows name may contain, makes it fail
// with `out` empty instead of being replaced.
bool narrow(std::wstring_view wide, std::string& out) {
    out.clear();
    if (wide.empty()) return true;
    int n = ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide.data(),
                                  static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
    if (n <= 0) return false;
    out.resize(static_cast<std::size_t>(n));
    ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide.data(), static_cast<int>(wide.size()),
                          out.data(), n, nullptr, nullptr);
    return true;
}

namespace {

// Shows the program's bytes in code page `want` while the program runs; the
// console's own code page is kept for the way out.
void use_console_code_page(UINT want, UINT& saved) {
    UINT cp = ::GetConsoleOutputCP();
    if (cp == 0 || cp == want || !::SetConsoleOutputCP(want)) return;
    // Only the first switch is recorded. From a console at 437, going to 932 saves 437, and a
    // later change to UTF-8 leaves that 437 in place.
    if (saved == 0) {
        saved = cp;
        console_cp_to_restore.store(cp);
    }
}

}  // namespace

win32_services::win32_services() {
    // The program's bytes are code page 932; the console shows them as such.
    use_console_code_page(932, saved_output_cp_);
    DWORD mode = 0;
    console_out_ = is_console(::GetStdHandle(STD_OUTPUT_HANDLE), mode);
    console_err_ = is_console(::GetStdHandle(STD_ERROR_HANDLE), mode);
    out_mode_saved_ = enable_sequences(STD_OUTPUT_HANDLE, saved_out_mode_);
    err_mode_saved_ = enable_sequences(STD_ERROR_HANDLE, saved_err_mode_);
    ::SetConsoleCtrlHandler(on_console_break, TRUE);
}

void win32_services::stop_on_request() {
    stop_mode.store(true);
}

bool win32_services::stop_requested() {
    return stop_asked.load();
}

bool win32_services::keys_from_terminal() {
    DWORD mode = 0;
    return is_console(::GetStdHandle(STD_INPUT_HANDLE), mode);
}

watch_added win32_services::watch_folder(std::string_view dir) {
    std::wstring wd = L".";
    if (!dir.empty() && !widen(dir, wd)) return watch_added::failed;
    if (watch_ == nullptr) watch_ = std::make_unique<win32_watch>();
    return watch_->add(wd, dir) ? watch_added::watched : watch_added::failed;
}

void win32_services::watch_wait(std::int64_t timeout_ms, watch_changes& changes) {
    if (watch_ == nullptr) watch_ = std::make_unique<win32_watch>();
    if (stop_asked.load()) return;
    watch_->wait(timeout_ms, changes);
}

win32_services::~win32_services() {
    ::SetConsoleCtrlHandler(on_console_break, FALSE);
    watch_.reset();
    for (std::size_t i = 0; i < handles_.size(); ++i) close(static_cast<dos_handle>(i));
    if (out_mode_saved_) ::SetConsoleMode(::GetStdHandle(STD_OUTPUT_HANDLE), saved_out_mode_);
    if (err_mode_saved_) ::SetConsoleMode(::GetStdHandle(STD_ERROR_HANDLE), saved_err_mode_);
    if (saved_output_cp_ != 0) ::SetConsoleOutputCP(saved_output_cp_);
    console_cp_to_restore.store(0);
}

void win32_services::guard_partial(std::string_view path) {
    int& own = own_guard_slot;
    if (own >= 0) guard_slots[own].state.store(guard_claimed);
    std::wstring wp;
    if (path.empty() || !widen(path, wp) || wp.size() >= guard_room) {
        if (own >= 0) guard_slots[own].state.store(guard_free);
        own = -1;
        return;
    }
    for (int i = 0; own < 0 && i < static_cast<int>(guard_slot_count); ++i) {
        int expected = guard_free;
        if (guard_slots[i].state.compare_exchange_strong(expected, guard_claimed)) own = i;
    }
    if (own < 0) return;  // more threads than slots: this one is not guarded
    std::wmemcpy(guard_slots[own].path, wp.c_str(), wp.size() + 1);
    guard_slots[own].state.store(guard_armed);
}

int win32_services::read_key() {
    HANDLE in = ::GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode = 0;
    if (is_console(in, mode)) {
        // The console's own key input, echoed. Ctrl-C arrives as a key here
        // and ends the program as an interruption does.
        // A stop asked for at the question answers it as the end of input does.
        while (stop_mode.load() && !_kbhit()) {
            if (stop_asked.load()) return -1;
            ::Sleep(50);
        }
        int c = _getche();
        if (c == 3 && stop_mode.load() && !stop_asked.exchange(true)) return -1;
        if (c == 3) {
            undo_for_interruption();
            ::ExitProcess(STATUS_CONTROL_C_EXIT);
        }
        return c;
    }
    unsigned char c = 0;
    DWORD got = 0;
    if (!::ReadFile(in, &c, 1, &got, nullptr) || got != 1) return -1;
    // Echoed as all output is written: "\n" as CR LF.
    std::string_view echo = c == '\n' ? "\r\n" : std::string_view(reinterpret_cast<char*>(&c), 1);
    console_write(console_stream::out, echo);
    return c;
}

// The bytes are passed on unconverted, so they must already be in the code page last chosen
// through set_output_utf8.
void win32_services::console_write(console_stream s, std::string_view bytes) {
    write_all(::GetStdHandle(s == console_stream::out ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE),
              bytes);
}

void win32_services::set_output_utf8(bool on) {
    use_console_code_page(on ? CP_UTF8 : 932, saved_output_cp_);
}

bool win32_services::is_terminal(console_stream s) {
    return s == console_stream::out ? console_out_ : console_err_;
}

// Counts from system start, so only differences between two readings are useful.
std::int64_t win32_services::clock_ms() {
    return static_cast<std::int64_t>(::GetTickCount64());
}

std::string win32_services::program_path(const char* argv0) {
    std::wstring buf(MAX_PATH, L'\0');
    for (;;) {
        DWORD n = ::GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
        if (n == 0) break;
        // A full buffer means the path was cut; a result below the size is the length without the
        // terminator. The buffer grows 260, 520, 1040 and so on until the path fits.
        if (n < buf.size()) {
            buf.resize(n);
            std::string out;
            if (narrow(buf, out)) return out;
            break;
        }
        buf.resize(buf.size() * 2);
    }
    return argv0 != nullptr ? argv0 : "";
}

std::vector<std::string> host_arguments(int argc, char** argv) {
    // The wide command line: the narrow one has lost what the ANSI code page
    // cannot spell.
    std::vector<std::string> out;
    int n = 0;
    LPWSTR* wide = ::CommandLineToArgvW(::GetCommandLineW(), &n);
    if (wide != nullptr) {
        for (int i = 0; i < n; ++i) {
            std::string a;
            if (!narrow(wide[i], a)) break;
            out.push_back(std::move(a));
        }
        ::LocalFree(wide);
        // All or nothing: if the second of three arguments cannot be converted, `out` holds one, 1
        // differs from 3, and the whole narrow list is used instead of a mixture.
        if (static_cast<int>(out.size()) == n) return out;
    }
    out.assign(argv, argv + argc);
    return out;
}

namespace {

// An environment variable as UTF-8; empty when unset, empty or not
// convertible.
std::string environment_text(const wchar_t* name) {
    DWORD n = ::GetEnvironmentVariableW(name, nullptr, 0);
    if (n == 0) return "";
    std::wstring value(n, L'\0');
    n = ::GetEnvironmentVariableW(name, value.data(), n);
    // The first call counts the terminator and the second does not: a value of 8 characters gives
    // 9, then 8. Trimming keeps the NUL out of the text.
    value.resize(n);
    std::string out;
    if (!narrow(value, out)) return "";
    return out;
}

}  // namespace

std::string win32_services::message_locale() {
    // The first variable that is not empty wins, in the POSIX order of precedence. Otherwise the
    // Windows locale name is used, which has the form "ja-JP" rather than "ja_JP".
    for (const wchar_t* name : {L"LC_ALL", L"LC_MESSAGES", L"LANG"}) {
        std::string v = environment_text(name);
        if (!v.empty()) return v;
    }
    wchar_t name[LOCALE_NAME_MAX_LENGTH];
    std::string out;
    if (::GetUserDefaultLocaleName(name, LOCALE_NAME_MAX_LENGTH) > 0 && narrow(name, out))
        return out;
    return "";
}

std::string win32_services::locale_codeset() {
    UINT cp = ::GetACP();
    if (cp == CP_UTF8) return "UTF-8";
    return "CP" + std::to_string(cp);
}

std::string win32_services::home_folder() {
    return environment_text(L"USERPROFILE");
}

std::string win32_services::user_config_path() {
    std::string base = environment_text(L"APPDATA");
    // Without this the result would be a path from the root of the current drive.
    if (base.empty()) return "";
    return base + "\\hakowake\\hakowake.CFG";
}

// True for directories too; a failed attribute query counts as absent.
bool win32_services::file_exists(std::string_view path) {
    std::wstring wp;
    return !path.empty() && widen(path, wp) &&
           ::GetFileAttributesW(wp.c_str()) != INVALID_FILE_ATTRIBUTES;
}

entry_kind win32_services::kind_of(std::string_view path) {
    std::wstring wp;
    if (path.empty() || !widen(path, wp)) return entry_kind::none;
    DWORD a = ::GetFileAttributesW(wp.c_str());
    if (a == INVALID_FILE_ATTRIBUTES) return entry_kind::none;
    if ((a & FILE_ATTRIBUTE_DIRECTORY) != 0) return entry_kind::folder;
    return (a & FILE_ATTRIBUTE_READONLY) != 0 ? entry_kind::read_only_file : entry_kind::file;
}

// Follows a link only when the last component is itself a reparse point; a link among the parent
// folders leaves the path as given. Each failure returns `path` unchanged.
std::string win32_services::link_resolved(std::string_view path) {
    std::wstring wp;
    if (path.empty() || !widen(path, wp)) return std::string(path);
    DWORD a = ::GetFileAttributesW(wp.c_str());
    if (a == INVALID_FILE_ATTRIBUTES || (a & FILE_ATTRIBUTE_REPARSE_POINT) == 0)
        return std::string(path);
    // Opening without FILE_FLAG_OPEN_REPARSE_POINT lands on the link's target. No access right is
    // needed to ask for its name, and backup semantics allow the target to be a directory.
    HANDLE f = ::CreateFileW(wp.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (f == INVALID_HANDLE_VALUE) return std::string(path);
    std::wstring final_path(MAX_PATH, L'\0');
    DWORD n =
        ::GetFinalPathNameByHandleW(f, final_path.data(), static_cast<DWORD>(final_path.size()), 0);
    // When the buffer is too small, `n` is the size needed; otherwise it is the length without the
    // terminator.
    if (n >= final_path.size()) {
        final_path.resize(n + 1);
        n = ::GetFinalPathNameByHandleW(f, final_path.data(), static_cast<DWORD>(final_path.size()),
                                        0);
    }
    ::CloseHandle(f);
    if (n == 0 || n >= final_path.size()) return std::string(path);
    // The UNC prefix is tested first because it also begins with the shorter one:
    // \\?\UNC\server\share becomes \\server\share.
    final_path.resize(n);
    // The final path comes as \\?\C:\..., which no person types.
    if (final_path.rfind(L"\\\\?\\UNC\\", 0) == 0)
        final_path.replace(0, 8, L"\\\\");
    else if (final_path.rfind(L"\\\\?\\", 0) == 0)
        final_path.erase(0, 4);
    std::string out;
    if (!narrow(final_path, out)) return std::string(path);
    return out;
}

// The caller owns the result, and its lifetime brackets the console changes: the constructor
// switches the code page and installs the break handler, the destructor removes the handler and
// restores the code page.
std::unique_ptr<dos_services> make_host_services() {
    return std::make_unique<win32_services>();
}

const char* host_system_name() {
    return "Windows";
}
