// Archives of other formats than LZH (--archives): ZIP, 7z, RAR, cab, ISO
// and tar, read through libarchive where the build has it.
#pragma once

#include <string_view>

#include "platform/dos_services.h"
#include "run_state.h"

/// The formats --archives reads, as the end of a file's name gives them.
enum class archive_type : unsigned char {
    lha,  ///< .lha: an LZH archive, read by the program's own reader
    zip,
    seven_zip,
    rar,  ///< RAR and RAR5
    cab,
    iso,
    tar,
    tar_gzip,
    tar_bzip2,
    tar_xz,
    tar_zstd,
};

/// The format that the end of `name` gives (.zip .7z .rar .cab .iso .lha
/// .tar .tgz .tar.gz .tbz2 .tar.bz2 .txz .tar.xz .tar.zst, in any letter
/// case). False for every other name.
bool archive_type_of(std::string_view name, archive_type& f);

/// True when this build reads archives through libarchive; without it
/// --archives is refused.
bool archive_library_present();

/// Scans the archive open on `h` (at its start), of format `f` (not lha),
/// through the library: reads headers only, never a member's data, and
/// returns as scan_archive() does: the slot of its strongest member, -1, or
/// an outcome (256 and above).
int scan_library_archive(run_state& rs, dos_handle h, archive_type f);
