// Watching on Windows: ReadDirectoryChangesW, one overlapped read per
// folder, all finished through one completion port.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dos_services.h"

class win32_watch {
  public:
    win32_watch();
    ~win32_watch();
    win32_watch(const win32_watch&) = delete;
    win32_watch& operator=(const win32_watch&) = delete;

    /// Watches the host folder `dir`; its paths are reported after `prefix`.
    bool add(const std::wstring& dir, std::string_view prefix);
    /// Waits up to `timeout_ms` (-1: without end) for changes, or until
    /// wake_watch is called.
    void wait(std::int64_t timeout_ms, watch_changes& out);

  private:
    struct folder;
    bool start_read(folder& f);
    void take(folder& f, DWORD bytes, watch_changes& out);

    HANDLE port_;
    std::vector<std::unique_ptr<folder>> folders_;
};

/// Ends the wait of the live watch at once; callable from any thread.
void wake_watch();
