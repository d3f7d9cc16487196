// The whole-program test support on Windows: the same folders and capture as
// on POSIX, through CreateProcess and pipes. Paths are UTF-8 and converted at
// every call into the host.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "platform/win32_services.h"
#include "support/sandbox.h"

namespace fs = std::filesystem;

namespace {

// A path that is not valid UTF-8 throws here, so a test with a bad path stops at the conversion
// and never reaches a host call with a damaged name.
std::wstring wide(std::string_view utf8) {
    std::wstring w;
    if (!widen(utf8, w)) throw std::runtime_error("path not UTF-8");
    return w;
}

// Going through wide() matters: an fs::path built straight from a narrow string on Windows would
// read the bytes in the process's code page, not as UTF-8.
fs::path host(std::string_view utf8) {
    return fs::path(wide(utf8));
}

// generic_wstring() writes '/' between the parts, so the names tree() lists have the same form as
// on POSIX.
std::string utf8_of(const fs::path& p) {
    std::string s;
    narrow(p.generic_wstring(), s);
    return s;
}

// One argument as the child's CommandLineToArgvW reads it back.
void append_quoted(std::wstring& cmd, const std::wstring& arg) {
    // A backslash means something special only in front of a quote, so an argument without blanks
    // or quotes goes in as it stands, backslashes included. An empty one must take the quoted way,
    // or it would vanish from the command line.
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        cmd += arg;
        return;
    }
    cmd += L'"';
    // Backslashes are held back and counted until the character after them is known, since that
    // character decides how many must be written.
    std::size_t slashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++slashes;
            continue;
        }
        // Before a quote, n backslashes become 2n+1: one backslash and a quote are written as
        // three backslashes and the quote, and read back as one backslash and a literal quote.
        // Before any other character the count stays as it is.
        if (c == L'"')
            cmd.append(slashes * 2 + 1, L'\\');
        else
            cmd.append(slashes, L'\\');
        slashes = 0;
        cmd += c;
    }
    cmd.append(slashes * 2, L'\\');
    cmd += L'"';
}

// The parent's environment with the extra entries, as a block for CreateProcess.
std::wstring environment_with(const std::vector<std::string>& extra) {
    // Keyed by the upper-cased name, because Windows compares variable names without regard to
    // case: an extra "Path=x" replaces an inherited "PATH=y". The value is the whole entry with
    // its own spelling, and the map's order gives a sorted block.
    std::map<std::wstring, std::wstring> vars;
    auto add = [&](const std::wstring& entry) {
        std::size_t eq = entry.find(L'=', 1);  // "=C:=C:\..." entries begin with '='
        if (eq == std::wstring::npos) return;
        std::wstring key = entry.substr(0, eq);
        std::transform(key.begin(), key.end(), key.begin(), ::towupper);
        vars[key] = entry;
    };
    wchar_t* block = ::GetEnvironmentStringsW();
    // The block is a run of NUL-terminated strings closed by an empty one, hence the step of one
    // length plus one.
    for (const wchar_t* p = block; p != nullptr && *p != L'\0'; p += std::wcslen(p) + 1) add(p);
    if (block != nullptr) ::FreeEnvironmentStringsW(block);
    // Added after the inherited entries so that they win. Among themselves the later of two with
    // the same name wins, which sandbox::run relies on.
    for (const std::string& e : extra) add(wide(e));
    std::wstring out;
    for (const auto& kv : vars) out += kv.second + L'\0';
    // This second NUL closes the block: A=1 and B=2 give A=1 NUL B=2 NUL NUL.
    out += L'\0';
    return out;
}

// Owns both ends. Each close clears its handle, so an end given up early is not closed again by
// the destructor, and an exception on the way still releases whatever is open.
struct pipe_pair {
    HANDLE read = nullptr, write = nullptr;
    explicit pipe_pair(bool child_reads) {
        // Both ends start out inheritable, and the parent's end then loses the mark. If the child
        // inherited the writing end of its own standard input, it would never see the end of that
        // input.
        SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
        if (!::CreatePipe(&read, &write, &sa, 0)) throw std::runtime_error("CreatePipe failed");
        // Only the child's end is inherited.
        ::SetHandleInformation(child_reads ? write : read, HANDLE_FLAG_INHERIT, 0);
    }
    ~pipe_pair() {
        close_read();
        close_write();
    }
    void close_read() {
        if (read) ::CloseHandle(read);
        read = nullptr;
    }
    void close_write() {
        if (write) ::CloseHandle(write);
        write = nullptr;
    }
};

// The loop ends when ReadFile fails, which on a pipe happens once every writing handle is closed,
// those inherited by further processes included.
void drain(HANDLE h, std::string& into) {
    char buf[65536];
    DWORD got = 0;
    while (::ReadFile(h, buf, sizeof buf, &got, nullptr) && got > 0) into.append(buf, got);
}

// Inverse of the sum in mtime_ns(). The division drops what is smaller than one tick of 100 ns:
// 250 ns is stored as 2 ticks and reads back as 200.
FILETIME filetime_from_ns(std::int64_t ns) {
    auto ticks = static_cast<std::uint64_t>(ns / 100 + 116444736000000000LL);
    return FILETIME{static_cast<DWORD>(ticks & 0xFFFFFFFFu), static_cast<DWORD>(ticks >> 32)};
}

// A new empty folder under the temporary folder, in its long form (as the
// program sees its own path).
std::string fresh_folder(const wchar_t* prefix) {
    wchar_t tmp[MAX_PATH + 1];
    DWORD n = ::GetTempPathW(MAX_PATH + 1, tmp);
    // A result above MAX_PATH is the size the buffer would have needed, so tmp holds no path then.
    if (n == 0 || n > MAX_PATH) throw std::runtime_error("no temporary folder");
    // With the process id, the counter keeps names apart between threads as well as between test
    // processes running side by side.
    static std::atomic<unsigned> counter{0};
    for (int tries = 0; tries < 1000; ++tries) {
        std::wstring dir = std::wstring(tmp, n) + prefix +
                           std::to_wstring(::GetCurrentProcessId()) + L"-" +
                           std::to_wstring(counter++);
        // Creation fails for a name that exists already, so a folder left behind under the same
        // process id only costs a try, and the folder returned is new.
        if (!::CreateDirectoryW(dir.c_str(), nullptr)) continue;
        wchar_t full[32768];
        // The temporary folder may be given with short 8.3 names. When the long form cannot be had
        // or does not fit, the name stays as it was built.
        DWORD len = ::GetLongPathNameW(dir.c_str(), full, 32768);
        if (len > 0 && len < 32768) dir.assign(full, len);
        std::string out;
        narrow(dir, out);
        return out;
    }
    throw std::runtime_error("cannot make a temporary folder");
}

}  // namespace

sandbox::sandbox() {
    root_ = fresh_folder(L"hakowake-test-");
    // root_ has to be set before path() is used, and bin has to exist before the copy, since
    // copy_file makes no folders.
    fs::create_directories(host(path("bin")));
    fs::create_directories(host(path("work")));
    fs::copy_file(host(HAKOWAKE_BINARY), host(program()));
}

sandbox::~sandbox() {
    remove_tree(root_);
}

void remove_tree(const std::string& dir) {
    // Read-only marks must not stop the clean-up.
    std::error_code ec;
    fs::path base = host(dir);
    // Errors go into ec instead of being thrown, because destructors call this. A walk that breaks
    // off still goes on to remove_all.
    for (auto it = fs::recursive_directory_iterator(base, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
        ::SetFileAttributesW(it->path().c_str(), FILE_ATTRIBUTE_NORMAL);
    fs::remove_all(base, ec);
}

scratch_dir::scratch_dir() : path_(fresh_folder(L"hakowake-scratch-")) {}

scratch_dir::~scratch_dir() {
    remove_tree(path_);
}

std::int64_t local_ns(int y, int mo, int d, int h, int mi, int s) {
    // Local time as the services turn it into DOS words: the host's present
    // offset from UTC (FileTimeToLocalFileTime), not that of the date.
    SYSTEMTIME st{
        static_cast<WORD>(y),  static_cast<WORD>(mo), 0, static_cast<WORD>(d), static_cast<WORD>(h),
        static_cast<WORD>(mi), static_cast<WORD>(s),  0};
    FILETIME local, utc;
    // The conversion refuses dates the calendar does not have, such as 30 February.
    if (!::SystemTimeToFileTime(&st, &local) || !::LocalFileTimeToFileTime(&local, &utc))
        throw std::runtime_error("time out of range");
    auto ticks = static_cast<std::int64_t>((static_cast<std::uint64_t>(utc.dwHighDateTime) << 32) |
                                           utc.dwLowDateTime);
    // A whole number of ticks times 100, so the result is a multiple of stamp_step() and survives
    // set_mtime_ns() and mtime_ns() unchanged.
    return (ticks - 116444736000000000LL) * 100;
}

void sandbox::write_config(std::string_view bytes) const {
    spit(path("bin/hakowake.CFG"), bytes);
}

void sandbox::write_file(std::string_view rel, std::string_view bytes) const {
    fs::path p = host(path(rel));
    if (p.has_parent_path()) fs::create_directories(p.parent_path());
    spit(path(rel), bytes);
}

std::string sandbox::read_file(std::string_view rel) const {
    return slurp(path(rel));
}

bool sandbox::exists(std::string_view rel) const {
    std::error_code ec;
    // symlink_status looks at the entry itself, so a link whose target is gone still counts as
    // existing. A failed query counts as absent.
    return fs::exists(fs::symlink_status(host(path(rel)), ec));
}

void sandbox::make_dir(std::string_view rel) const {
    fs::create_directories(host(path(rel)));
}

program_result sandbox::run(const std::vector<std::string>& args, const run_options& opt) const {
    // The user's own configuration is looked for inside the sandbox, where
    // there is none unless the test writes one (config-home/): the tester's
    // own never takes part. The test's entries come later and win.
    run_options with = opt;
    with.env.insert(with.env.begin(), "APPDATA=" + path("config-home"));
    return run_process(program(), args, with, path(opt.cwd.empty() ? "work" : opt.cwd));
}

program_result run_process(const std::string& exe, const std::vector<std::string>& args,
                           const run_options& opt, const std::string& cwd) {
    // Refused instead of ignored, so that a test counting on a limit cannot pass without one. Zero
    // is a limit too; only negative values mean unset.
    if (opt.fsize_limit >= 0 || opt.nofile_limit >= 0 || opt.address_limit >= 0)
        throw std::runtime_error("resource limits are a POSIX facility");
    if (opt.out != stream_end::captured || opt.err != stream_end::captured)
        throw std::runtime_error("closed and broken streams are POSIX cases");
    pipe_pair in(true), out(false), err(false);
    std::wstring cmd;
    append_quoted(cmd, wide(exe));
    for (const std::string& a : args) {
        cmd += L' ';
        append_quoted(cmd, wide(a));
    }
    std::wstring env = environment_with(opt.env);
    std::wstring dir = wide(cwd);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    // With standard input closed the child is given a null handle in its place.
    si.hStdInput = opt.close_stdin ? nullptr : in.read;
    si.hStdOutput = out.write;
    // Merged output shares one pipe handle, which is what keeps the two streams in the order
    // written; r.out and r.err stay empty then.
    si.hStdError = opt.merged ? out.write : err.write;
    PROCESS_INFORMATION pi{};
    // Under wine a start can fail now and then while the machine is busy;
    // a few tries keep that from failing a test that has nothing to do with it.
    bool started = false;
    for (int tries = 0; tries < 5 && !started; ++tries) {
        // With no application name given, the program is taken from the first word of cmd, which
        // is why exe is quoted like an argument. CreateProcessW may write into the command line,
        // so it needs a buffer of its own.
        started = ::CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, TRUE,
                                   CREATE_UNICODE_ENVIRONMENT | CREATE_NO_WINDOW, env.data(),
                                   dir.c_str(), &si, &pi) != 0;
        if (!started) ::Sleep(200);
    }
    if (!started)
        throw std::runtime_error("CreateProcess failed, error " + std::to_string(::GetLastError()));
    ::CloseHandle(pi.hThread);
    // The parent must give up the child's ends. While it held a writing end, drain() would never
    // see the end of the output; while it held the reading end, a write to a program that has
    // ended could block instead of failing.
    in.close_read();
    out.close_write();
    err.close_write();
    // Feed standard input and drain both outputs together, so that no pipe fills up.
    program_result r;
    std::thread feeder([&] {
        const char* p = opt.stdin_data.data();
        std::size_t left = opt.stdin_data.size();
        DWORD put = 0;
        // A write fails once the program has ended or closed its input; what is left is then
        // simply not sent.
        while (left > 0 && ::WriteFile(in.write, p, static_cast<DWORD>(left), &put, nullptr)) {
            p += put;
            left -= put;
        }
        // This gives the program its end of file, at once when stdin_data is empty.
        in.close_write();
    });
    // Each thread fills a different string of r, so no lock is needed; both are joined before r is
    // returned.
    std::thread errors([&] { drain(err.read, r.err); });
    drain(out.read, opt.merged ? r.merged : r.out);
    errors.join();
    feeder.join();
    ::WaitForSingleObject(pi.hProcess, INFINITE);
    // Asked for only after the wait, since a process still running would report STILL_ACTIVE
    // (259).
    DWORD code = 0;
    ::GetExitCodeProcess(pi.hProcess, &code);
    ::CloseHandle(pi.hProcess);
    // Codes above the range of int come out negative: an access violation, 0xC0000005, gives
    // -1073741819.
    r.status = static_cast<int>(code);
    return r;
}

std::string sjis(std::string_view utf8) {
    std::wstring w = wide(utf8);
    // WideCharToMultiByte treats a length of zero as an error, so empty text is answered here.
    if (w.empty()) return {};
    BOOL lossy = FALSE;
    // This first call only measures. The flag stops characters without an exact match from being
    // replaced by look-alikes, so they set lossy and the text is refused.
    int n = ::WideCharToMultiByte(932, WC_NO_BEST_FIT_CHARS, w.data(), static_cast<int>(w.size()),
                                  nullptr, 0, nullptr, &lossy);
    std::string out(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
    if (n <= 0 || lossy ||
        ::WideCharToMultiByte(932, WC_NO_BEST_FIT_CHARS, w.data(), static_cast<int>(w.size()),
                              out.data(), n, nullptr, &lossy) != n ||
        lossy)
        throw std::runtime_error("text not in CP932");
    return out;
}

std::string sep() { return "\\"; }

std::string batch_paths(std::string_view lines) {
    // Every '/' is changed, so a line with a real cmd.exe switch such as /Y must not go through
    // here.
    std::string out(lines);
    for (char& c : out)
        if (c == '/') c = '\\';
    return out;
}

std::int64_t stamp_step() { return 100; }

std::string host_kind() { return "Windows"; }

std::string host_lines(std::string_view s) { return crlf(s); }

std::string slurp(const std::string& path) {
    // Binary mode keeps CR LF pairs and does not stop at a Ctrl-Z byte, so tests compare the exact
    // bytes.
    std::ifstream in(host(path), std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void spit(const std::string& path, std::string_view bytes) {
    std::ofstream out(host(path), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::int64_t mtime_ns(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA d;
    if (!::GetFileAttributesExW(wide(path).c_str(), GetFileExInfoStandard, &d)) return -1;
    auto ticks = static_cast<std::int64_t>(
        (static_cast<std::uint64_t>(d.ftLastWriteTime.dwHighDateTime) << 32) |
        d.ftLastWriteTime.dwLowDateTime);
    return (ticks - 116444736000000000LL) * 100;
}

void set_mtime_ns(const std::string& path, std::int64_t ns) {
    // The backup flag lets a folder be opened as well, and full sharing lets a file be stamped
    // while another handle has it open.
    HANDLE f = ::CreateFileW(wide(path).c_str(), FILE_WRITE_ATTRIBUTES,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (f == INVALID_HANDLE_VALUE) return;
    // The creation time is left alone; the access and write times both get the new value.
    FILETIME ft = filetime_from_ns(ns);
    ::SetFileTime(f, nullptr, &ft, &ft);
    ::CloseHandle(f);
}

int mode_bits(const std::string& path) {
    DWORD a = ::GetFileAttributesW(wide(path).c_str());
    if (a == INVALID_FILE_ATTRIBUTES) return -1;
    // What a file the sandbox made would show on POSIX, with its usual umask.
    return (a & FILE_ATTRIBUTE_READONLY) ? 0444 : 0644;
}

// One write bit is enough: 0200 gives 0644, while 0555 gives 0444.
int kept_mode_bits(int bits) { return (bits & 0222) != 0 ? 0644 : 0444; }

std::vector<std::string> tree(const std::string& dir) {
    std::vector<std::string> out;
    std::error_code ec;
    fs::path base = host(dir);
    for (auto it = fs::recursive_directory_iterator(base, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        std::string rel = utf8_of(fs::relative(it->path(), base));
        // The slash is added before sorting and takes part in it: "sub.txt" comes before "sub/",
        // as '.' is the smaller byte.
        if (it->is_directory()) rel += '/';
        out.push_back(rel);
    }
    // The iterator promises no order, so sorting is what makes two listings comparable.
    std::sort(out.begin(), out.end());
    return out;
}
