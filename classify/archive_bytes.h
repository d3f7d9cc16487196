// The bytes of an archive as the scan's own looks read them: at any offset.
#pragma once

#include <cstddef>
#include <cstdint>

/// The bytes of the archive, read at any offset.
class archive_bytes {
  public:
    virtual ~archive_bytes() = default;
    virtual std::int64_t length() const = 0;
    /// Exactly `n` bytes at `at`; false when they cannot be read.
    virtual bool read_at(std::int64_t at, unsigned char* out, std::size_t n) = 0;
    /// A read failed (not merely a file too short).
    virtual bool failed() const = 0;
};
