// Files, search, stamps and attributes through the Win32 API.
// rand_s, the C library's face of the system's random source.
#define _CRT_RAND_S
#include <stdlib.h>

#include "win32_services.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <random>

#include "dos_time.h"
#include "text/cp932.h"
#include "wildcard.h"

namespace {

// The host form of a program path. Drive letters and both separators are the
// host's own, so only the encoding changes.
bool host_path(std::string_view p, std::wstring& out) {
    return !p.empty() && widen(p, out);
}

DWORD attributes_of(const std::wstring& wp) {
    return ::GetFileAttributesW(wp.c_str());
}

bool is_read_only_file(DWORD a) {
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_READONLY) != 0 &&
           (a & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// A name that exists but is a directory or a read-only file is "access
// denied", as an existence test that opens the name for writing finds it.
dos_error refined(dos_error e, const std::wstring& wp) {
    if (e != dos_error::file_exists) return e;
    DWORD a = attributes_of(wp);
    if (a == INVALID_FILE_ATTRIBUTES ||
        (a & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) != 0)
        return dos_error::access_denied;
    return e;
}

// Where the last component of a program path starts: after its last
// separator or drive colon.
std::size_t name_start(std::string_view p) {
    std::size_t at = p.find_last_of("\\/:");
    return at == std::string_view::npos ? 0 : at + 1;
}

constexpr std::int64_t unix_epoch_ticks = 116444736000000000LL;  // 1970 in 100 ns since 1601

std::int64_t ticks_of(const FILETIME& ft) {
    return static_cast<std::int64_t>((static_cast<std::uint64_t>(ft.dwHighDateTime) << 32) |
                                     ft.dwLowDateTime);
}

FILETIME filetime_of(std::int64_t ticks) {
    auto u = static_cast<std::uint64_t>(ticks);
    FILETIME ft;
    ft.dwLowDateTime = static_cast<DWORD>(u & 0xFFFFFFFFu);
    ft.dwHighDateTime = static_cast<DWORD>(u >> 32);
    return ft;
}

// DOS words of a modification time, in local time, clamped to the range the
// words can hold when the host's conversion refuses the time.
void dos_words_of(const FILETIME& utc, file_stamp& s) {
    FILETIME local;
    WORD date = 0, time = 0;
    if (::FileTimeToLocalFileTime(&utc, &local) && ::FileTimeToDosDateTime(&local, &date, &time)) {
        s.date = date;
        s.time = time;
        return;
    }
    SYSTEMTIME st;
    if (::FileTimeToLocalFileTime(&utc, &local) && ::FileTimeToSystemTime(&local, &st)) {
        dos_words(st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond, s.date, s.time);
        return;
    }
    bool early = ticks_of(utc) < unix_epoch_ticks;
    dos_words(early ? 1979 : 2108, 1, 1, 0, 0, 0, s.date, s.time);
}

}  // namespace

dos_error win32_error_class(DWORD err) {
    switch (err) {
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS:
            return dos_error::file_exists;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:  // a file another program holds
        case ERROR_LOCK_VIOLATION:
        case ERROR_WRITE_PROTECT:
            return dos_error::access_denied;
        case ERROR_PATH_NOT_FOUND:
        case ERROR_FILE_NOT_FOUND:
            return dos_error::path_not_found;
        case ERROR_TOO_MANY_OPEN_FILES:
            return dos_error::too_many_open;
        default:
            return dos_error::other;
    }
}

dos_handle win32_services::adopt(HANDLE file) {
    std::lock_guard<std::mutex> hold(handles_lock_);
    for (std::size_t i = 0; i < handles_.size(); ++i) {
        if (handles_[i] == INVALID_HANDLE_VALUE) {
            handles_[i] = file;
            return static_cast<dos_handle>(i);
        }
    }
    handles_.push_back(file);
    return static_cast<dos_handle>(handles_.size() - 1);
}

HANDLE win32_services::host_handle(dos_handle h) const {
    std::lock_guard<std::mutex> hold(handles_lock_);
    if (h < 0 || static_cast<std::size_t>(h) >= handles_.size()) return INVALID_HANDLE_VALUE;
    return handles_[static_cast<std::size_t>(h)];
}

dos_error win32_services::open_file(std::string_view path, DWORD access, DWORD disposition,
                                    DWORD flags, bool refuse_read_only, dos_handle& h) {
    h = no_handle;
    std::wstring wp;
    if (!host_path(path, wp)) return dos_error::path_not_found;
    // Wine running as root would let a write to a read-only file through.
    if (refuse_read_only && is_read_only_file(attributes_of(wp))) return dos_error::access_denied;
    // Others may read the file meanwhile, and an interruption may delete it.
    HANDLE f =
        ::CreateFileW(wp.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                      nullptr, disposition, flags, nullptr);
    if (f == INVALID_HANDLE_VALUE) return refined(win32_error_class(::GetLastError()), wp);
    h = adopt(f);
    return dos_error::none;
}

bool win32_services::find_first(std::string_view spec, std::uint8_t attr, dos_find& f,
                                std::string& name) {
    f.names.clear();
    f.numbers.clear();
    f.next = 0;
    std::size_t at = name_start(spec);
    std::string_view pattern = spec.substr(at);
    std::wstring query;
    if (pattern.empty()) return false;
    // "." and ".." written out in full are the directory itself and its
    // parent, as steps of a destination.
    if (pattern == "." || pattern == "..") {
        std::wstring wp;
        DWORD a = widen(spec, wp) ? attributes_of(wp) : INVALID_FILE_ATTRIBUTES;
        if (a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) &&
            (attr & dos_attr::directory))
            f.names.emplace_back(pattern);
        return find_next(f, name);
    }
    if (!widen(std::string(spec.substr(0, at)) + "*", query)) return false;
    WIN32_FIND_DATAW fd;
    HANDLE d =
        ::FindFirstFileExW(query.c_str(), FindExInfoBasic, &fd, FindExSearchNameMatch, nullptr, 0);
    if (d == INVALID_HANDLE_VALUE) return false;
    do {
        DWORD a = fd.dwFileAttributes;
        // Hidden and system entries are never found; directories only when asked.
        if (a & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) continue;
        if ((a & FILE_ATTRIBUTE_DIRECTORY) && !(attr & dos_attr::directory)) continue;
        std::string n;
        if (!narrow(fd.cFileName, n) || n == "." || n == "..") continue;
        if (wildcard_match(pattern, n)) f.names.push_back(std::move(n));
    } while (::FindNextFileW(d, &fd));
    ::FindClose(d);
    std::sort(f.names.begin(), f.names.end());
    return find_next(f, name);
}

bool win32_services::find_next(dos_find& f, std::string& name) {
    if (f.next >= f.names.size()) return false;
    name = f.names[f.next++];
    return true;
}

// The search of this host finds what a link leads to, as it always did.
link_kind win32_services::link_at(std::string_view, std::optional<file_identity>* entry) {
    if (entry != nullptr) entry->reset();
    return link_kind::none;
}

bool win32_services::sub_folders(std::string_view dir, std::vector<std::string>& names) {
    names.clear();
    std::wstring query;
    if (!widen(std::string(dir) + "*", query)) return false;
    WIN32_FIND_DATAW fd;
    HANDLE d =
        ::FindFirstFileExW(query.c_str(), FindExInfoBasic, &fd, FindExSearchNameMatch, nullptr, 0);
    if (d == INVALID_HANDLE_VALUE) return false;
    std::unique_ptr<void, BOOL(WINAPI*)(HANDLE)> closer(d, ::FindClose);
    do {
        DWORD a = fd.dwFileAttributes;
        // Hidden and system folders are never found; a symbolic link or a
        // junction is a reparse point and is not followed.
        if (!(a & FILE_ATTRIBUTE_DIRECTORY)) continue;
        if (a & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_REPARSE_POINT))
            continue;
        std::string n;
        if (!narrow(fd.cFileName, n) || n.empty() || n[0] == '.') continue;
        names.push_back(std::move(n));
    } while (::FindNextFileW(d, &fd));
    std::sort(names.begin(), names.end());
    return true;
}

bool win32_services::passed_over(std::string_view spec, std::vector<std::string>& names) {
    names.clear();
    // Windows names never hold '\\' or ':'; a folder that cannot be listed
    // is all there is to pass over.
    std::wstring query;
    if (!widen(std::string(spec.substr(0, name_start(spec))) + "*", query)) return false;
    WIN32_FIND_DATAW fd;
    HANDLE d =
        ::FindFirstFileExW(query.c_str(), FindExInfoBasic, &fd, FindExSearchNameMatch, nullptr, 0);
    if (d == INVALID_HANDLE_VALUE) return ::GetLastError() == ERROR_FILE_NOT_FOUND;
    ::FindClose(d);
    return true;
}

dos_error win32_services::create_new(std::string_view path, dos_handle& h) {
    return open_file(path, GENERIC_WRITE, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, false, h);
}

dos_error win32_services::create_truncate(std::string_view path, dos_handle& h) {
    return open_file(path, GENERIC_WRITE, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, true, h);
}

dos_error win32_services::open_append(std::string_view path, dos_handle& h) {
    // Append-only access: every write lands at the end, also beside other writers.
    return open_file(path, FILE_APPEND_DATA | SYNCHRONIZE, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, true,
                     h);
}

dos_error win32_services::open_read(std::string_view path, dos_handle& h) {
    dos_error e = open_file(path, GENERIC_READ, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, false, h);
    // A pipe or a device is no file to sort.
    if (e != dos_error::none || ::GetFileType(host_handle(h)) == FILE_TYPE_DISK) return e;
    close(h);
    h = no_handle;
    return dos_error::not_regular;
}

dos_error win32_services::open_read_stream(std::string_view path, dos_handle& h) {
    return open_file(path, GENERIC_READ, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, false, h);
}

dos_error win32_services::open_write_existing(std::string_view path, dos_handle& h) {
    return open_file(path, GENERIC_WRITE, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, true, h);
}

dos_error win32_services::open_write_in_place(std::string_view path, dos_handle& h) {
    return open_written(path, OPEN_EXISTING, h);
}

dos_error win32_services::open_write_truncate(std::string_view path, dos_handle& h) {
    return open_written(path, TRUNCATE_EXISTING, h);
}

dos_error win32_services::open_written(std::string_view path, DWORD disposition, dos_handle& h) {
    h = no_handle;
    // A symbolic link or a junction is never written through.
    std::wstring wp;
    DWORD a = host_path(path, wp) ? attributes_of(wp) : INVALID_FILE_ATTRIBUTES;
    if (a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_REPARSE_POINT))
        return dos_error::access_denied;
    return open_file(path, GENERIC_WRITE, disposition, FILE_ATTRIBUTE_NORMAL, true, h);
}

std::string win32_services::private_leaf(const char* suffix) {
    char leaf[48];
    unsigned int a = 0, b = 0;
    if (rand_s(&a) != 0 || rand_s(&b) != 0) {
        // No random source: the clock and a count.
        static std::atomic<unsigned> counter{0};
        a = static_cast<unsigned>(::GetTickCount64()) ^ ::GetCurrentProcessId();
        b = counter++ ^ static_cast<unsigned>(::GetTickCount64() >> 32);
    }
    std::snprintf(leaf, sizeof leaf, ".hakowake-%08x%08x", a, b);
    return std::string(leaf) + suffix;
}

dos_error win32_services::create_temp(std::string_view beside, std::string& tmp_path,
                                      dos_handle& h) {
    h = no_handle;
    if (beside.empty()) return dos_error::path_not_found;
    std::string dir(beside.substr(0, name_start(beside)));
    // A random name: nobody can have looked it up before it exists.
    for (int tries = 0; tries < 100; ++tries) {
        std::string candidate = dir + private_leaf(".tmp");
        // The hidden attribute keeps the search from finding it, on any host.
        dos_error e =
            open_file(candidate, GENERIC_WRITE, CREATE_NEW, FILE_ATTRIBUTE_HIDDEN, false, h);
        if (e == dos_error::file_exists) continue;
        if (e == dos_error::none) tmp_path = candidate;
        return e;
    }
    return dos_error::other;
}

long win32_services::read(dos_handle h, void* buf, std::size_t n) {
    HANDLE f = host_handle(h);
    if (f == INVALID_HANDLE_VALUE) return -1;
    DWORD want = static_cast<DWORD>(std::min<std::size_t>(n, LONG_MAX));
    DWORD got = 0;
    if (!::ReadFile(f, buf, want, &got, nullptr)) return -1;
    return static_cast<long>(got);
}

long win32_services::write(dos_handle h, const void* buf, std::size_t n) {
    HANDLE f = host_handle(h);
    if (f == INVALID_HANDLE_VALUE) return -1;
    const char* p = static_cast<const char*>(buf);
    std::size_t done = 0;
    n = std::min<std::size_t>(n, LONG_MAX);
    while (done < n) {
        DWORD put = 0;
        if (!::WriteFile(f, p + done, static_cast<DWORD>(n - done), &put, nullptr) || put == 0)
            return done > 0 ? static_cast<long>(done) : -1;
        done += put;
    }
    return static_cast<long>(done);
}

bool win32_services::seek(dos_handle h, std::int64_t offset, int whence) {
    HANDLE f = host_handle(h);
    if (f == INVALID_HANDLE_VALUE) return false;
    LARGE_INTEGER by;
    by.QuadPart = offset;
    return ::SetFilePointerEx(f, by, nullptr, whence == SEEK_CUR ? FILE_CURRENT : FILE_BEGIN) != 0;
}

kernel_copy_result win32_services::kernel_copy(dos_handle, dos_handle, std::int64_t) {
    return {kernel_copy_status::refused, 0};
}

void win32_services::close(dos_handle h) {
    close_written(h);
}

bool win32_services::close_written(dos_handle h) {
    std::string temp;
    if (forget_unnamed(h, temp)) {
        // A temporary closed without its name is gone.
        release_handle(h);
        std::wstring wt;
        if (widen(temp, wt)) ::DeleteFileW(wt.c_str());
        guard_partial("");
        return false;
    }
    return release_handle(h);
}

bool win32_services::release_handle(dos_handle h) {
    HANDLE f = host_handle(h);
    if (f == INVALID_HANDLE_VALUE) return false;
    bool ok = ::CloseHandle(f) != 0;
    std::lock_guard<std::mutex> hold(handles_lock_);
    handles_[static_cast<std::size_t>(h)] = INVALID_HANDLE_VALUE;
    return ok;
}

std::int64_t win32_services::file_length(dos_handle h) {
    LARGE_INTEGER size;
    HANDLE f = host_handle(h);
    if (f == INVALID_HANDLE_VALUE || !::GetFileSizeEx(f, &size)) return -1;
    return size.QuadPart;
}

namespace {

// A time of the host (100 ns since 1601) as seconds and nanoseconds since 1970.
void unix_time_of(std::int64_t ticks, std::int64_t& sec, std::int64_t& nsec) {
    std::int64_t since_1970 = ticks - unix_epoch_ticks;
    sec = since_1970 / 10000000;
    nsec = since_1970 % 10000000 * 100;
    if (nsec < 0) {
        sec -= 1;
        nsec += 1000000000;
    }
}

// The identity of an open file: volume serial number, file index, length,
// last write time and, where the file system keeps one, the change time.
bool identity_of(HANDLE f, file_identity& id) {
    BY_HANDLE_FILE_INFORMATION info;
    if (f == INVALID_HANDLE_VALUE || !::GetFileInformationByHandle(f, &info)) return false;
    id = file_identity{};
    id.volume = info.dwVolumeSerialNumber;
    id.number = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    id.length = static_cast<std::int64_t>((static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) |
                                          info.nFileSizeLow);
    unix_time_of(ticks_of(info.ftLastWriteTime), id.modified_sec, id.modified_nsec);
    FILE_BASIC_INFO basic;
    if (::GetFileInformationByHandleEx(f, FileBasicInfo, &basic, sizeof basic) &&
        basic.ChangeTime.QuadPart != 0) {
        id.has_change_time = true;
        unix_time_of(basic.ChangeTime.QuadPart, id.changed_sec, id.changed_nsec);
    }
    return true;
}

}  // namespace

bool win32_services::identify(dos_handle h, file_identity& id) {
    return identity_of(host_handle(h), id);
}

bool win32_services::identify_path(std::string_view path, file_identity& id) {
    std::wstring wp;
    if (!host_path(path, wp)) return false;
    HANDLE f = ::CreateFileW(wp.c_str(), FILE_READ_ATTRIBUTES,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (f == INVALID_HANDLE_VALUE) return false;
    bool ok = identity_of(f, id);
    ::CloseHandle(f);
    return ok;
}

bool win32_services::sync_handle(dos_handle h) {
    HANDLE f = host_handle(h);
    return f != INVALID_HANDLE_VALUE && ::FlushFileBuffers(f) != 0;
}

bool win32_services::set_length(dos_handle h, std::int64_t length) {
    HANDLE f = host_handle(h);
    if (f == INVALID_HANDLE_VALUE || length < 0) return false;
    // The end moves; the file position stays where it was.
    FILE_END_OF_FILE_INFO end;
    end.EndOfFile.QuadPart = length;
    return ::SetFileInformationByHandle(f, FileEndOfFileInfo, &end, sizeof end) != 0;
}

bool win32_services::sync_folder(std::string_view dir) {
    std::wstring wp = L".";
    if (!dir.empty() && !host_path(dir, wp)) return false;
    // A directory opened for writing with backup semantics can be flushed.
    HANDLE f = ::CreateFileW(wp.c_str(), GENERIC_READ | GENERIC_WRITE,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (f == INVALID_HANDLE_VALUE) return false;
    bool ok = ::FlushFileBuffers(f) != 0;
    ::CloseHandle(f);
    return ok;
}

bool win32_services::get_stamp(dos_handle h, file_stamp& s) {
    HANDLE f = host_handle(h);
    FILETIME written;
    if (f == INVALID_HANDLE_VALUE || !::GetFileTime(f, nullptr, nullptr, &written)) return false;
    std::int64_t since_1970 = ticks_of(written) - unix_epoch_ticks;
    s.host_sec = since_1970 / 10000000;
    s.host_nsec = since_1970 % 10000000 * 100;
    if (s.host_nsec < 0) {
        s.host_sec -= 1;
        s.host_nsec += 1000000000;
    }
    dos_words_of(written, s);
    return true;
}

bool local_civil_time(std::int64_t host_sec, civil_time& t) {
    FILETIME utc = filetime_of(host_sec * 10000000 + unix_epoch_ticks);
    FILETIME local;
    SYSTEMTIME st;
    if (!::FileTimeToLocalFileTime(&utc, &local) || !::FileTimeToSystemTime(&local, &st))
        return false;
    t = {st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond};
    return true;
}

bool win32_services::set_stamp(dos_handle h, const file_stamp& s) {
    HANDLE f = host_handle(h);
    if (f == INVALID_HANDLE_VALUE) return false;
    FILETIME written = filetime_of(s.host_sec * 10000000 + s.host_nsec / 100 + unix_epoch_ticks);
    return ::SetFileTime(f, nullptr, nullptr, &written) != 0;
}

// The attributes a rename keeps and a new file lacks: hidden, system,
// archive, not indexed. Not read-only: a read-only source is never removed,
// so its copy stays an ordinary writable file, which a failure can remove.
// The security descriptor is left to the destination's folder, as a copy
// between volumes gets it.
bool win32_services::copy_metadata(dos_handle from, dos_handle to) {
    HANDLE src = host_handle(from), dst = host_handle(to);
    FILE_BASIC_INFO info;
    if (src == INVALID_HANDLE_VALUE || dst == INVALID_HANDLE_VALUE ||
        !::GetFileInformationByHandleEx(src, FileBasicInfo, &info, sizeof info))
        return false;
    constexpr DWORD kept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                           FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
    DWORD a = info.FileAttributes & kept;
    FILE_BASIC_INFO put{};  // times of 0: left as they are
    put.FileAttributes = a == 0 ? FILE_ATTRIBUTE_NORMAL : a;
    return ::SetFileInformationByHandle(dst, FileBasicInfo, &put, sizeof put) != 0;
}

bool win32_services::set_attributes(std::string_view path, std::uint8_t attr) {
    std::wstring wp;
    if (!host_path(path, wp)) return false;
    // A symbolic link among the sources is not its file: nothing is marked.
    DWORD now = attributes_of(wp);
    if (now == INVALID_FILE_ATTRIBUTES || (now & FILE_ATTRIBUTE_REPARSE_POINT)) return false;
    DWORD a = 0;
    if (attr & dos_attr::read_only) a |= FILE_ATTRIBUTE_READONLY;
    if (attr & dos_attr::archive) a |= FILE_ATTRIBUTE_ARCHIVE;
    return ::SetFileAttributesW(wp.c_str(), a == 0 ? FILE_ATTRIBUTE_NORMAL : a) != 0;
}

bool win32_services::make_dir(std::string_view path) {
    std::wstring wp;
    return host_path(path, wp) && ::CreateDirectoryW(wp.c_str(), nullptr) != 0;
}

bool win32_services::delete_file(std::string_view path) {
    return remove_file(path) == dos_error::none;
}

bool win32_services::rename_over(std::string_view from, std::string_view to) {
    std::wstring wf, wt;
    if (!host_path(from, wf) || !host_path(to, wt) || is_read_only_file(attributes_of(wt)))
        return false;
    // The finished copy is an ordinary file, no longer hidden.
    if (!::SetFileAttributesW(wf.c_str(), FILE_ATTRIBUTE_ARCHIVE)) return false;
    return ::MoveFileExW(wf.c_str(), wt.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
}

bool win32_services::same_file(std::string_view a, std::string_view b) {
    std::wstring wa, wb;
    if (!host_path(a, wa) || !host_path(b, wb)) return false;
    BY_HANDLE_FILE_INFORMATION ia, ib;
    auto info = [](const std::wstring& wp, BY_HANDLE_FILE_INFORMATION& i) {
        HANDLE f =
            ::CreateFileW(wp.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                          nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (f == INVALID_HANDLE_VALUE) return false;
        bool ok = ::GetFileInformationByHandle(f, &i) != 0;
        ::CloseHandle(f);
        return ok;
    };
    return info(wa, ia) && info(wb, ib) && ia.dwVolumeSerialNumber == ib.dwVolumeSerialNumber &&
           ia.nFileIndexHigh == ib.nFileIndexHigh && ia.nFileIndexLow == ib.nFileIndexLow;
}

dos_error win32_services::rename_new(std::string_view from, std::string_view to) {
    std::wstring wf, wt;
    if (!host_path(from, wf) || !host_path(to, wt)) return dos_error::path_not_found;
    DWORD a = attributes_of(wf);
    if (a == INVALID_FILE_ATTRIBUTES) return win32_error_class(::GetLastError());
    // A link is copied, as the search followed it.
    if (a & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) return dos_error::other;
    if (is_read_only_file(a)) return dos_error::access_denied;
    // Names ignore case: a rename onto the file's own name would succeed, yet
    // that name is taken, by the file itself.
    if (same_file(from, to)) return dos_error::file_exists;
    // Without MOVEFILE_REPLACE_EXISTING an existing name is never replaced,
    // and without MOVEFILE_COPY_ALLOWED another volume is refused.
    if (::MoveFileExW(wf.c_str(), wt.c_str(), MOVEFILE_WRITE_THROUGH)) return dos_error::none;
    dos_error e = win32_error_class(::GetLastError());
    if (e == dos_error::file_exists || e == dos_error::path_not_found) return e;
    return dos_error::other;
}

dos_error win32_services::rename_aside(std::string_view path, std::string& aside) {
    aside.clear();
    std::wstring wp;
    if (!host_path(path, wp)) return dos_error::path_not_found;
    DWORD a = attributes_of(wp);
    if (a == INVALID_FILE_ATTRIBUTES) return win32_error_class(::GetLastError());
    if (a & FILE_ATTRIBUTE_DIRECTORY) return dos_error::other;
    if (is_read_only_file(a)) return dos_error::access_denied;
    std::string dir(path.substr(0, name_start(path)));
    for (int tries = 0; tries < 100; ++tries) {
        // Not ".tmp": a leftover temporary is no one's file, this one may be.
        std::string candidate = dir + private_leaf(".aside");
        std::wstring wc;
        if (!host_path(candidate, wc)) return dos_error::path_not_found;
        if (::MoveFileExW(wp.c_str(), wc.c_str(), 0)) {
            aside = candidate;
            return dos_error::none;
        }
        dos_error e = win32_error_class(::GetLastError());
        if (e == dos_error::file_exists) continue;
        return e == dos_error::path_not_found ? e : dos_error::other;
    }
    return dos_error::other;
}

dos_error win32_services::restore_aside(std::string_view aside, std::string_view path) {
    std::wstring wa, wp;
    if (!host_path(aside, wa) || !host_path(path, wp)) return dos_error::path_not_found;
    if (::MoveFileExW(wa.c_str(), wp.c_str(), MOVEFILE_WRITE_THROUGH)) return dos_error::none;
    dos_error e = win32_error_class(::GetLastError());
    return e == dos_error::file_exists || e == dos_error::path_not_found ? e : dos_error::other;
}

bool win32_services::sync_file(std::string_view path) {
    std::wstring wp;
    if (!host_path(path, wp)) return false;
    HANDLE f = ::CreateFileW(wp.c_str(), GENERIC_WRITE,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE) return false;
    bool ok = ::FlushFileBuffers(f) != 0;
    ::CloseHandle(f);
    return ok;
}

dos_error win32_services::remove_file(std::string_view path) {
    std::wstring wp;
    if (!host_path(path, wp)) return dos_error::path_not_found;
    if (is_read_only_file(attributes_of(wp))) return dos_error::access_denied;
    if (::DeleteFileW(wp.c_str())) return dos_error::none;
    DWORD err = ::GetLastError();
    if (err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND)
        return dos_error::path_not_found;
    return dos_error::other;
}

namespace {

// A path as cmd.exe reads it in a batch file, before any quotes: cmd reads
// '/' as the start of a switch, so the host's separator is spelled; '%' is
// doubled, in quotes or not, because a batch file expands it everywhere.
// `quote` tells whether blanks or characters cmd gives a meaning to need
// double quotes around the word. Windows names cannot hold '"'.
std::string cmd_word(std::string_view path, bool& quote) {
    std::string word;
    quote = path.empty();
    for (char c : path) {
        if (c == '/') c = '\\';
        if (c == '%') word += '%';
        if (std::strchr(" \t&|<>^(),;=\"", c) != nullptr && c != '\0') quote = true;
        word += c;
    }
    return word;
}

// cmd reads the script in the console's code page: names go in code page 932
// where they can be spelled in it, as the rest of the program's output.
std::string script_bytes(const std::string& line) {
    std::string bytes;
    host_to_cp932(line, bytes);
    return bytes;
}

}  // namespace

std::string win32_services::batch_word(std::string_view path) {
    // cmd ends a line at either byte, inside quotes too.
    if (path.find_first_of("\r\n") != std::string_view::npos) return std::string();
    bool quote = false;
    std::string word = cmd_word(path, quote);
    return script_bytes(quote ? "\"" + word + "\"" : word);
}

std::string win32_services::batch_make_dir(std::string_view dir) {
    // Command extensions, on by default, make md create the parents too; the
    // trailing separator makes the test ask for a directory.
    bool quote = false;
    std::string word = cmd_word(dir, quote);
    return script_bytes("if not exist \"" + word + "\\\" md \"" + word + "\"");
}

bool win32_services::is_host_absolute_path(std::string_view) {
    // '/' never begins a path here: it always begins an option.
    return false;
}

char* win32_services::allocate_buffer(std::size_t n) {
    return new (std::nothrow) char[n];
}

void win32_services::release_buffer(char* p) {
    delete[] p;
}

std::string win32_services::absolute_path(std::string_view path) {
    std::wstring wp;
    if (!host_path(path, wp)) return {};
    DWORD n = ::GetFullPathNameW(wp.c_str(), 0, nullptr, nullptr);
    if (n == 0) return {};
    std::wstring full(n, L'\0');
    n = ::GetFullPathNameW(wp.c_str(), n, full.data(), nullptr);
    if (n == 0 || n >= full.size()) return {};
    full.resize(n);
    std::string out;
    return narrow(full, out) ? out : std::string();
}

bool win32_services::remove_dir(std::string_view path) {
    std::wstring wp;
    return host_path(path, wp) && ::RemoveDirectoryW(wp.c_str()) != 0;
}

int win32_services::processor_count() {
    DWORD_PTR process = 0, system = 0;
    int n = 0;
    if (::GetProcessAffinityMask(::GetCurrentProcess(), &process, &system))
        for (; process != 0; process &= process - 1) ++n;
    return n > 0 ? n : 1;
}

bool win32_services::open_for_writing(std::string_view path) {
    std::wstring wp;
    if (!host_path(path, wp)) return false;
    // An open that lets nobody else write is refused while someone does.
    HANDLE h = ::CreateFileW(wp.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE,
                             nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
        ::CloseHandle(h);
        return false;
    }
    return ::GetLastError() == ERROR_SHARING_VIOLATION;
}

file_lock win32_services::lock_file(dos_handle h, bool wait) {
    HANDLE file = host_handle(h);
    if (file == INVALID_HANDLE_VALUE) return file_lock::unsupported;
    // One byte far past any end: Windows' locks bar reading and writing what
    // they cover, and this one covers nothing a program reads.
    OVERLAPPED ov{};
    ov.Offset = 0xFFFFFFFEu;
    ov.OffsetHigh = 0x7FFFFFFFu;
    DWORD flags = LOCKFILE_EXCLUSIVE_LOCK | (wait ? 0 : LOCKFILE_FAIL_IMMEDIATELY);
    if (::LockFileEx(file, flags, 0, 1, 0, &ov))
        return file_lock::taken;
    DWORD e = ::GetLastError();
    return e == ERROR_LOCK_VIOLATION || e == ERROR_IO_PENDING ? file_lock::held
                                                              : file_lock::unsupported;
}

namespace {

constexpr char leftover_prefix[] = ".hakowake-";
constexpr char leftover_suffix[] = ".tmp";

// A private name for a temporary: the program's prefix, this process's id
// (which tells a run still going from one that ended) and 64 random bits.
std::string leftover_leaf() {
    static const std::uint64_t seed = [] {
        std::random_device device;
        return (static_cast<std::uint64_t>(device()) << 32) ^ device();
    }();
    static std::atomic<std::uint64_t> counter{0};
    std::uint64_t z = seed + (counter.fetch_add(1) + 1) * 0x9E3779B97F4A7C15ULL;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    z ^= z >> 31;
    char leaf[64];
    std::snprintf(leaf, sizeof leaf, "%s%lu-%016llx%s", leftover_prefix,
                  static_cast<unsigned long>(::GetCurrentProcessId()),
                  static_cast<unsigned long long>(z), leftover_suffix);
    return leaf;
}

// The process id a leftover's name carries; 0 when it is no leftover's name.
unsigned long leftover_owner(std::string_view n) {
    const std::string_view prefix = leftover_prefix, suffix = leftover_suffix;
    if (n.size() <= prefix.size() + suffix.size() || !n.starts_with(prefix) ||
        !n.ends_with(suffix))
        return 0;
    unsigned long pid = 0;
    std::size_t i = prefix.size();
    for (; i < n.size() && n[i] >= '0' && n[i] <= '9' && pid < 100000000; ++i)
        pid = pid * 10 + static_cast<unsigned long>(n[i] - '0');
    return i < n.size() && n[i] == '-' ? pid : 0;
}

// True when no process of that id runs.
bool process_gone(unsigned long pid) {
    HANDLE p = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
    if (p == nullptr) return ::GetLastError() == ERROR_INVALID_PARAMETER;
    DWORD code = 0;
    bool ended = ::GetExitCodeProcess(p, &code) && code != STILL_ACTIVE;
    ::CloseHandle(p);
    return ended;
}

}  // namespace

bool win32_services::forget_unnamed(dos_handle h, std::string& temp) {
    std::lock_guard<std::mutex> hold(handles_lock_);
    auto it = unnamed_.find(h);
    if (it == unnamed_.end()) return false;
    temp = std::move(it->second);
    unnamed_.erase(it);
    return true;
}

// Windows has no unnamed files: a hidden temporary with a private name in
// the folder of `path`, which a rename without replacement names.
dos_error win32_services::open_temporary(std::string_view path, dos_handle& h) {
    h = no_handle;
    std::string dir(path.substr(0, name_start(path)));
    for (int tries = 0; tries < 100; ++tries) {
        std::string candidate = dir + leftover_leaf();
        dos_error e =
            open_file(candidate, GENERIC_WRITE, CREATE_NEW, FILE_ATTRIBUTE_HIDDEN, false, h);
        if (e == dos_error::file_exists) continue;
        if (e != dos_error::none) return e;
        {
            std::lock_guard<std::mutex> hold(handles_lock_);
            unnamed_[h] = candidate;
        }
        guard_partial(candidate);
        return e;
    }
    return dos_error::other;
}

dos_error win32_services::create_unnamed(std::string_view path, dos_handle& h) {
    h = no_handle;
    std::wstring wp;
    if (!host_path(path, wp)) return dos_error::path_not_found;
    // The name is asked about before a byte is written, as the exclusive
    // create asks it.
    if (attributes_of(wp) != INVALID_FILE_ATTRIBUTES) return refined(dos_error::file_exists, wp);
    DWORD err = ::GetLastError();
    if (err != ERROR_FILE_NOT_FOUND && err != ERROR_PATH_NOT_FOUND) return win32_error_class(err);
    return open_temporary(path, h);
}

dos_error win32_services::create_replacement(std::string_view path, dos_handle& h) {
    if (path.empty()) return dos_error::path_not_found;
    return open_temporary(path, h);
}

dos_error win32_services::name_new(dos_handle h, std::string_view path) {
    std::string temp;
    if (!forget_unnamed(h, temp)) {
        close(h);
        return dos_error::other;
    }
    std::wstring wt, wp;
    bool closed = release_handle(h);
    guard_partial("");
    if (!widen(temp, wt)) return dos_error::other;
    dos_error e = dos_error::other;
    // Without MOVEFILE_REPLACE_EXISTING an existing name, in any letter
    // case, is never replaced. The finished copy is no longer hidden.
    if (closed && host_path(path, wp) && ::SetFileAttributesW(wt.c_str(), FILE_ATTRIBUTE_ARCHIVE)) {
        if (::MoveFileExW(wt.c_str(), wp.c_str(), 0)) return dos_error::none;
        e = win32_error_class(::GetLastError());
        e = e == dos_error::file_exists ? refined(e, wp) : dos_error::other;
    }
    ::DeleteFileW(wt.c_str());
    return e;
}

bool win32_services::name_over(dos_handle h, std::string_view path) {
    std::string temp;
    if (!forget_unnamed(h, temp)) {
        close(h);
        return false;
    }
    bool closed = release_handle(h);
    guard_partial("");
    if (closed && rename_over(temp, path)) return true;
    std::wstring wt;
    if (widen(temp, wt)) ::DeleteFileW(wt.c_str());
    return false;
}

void win32_services::remove_leftovers(std::string_view dir) {
    std::wstring query;
    if (!widen(std::string(dir) + leftover_prefix + "*" + leftover_suffix, query)) return;
    WIN32_FIND_DATAW fd;
    HANDLE d =
        ::FindFirstFileExW(query.c_str(), FindExInfoBasic, &fd, FindExSearchNameMatch, nullptr, 0);
    if (d == INVALID_HANDLE_VALUE) return;
    const unsigned long self = ::GetCurrentProcessId();
    do {
        std::string n;
        if ((fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 || !narrow(fd.cFileName, n))
            continue;
        unsigned long owner = leftover_owner(n);
        if (owner == 0 || owner == self || !process_gone(owner)) continue;
        std::wstring wp;
        if (widen(std::string(dir) + n, wp)) ::DeleteFileW(wp.c_str());
    } while (::FindNextFileW(d, &fd));
    ::FindClose(d);
}
