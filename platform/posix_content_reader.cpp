#include "content_reader.h"
#include "posix_symbol.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <magic.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <map>
#include <string>

namespace {

// The most of a file that libmagic reads: the tests that name a type look at
// the first kilobytes, and a file past that is not read further.
constexpr std::size_t most_bytes_read = 1 << 20;

// The tests that name no extension: the look inside compressed data (the
// compressed file names its own), the details of executables, the kind of a
// program's text, OS/2 application types. What they cost buys nothing here.
constexpr int unnamed_checks =
    MAGIC_NO_CHECK_COMPRESS | MAGIC_NO_CHECK_ELF | MAGIC_NO_CHECK_TOKENS | MAGIC_NO_CHECK_APPTYPE;

struct magic_library {
    decltype(&::magic_open) open = nullptr;
    decltype(&::magic_load) load = nullptr;
    decltype(&::magic_setflags) setflags = nullptr;
    decltype(&::magic_setparam) setparam = nullptr;
    decltype(&::magic_descriptor) descriptor = nullptr;
    magic_t cookie = nullptr;
};

magic_library* loaded() {
    static magic_library* const m = []() -> magic_library* {
        void* library = dlopen(HAKOWAKE_LIBMAGIC_SONAME, RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) return nullptr;
        static magic_library lib;
        if (!look_up_function(library, "magic_open", lib.open) || !look_up_function(library, "magic_load", lib.load) ||
            !look_up_function(library, "magic_setflags", lib.setflags) ||
            !look_up_function(library, "magic_setparam", lib.setparam) ||
            !look_up_function(library, "magic_descriptor", lib.descriptor))
            return nullptr;
        lib.cookie = lib.open(MAGIC_EXTENSION | unnamed_checks);
        if (lib.cookie == nullptr) return nullptr;
        // The database the library was built with (Debian's libmagic-mgc).
        if (lib.load(lib.cookie, nullptr) != 0) return nullptr;
        std::size_t most = most_bytes_read;
        lib.setparam(lib.cookie, MAGIC_PARAM_BYTES_MAX, &most);
        return &lib;
    }();
    return m;
}

// What libmagic says of the open file under `flags`; empty when it fails.
std::string ask(int fd, int flags) {
    magic_library* m = loaded();
    if (m == nullptr || fd < 0) return {};
    if (::lseek(fd, 0, SEEK_SET) != 0 || m->setflags(m->cookie, flags | unnamed_checks) != 0)
        return {};
    const char* said = m->descriptor(m->cookie, fd);
    return said == nullptr ? std::string() : std::string(said);
}

std::string lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// What the library says of a file in which it finds nothing.
constexpr const char* unknown_type = "application/octet-stream";

// A MIME type, "TYPE/SUBTYPE" of a registered top-level type, as against a
// list of extensions ("tar/gtar"), which never begins with one.
bool is_mime_type(const std::string& s) {
    std::size_t slash = s.find('/');
    if (slash == std::string::npos || s.find('/', slash + 1) != std::string::npos) return false;
    const std::string top = s.substr(0, slash);
    for (const char* t : {"application", "audio", "chemical", "font", "image", "inode", "message",
                          "model", "multipart", "text", "video"})
        if (top == t) return true;
    return false;
}

// "jpeg/jpg/jpe/jfif" in lower case, one a word; none for "???".
std::vector<std::string> extension_list(const std::string& said) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start <= said.size()) {
        std::size_t slash = said.find('/', start);
        if (slash == std::string::npos) slash = said.size();
        std::string ext = lower(said.substr(start, slash - start));
        if (!ext.empty() && ext != "???") out.push_back(ext);
        start = slash + 1;
    }
    return out;
}

}  // namespace

bool load_content_reader() {
    return loaded() != nullptr;
}

content_probe::content_probe(std::string_view path) {
    int fd = ::open(std::string(path).c_str(),
                    O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return;
    }
    fd_ = fd;
}

content_probe::~content_probe() {
    if (fd_ >= 0) ::close(fd_);
}

bool content_probe::look(std::vector<std::string>& extensions, std::string& mime) {
    extensions.clear();
    mime.clear();
    // Asked for both, the library gives what the entry it finds names first:
    // the extensions ("jpeg/jpg/jpe/jfif") or the MIME type. One walk of the
    // database for either.
    std::string said = ask(fd_, MAGIC_EXTENSION | MAGIC_MIME_TYPE);
    if (said.empty()) return false;
    in_database_ = said != unknown_type;
    if (!is_mime_type(said)) {
        extensions = extension_list(said);
        return !extensions.empty();
    }
    // The database found nothing: plain text and the formats the library
    // tells by its own tests (JSON, CSV) say what they are without it, at
    // little cost, as a whole look would say it.
    mime = said == unknown_type ? ask(fd_, MAGIC_MIME_TYPE | MAGIC_NO_CHECK_SOFT) : said;
    return !mime.empty();
}

std::vector<std::string> content_probe::magic_extensions() {
    return extension_list(ask(fd_, MAGIC_EXTENSION));
}

std::string content_probe::mime_type() {
    return ask(fd_, MAGIC_MIME_TYPE);
}

const std::vector<std::string>& mime_table_extensions(std::string_view mime) {
    static const std::map<std::string, std::vector<std::string>, std::less<>> table = [] {
        std::map<std::string, std::vector<std::string>, std::less<>> t;
        std::ifstream in("/etc/mime.types");
        std::string line;
        while (std::getline(in, line)) {
            if (line.empty() || line[0] == '#') continue;
            std::size_t i = 0;
            auto word = [&]() {
                while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
                std::size_t b = i;
                while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
                return line.substr(b, i - b);
            };
            std::string type = lower(word());
            if (type.empty()) continue;
            std::vector<std::string>& exts = t[type];
            for (std::string e = word(); !e.empty(); e = word()) exts.push_back(lower(e));
        }
        return t;
    }();
    static const std::vector<std::string> none;
    auto it = table.find(lower(std::string(mime)));
    return it == table.end() ? none : it->second;
}
