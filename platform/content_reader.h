// What a file's bytes say it is (--content), through libmagic, the library
// behind file(1), and the system's table of MIME types. The library is
// loaded only when a run asks for it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "dos_services.h"

/// Loads libmagic and its database; true when both are there. They stay
/// loaded for the process.
bool load_content_reader();

/// What libmagic says of one file, before any rule is applied to it.
struct content_facts {
    /// The file was opened as an ordinary file (never through a symbolic
    /// link, never waiting on a FIFO or a device) and `seen` is what its
    /// handle showed of it.
    bool opened = false;
    file_identity seen;
    /// libmagic named something: the type's extensions, or its MIME type.
    bool named = false;
    /// The extensions libmagic names for the type, best first ("jpeg", "jpg",
    /// "jpe", "jfif"), in lower case; none when it names none.
    std::vector<std::string> extensions;
    /// The MIME type ("application/zip"), when `mime_asked`. A file in which
    /// the database finds nothing gets the type the library's own tests give
    /// it ("text/plain", "application/json").
    bool mime_asked = false;
    std::string mime;
};

/// Looks at the file at `path`: one walk of libmagic's database, which gives
/// the extensions when the entry it finds names them before a MIME type, and
/// otherwise the MIME type; a second walk for the extensions of such a type
/// that the database knows (ZIP), or a look at the text for one it does not.
/// Each thread asks with a handle of the library of its own, so looks run on
/// several threads at once.
content_facts look_at_content(std::string_view path);

/// Adds the MIME type to facts that lack it (`mime_asked` false), from the
/// file as it was looked at. When the file at `path` is no longer the one
/// that was looked at, `f` is replaced by a whole look at the file as it is
/// now, MIME type included, and the result is false: what was made of the
/// old facts no longer holds.
bool ask_mime_type(std::string_view path, content_facts& f);

/// The extensions that the system's MIME table (/etc/mime.types) gives the
/// type `mime`, in its order; none when it gives none. The table is read once.
const std::vector<std::string>& mime_table_extensions(std::string_view mime);
