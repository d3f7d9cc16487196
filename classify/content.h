// Routing by content (--content): a file whose name matches no rule goes
// where the extensions of its type send it, as if it had that name.
#pragma once

#include "classify/archive_library.h"
#include "platform/content_reader.h"
#include "run_state.h"

/// Where the content of the current file (rs.work_path) sends it.
struct content_route {
    int slot = -1;  ///< the rule its type's extensions match; -1 for none
    /// An archive that the run reads by its members: an LZH archive (unless
    /// /N), or under --archives one of the formats of the library.
    bool archive = false;
    archive_type format = archive_type::lha;  ///< lha: the LZH reader
};

/// Where the facts of the current file's bytes (look_at_content of
/// rs.work_path) send it. The extensions libmagic names for its type are
/// tried first, then those the MIME table gives its MIME type (asked of the
/// file only then); of the first list that any rule names, the strongest rule
/// wins, as among an archive's members. An archive of a format the run reads
/// goes by its members instead. A file that could not be looked at (a link,
/// a FIFO, one that cannot be read) has no content: slot -1.
content_route route_by_content(run_state& rs, content_facts f);
