// What a file's bytes say it is (--content), through libmagic, the library
// behind file(1), and the system's table of MIME types. The library is
// loaded only when a run asks for it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

/// Loads libmagic and its database; true when both are there. They stay
/// loaded for the process.
bool load_content_reader();

/// The content of one file, opened for the look: never through a symbolic
/// link, never waiting on a FIFO or a device, and only an ordinary file.
class content_probe {
  public:
    explicit content_probe(std::string_view path);
    ~content_probe();
    content_probe(const content_probe&) = delete;
    content_probe& operator=(const content_probe&) = delete;

    /// True when the file was opened and is an ordinary file.
    bool opened() const { return fd_ >= 0; }
    /// What libmagic says the file is, in one walk of its database: the
    /// extensions it names for the type, best first ("jpeg", "jpg", "jpe",
    /// "jfif"), in lower case, where the entry it finds gives them before a
    /// MIME type; otherwise the MIME type ("application/zip"). A file in
    /// which the database finds nothing gets the type the library's own tests
    /// give it ("text/plain", "application/json"). False when it says nothing.
    bool look(std::vector<std::string>& extensions, std::string& mime);
    /// True when look() found the type in the database, false when the
    /// library's own tests named it (or nothing did).
    bool found_in_database() const { return in_database_; }
    /// The extensions libmagic names for the file's type alone; none when
    /// it names none.
    std::vector<std::string> magic_extensions();
    /// The file's MIME type alone.
    std::string mime_type();

  private:
    int fd_ = -1;
    bool in_database_ = false;
};

/// The extensions that the system's MIME table (/etc/mime.types) gives the
/// type `mime`, in its order; none when it gives none. The table is read once.
const std::vector<std::string>& mime_table_extensions(std::string_view mime);
