// The host's report of changes in watched folders, behind posix_services:
// one small interface, with the Linux mechanism in a file of its own.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "dos_services.h"

/// Folders watched for files that arrive.
class change_watch {
  public:
    virtual ~change_watch() = default;
    /// Watches the host folder `host_dir`; the paths reported for it begin
    /// with `prefix`. When this folder cannot be watched, every wait
    /// reports a rescan every few seconds.
    virtual watch_added add(const std::string& host_dir, std::string_view prefix) = 0;
    /// Waits up to `timeout_ms` (-1: without end) for changes, or until
    /// `wake_fd` (ignored when negative) becomes readable.
    virtual void wait(int wake_fd, std::int64_t timeout_ms, watch_changes& out) = 0;
};

/// How often a folder that cannot be watched is looked at again.
inline constexpr std::int64_t rescan_interval_ms = 3000;

/// The host's own mechanism where it has one, otherwise rescans.
std::unique_ptr<change_watch> make_change_watch();
/// Watches nothing: every wait ends by rescan_interval_ms at the latest, and
/// one that lasted that long reports a rescan.
std::unique_ptr<change_watch> make_rescan_watch();

/// Waits up to `timeout_ms` (-1: without end) until `fd` or `wake_fd` (either
/// ignored when negative) is readable. True when `fd` is.
bool wait_readable(int fd, int wake_fd, std::int64_t timeout_ms);
