// The face every archive reader shows the archive scan: one member at a time.
#pragma once

#include <cstdint>

#include "classify/match.h"

/// One member of an archive, as the scan routes and lists it.
struct archive_member {
    const char* name = "";       ///< the stored bytes of the name with its folders, NUL-ended
    bool directory = false;      ///< a folder (or a link): it names no file
    std::uint64_t original = 0;  ///< the original size
    int level = -1;              ///< the LZH header level; -1 for a format without levels
    /// How the name is measured against the 30-byte window: an LZH name is
    /// its stored code page 932 bytes; a name from the library is host text
    /// (UTF-8 where the library knows the name to be Unicode), counted as a
    /// found file's name is, so that a name routes alike in every container.
    name_form form = name_form::stored_bytes;
};

/// What next() gives when it fills no member.
inline constexpr int end_of_archive = 0;
inline constexpr int member_read = 1;

/// The members of one archive in their stored order. The scan does not know
/// which reader stands behind it.
class member_source {
  public:
    virtual ~member_source() = default;
    /// Fills `m` (valid until the next call) and returns member_read;
    /// end_of_archive after the last member; or an outcome code (256 and
    /// above) when the archive cannot be read on. `m.level` is set with
    /// outcome 258.
    virtual int next(archive_member& m) = 0;
};
