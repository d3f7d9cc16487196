// What the scan reads of a RAR 5 archive itself: whether it is encrypted,
// which the library, reading a solid archive, cannot always tell.
#pragma once

#include "classify/archive_bytes.h"

/// How a RAR 5 archive is encrypted.
enum class rar5_sealing {
    none,     ///< not at all, or not a RAR 5 archive
    headers,  ///< its headers (rar -hp): no name can be read
    data,     ///< the data of a file whose header can be read (rar -p)
};

/// Walks the headers of the RAR 5 archive in `in` (at most `most` of them)
/// and says how it is encrypted.
rar5_sealing rar5_sealing_of(archive_bytes& in, unsigned long most);
