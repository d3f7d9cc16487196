// A ZIP's names as the extractors take them: from its central directory,
// each checked against the local header it points to. The library lists a
// ZIP by its local headers, one member per header, so that an archive whose
// headers name other files than its directory would be routed by names that
// no extractor writes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "classify/archive_bytes.h"

/// One member as the central directory lists it.
struct zip_member {
    std::string name;        ///< stored bytes, or the UTF-8 of an Info-ZIP Unicode path
    bool directory = false;  ///< a folder or a link: it names no file
    std::uint64_t original = 0;
};

/// What a walk of the central directory came to.
enum class zip_walk {
    listed,          ///< every member given, in the directory's order
    not_zip,         ///< no end record: no ZIP, or one the library may still read
    damaged,         ///< the directory or a local header does not hold together
    names_disagree,  ///< a local header names another file than the directory
    too_many,        ///< more than `most` members
    unreadable,      ///< a read of the file failed
};

/// Walks the central directory of the ZIP in `in` (of a split set, its last
/// part: the members whose local headers lie in other parts are not checked)
/// and calls `each(context, member)` for every member in the directory's
/// order, once the whole directory and every local header in this file have
/// been checked. Overlapping members are each given as the directory lists
/// them.
zip_walk walk_zip_directory(archive_bytes& in, unsigned long most,
                            void (*each)(void* context, const zip_member& m), void* context);
