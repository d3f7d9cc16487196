#include "win32_watch.h"

#include <atomic>

#include "win32_services.h"

namespace {

// The port of the live watch, for the console's handler thread.
std::atomic<HANDLE> live_port{nullptr};
constexpr ULONG_PTR wake_key = ~static_cast<ULONG_PTR>(0);

constexpr DWORD watched_changes = FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME |
                                  FILE_NOTIFY_CHANGE_SIZE | FILE_NOTIFY_CHANGE_LAST_WRITE;

}  // namespace

// Held through unique_ptr so that ov and buf keep their addresses when folders_ grows; the system
// writes to both while a read is under way.
struct win32_watch::folder {
    HANDLE dir = INVALID_HANDLE_VALUE;
    OVERLAPPED ov{};
    std::string prefix;
    bool pending = false;  ///< a read is under way: its buffer must stay
    alignas(DWORD) unsigned char buf[65536];
};

// With no wait running, the posted wake stays queued and ends the next one.
void wake_watch() {
    if (HANDLE port = live_port.load()) ::PostQueuedCompletionStatus(port, 0, wake_key, nullptr);
}

win32_watch::win32_watch() : port_(::CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, 1)) {
    live_port.store(port_);
}

win32_watch::~win32_watch() {
    live_port.store(nullptr);
    std::size_t pending = 0;
    for (auto& f : folders_) {
        if (f->pending) {
            ::CancelIoEx(f->dir, &f->ov);
            ++pending;
        }
    }
    // A cancelled read still writes its completion: the buffers stay until then.
    while (pending > 0 && port_ != nullptr) {
        DWORD bytes = 0;
        ULONG_PTR key = 0;
        OVERLAPPED* ov = nullptr;
        // A cancelled read comes back as a failure with a non-null ov and is counted below; a
        // leftover wake succeeds with a null ov and is passed over. Only a failure with a null ov,
        // such as a second without completions, ends the loop.
        if (!::GetQueuedCompletionStatus(port_, &bytes, &key, &ov, 1000) && ov == nullptr) break;
        if (ov != nullptr) --pending;
    }
    for (auto& f : folders_) ::CloseHandle(f->dir);
    if (port_ != nullptr) ::CloseHandle(port_);
}

bool win32_watch::start_read(folder& f) {
    f.ov = OVERLAPPED{};
    f.pending = ::ReadDirectoryChangesW(f.dir, f.buf, sizeof f.buf, FALSE, watched_changes, nullptr,
                                        &f.ov, nullptr) != 0;
    return f.pending;
}

bool win32_watch::add(const std::wstring& dir, std::string_view prefix) {
    if (port_ == nullptr) return false;
    // An entry whose read has stopped does not match, so its prefix can be added again and gets a
    // new entry.
    for (auto& f : folders_)
        if (f->pending && f->prefix == prefix) return true;
    // A folder watched before and gone leaves its slot, whose completion
    // key stays its index.
    HANDLE h = ::CreateFileW(
        dir.c_str(), FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
        nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    auto f = std::make_unique<folder>();
    f->dir = h;
    f->prefix = std::string(prefix);
    // The key is the index push_back gives the folder below, so entries must not be removed or
    // reordered.
    if (::CreateIoCompletionPort(h, port_, folders_.size(), 0) == nullptr || !start_read(*f)) {
        ::CloseHandle(h);
        return false;
    }
    folders_.push_back(std::move(f));
    return true;
}

void win32_watch::take(folder& f, DWORD bytes, watch_changes& out) {
    // An empty completion: more changed than the buffer holds.
    if (bytes == 0) {
        out.rescan = true;
        return;
    }
    for (DWORD at = 0;;) {
        const auto* n = reinterpret_cast<const FILE_NOTIFY_INFORMATION*>(f.buf + at);
        if (n->Action == FILE_ACTION_ADDED || n->Action == FILE_ACTION_MODIFIED ||
            n->Action == FILE_ACTION_RENAMED_NEW_NAME) {
            std::string name;
            // FileNameLength counts bytes and the name has no terminator: 10 bytes are 5
            // characters.
            std::wstring_view wide(n->FileName, n->FileNameLength / sizeof(wchar_t));
            if (narrow(wide, name)) {
                std::string path = f.prefix + name;
                std::wstring wp;
                DWORD a =
                    widen(path, wp) ? ::GetFileAttributesW(wp.c_str()) : INVALID_FILE_ATTRIBUTES;
                // A name that has vanished by now has no attributes and goes out as a file. A
                // folder that was merely modified is dropped.
                if (a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) != 0) {
                    if (n->Action != FILE_ACTION_MODIFIED) out.folders.push_back(std::move(path));
                } else {
                    out.files.push_back(std::move(path));
                }
            }
        }
        if (n->NextEntryOffset == 0) break;
        at += n->NextEntryOffset;
    }
}

void win32_watch::wait(std::int64_t timeout_ms, watch_changes& out) {
    if (port_ == nullptr) {
        ::Sleep(static_cast<DWORD>(timeout_ms < 0 || timeout_ms > 3000 ? 3000 : timeout_ms));
        out.rescan = true;
        return;
    }
    DWORD ms = timeout_ms < 0                                      ? INFINITE
               : timeout_ms >= static_cast<std::int64_t>(INFINITE) ? INFINITE - 1
                                                                   : static_cast<DWORD>(timeout_ms);
    // Every completion queued now is taken; the first one is waited for.
    for (;;) {
        DWORD bytes = 0;
        ULONG_PTR key = 0;
        OVERLAPPED* ov = nullptr;
        BOOL ok = ::GetQueuedCompletionStatus(port_, &bytes, &key, &ov, ms);
        if (ov == nullptr) return;  // the time is up, or a wake
        ms = 0;
        if (key >= folders_.size()) continue;
        folder& f = *folders_[key];
        f.pending = false;
        if (!ok) {
            // The folder is gone (removed, or its volume went away).
            out.gone.push_back(f.prefix);
            continue;
        }
        take(f, bytes, out);
        if (!start_read(f)) out.rescan = true;
    }
}
