// Archives of other formats than LZH (--archives): ZIP, 7z, RAR, cab, ISO
// and tar, read through libarchive where the build has it.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "classify/reader_records.h"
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

/// Where a file stands in a split set of volumes (--archives).
enum class volume_role {
    none,      ///< no volume of a set
    deciding,  ///< the volume that routes the set: its first (of a split ZIP, NAME.zip)
    later,     ///< another volume: it goes where the deciding one sends the set
};

/// The role of `name` in a set: NAME.partN.rar (the first: N = 1),
/// NAME.rNN (the first: NAME.rar), NAME.zNN (NAME.zip, which holds the
/// directory), NAME.7z.NNN (the first: NAME.7z.001), in any letter case.
/// For a later volume, `deciding` is the name of the set's deciding volume,
/// in the same folder.
volume_role volume_role_of(std::string_view name, std::string& deciding);

/// The name of part `k` (2 and on) of the split 7z whose first part `first`
/// names (NAME.7z.001 with any number of digits): empty for any other name.
std::string seven_zip_part(std::string_view first, unsigned k);
/// The most parts of one split 7z that are read.
inline constexpr unsigned split_parts_most = 999;

/// True when this build reads archives through libarchive; without it
/// --archives is refused.
bool archive_library_present();

/// Scans one archive of a format other than LZH through the library, in a
/// confined child of the run (platform/confined.h): the child opens the file
/// itself, reads headers only, never a member's data, and sends the names and
/// kinds of the members; the run routes them as it routes an LZH archive's.
class library_scan {
  public:
    explicit library_scan(run_state& rs);
    ~library_scan();
    library_scan(const library_scan&) = delete;
    library_scan& operator=(const library_scan&) = delete;

    /// Starts the reader on the file at `path`, of format `f` (not lha).
    /// False when the file cannot be opened at all (it is gone, or may not
    /// be read); something that is no regular file (a FIFO, a device) is
    /// never opened and gives outcome 256 at the scan.
    bool open(std::string_view path, archive_type f);
    /// As scan_archive(): the slot of the strongest member, -1, or an
    /// outcome (256 and above); 264 when the reader died or went past its
    /// ceilings (--archive-limits).
    int scan();

  private:
    struct reader;
    run_state& rs_;
    std::unique_ptr<reader> reader_;
};

/// The child's side, without the child: the records of the listing of the
/// file open on `h`, its end record last.
void list_library_archive(run_state& rs, dos_handle h, archive_type f, confined_output& out);
/// The run's side, without the child: routes the records `in` gives, as
/// library_scan::scan() does (264 for records that break off or do not
/// hold together).
int route_library_records(run_state& rs, record_source& in);
