// The time a photo was taken (--dated-from=taken), read through exiv2. The
// library is not part of the program: a small module of the program's own
// (hakowake-exif.so) links it, and is loaded only when a run asks for it.
#pragma once

#include <string_view>

#include "dos_time.h"

/// Loads the photo reader, beside the program `program_path` or where the
/// program was installed; true when it is loaded. The reader stays loaded
/// for the process.
bool load_photo_reader(std::string_view program_path);

/// The time the photo at `path` was taken, as its camera wrote it (Exif
/// DateTimeOriginal, else the creation date of a HEIF or camera raw file),
/// read from the metadata alone. The file is opened without blocking and
/// read only when it is an ordinary file. False when it holds no such time,
/// cannot be read or parsed, or no reader is loaded.
bool photo_taken_time(std::string_view path, civil_time& t);
