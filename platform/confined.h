// A confined child process: untrusted input is read in a child of the run,
// under a memory and a processor-time ceiling and (on Linux) a filter of the
// system calls it may make, and the child speaks to the run only through a
// pipe. Built where the archive library is (POSIX hosts).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "platform/dos_services.h"

/// The ceilings of a confined child.
struct confined_limits {
    std::uint32_t memory_mb = 256;  ///< memory the child may take beyond what it starts with
    std::uint32_t seconds = 30;     ///< processor time
};

/// How a confined child came to its end.
enum class confined_end {
    finished,     ///< it ended of itself, with status 0
    over_limits,  ///< a ceiling stopped it, or it died of a signal or a fault
    not_started,  ///< no child could be made (no process, no pipe)
};

/// The child's side: what its body may do.
class confined_output {
  public:
    virtual ~confined_output() = default;
    /// Writes `n` bytes to the parent; false once the parent is gone.
    virtual bool write(const void* bytes, std::size_t n) = 0;
    /// From here on the child makes only the calls that reading and writing
    /// to the parent need: called once its file is open and its library
    /// ready, before a byte of the input is parsed.
    virtual void lock_down() = 0;
};

/// The body of a child: runs in the child, and its return ends it.
using confined_body = void (*)(void* context, confined_output& out);

/// One confined child and the pipe it writes to. Whatever is still running
/// when it goes is killed and reaped.
class confined_child {
  public:
    confined_child() = default;
    ~confined_child();
    confined_child(const confined_child&) = delete;
    confined_child& operator=(const confined_child&) = delete;

    /// Starts `body(context, ...)` in a child under `limits`. The child keeps
    /// no handle of the run but the pipe (its standard streams go nowhere):
    /// it opens what it reads itself (open_regular_source). False when no child could be made.
    bool start(const confined_limits& limits, confined_body body, void* context);
    /// Reads exactly `n` bytes that the child wrote; false at the end of its
    /// output (it ended, or died) before `n` bytes came, or when it wrote
    /// nothing for a long while after its processor time (it sleeps on
    /// something): the child is killed then.
    bool read(void* bytes, std::size_t n);
    /// Waits for the child's end and says how it came.
    confined_end finish();
    /// Ends the child at once, when its parent needs no more of it.
    void stop();

  private:
    static constexpr std::size_t buffer_size = 65536;
    bool fill();

    int pid_ = -1;
    int pipe_ = -1;
    std::uint32_t seconds_ = 0;
    bool killed_ = false;
    confined_end end_ = confined_end::not_started;
    std::unique_ptr<char[]> buffer_;  ///< what the child wrote and the run has not read
    std::size_t at_ = 0, held_ = 0;
};

/// Opens `path` for a confined child to read: never waits (a FIFO or a
/// device put in a file's place is refused, not waited on), and only a
/// regular file is opened: dos_error::other when something else stands
/// there. The handle reads as one from open_read does.
dos_error open_regular_source(std::string_view path, dos_handle& h);
