#include "content_reader.h"
#include "posix_symbol.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <magic.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "posix_services.h"

namespace {

// The most of a file that libmagic reads: the tests that name a type look at
// the first kilobytes, and a file past that is not read further.
constexpr std::size_t most_bytes_read = 1 << 20;

// The tests that name no extension: the look inside compressed data (the
// compressed file names its own), the details of executables, the kind of a
// program's text, OS/2 application types. What they cost buys nothing here.
constexpr int unnamed_checks =
    MAGIC_NO_CHECK_COMPRESS | MAGIC_NO_CHECK_ELF | MAGIC_NO_CHECK_TOKENS | MAGIC_NO_CHECK_APPTYPE;

// The first word of a compiled database in the byte order of this host
// (libmagic's MAGICNO): a database in the other order is turned around by
// the library as it loads, which a database shared between handles must
// never be.
constexpr std::uint32_t compiled_magic = 0xF11E041C;

// A compiled database mapped once for every handle of the process, as
// libmagic maps it for one: privately, so that no write of the library could
// reach the file.
struct mapped_database {
    void* data = MAP_FAILED;
    std::size_t size = 0;
};

struct magic_library {
    decltype(&::magic_open) open = nullptr;
    decltype(&::magic_close) close = nullptr;
    decltype(&::magic_load) load = nullptr;
    decltype(&::magic_load_buffers) load_buffers = nullptr;
    decltype(&::magic_getpath) getpath = nullptr;
    decltype(&::magic_setflags) setflags = nullptr;
    decltype(&::magic_setparam) setparam = nullptr;
    decltype(&::magic_descriptor) descriptor = nullptr;
    /// The compiled databases every handle is given; none when each handle
    /// loads the database itself (magic_load).
    std::vector<mapped_database> shared;
    /// The handle made to see that the database loads, for the first thread
    /// that asks for one.
    std::atomic<magic_t> spare{nullptr};
};

// The compiled database at `path`, mapped; false when there is none there.
bool map_database(const std::string& path, mapped_database& db) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st;
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= 8;
    if (ok) {
        db.size = static_cast<std::size_t>(st.st_size);
        db.data = ::mmap(nullptr, db.size, PROT_READ | PROT_WRITE, MAP_PRIVATE, fd, 0);
        ok = db.data != MAP_FAILED;
    }
    ::close(fd);
    std::uint32_t first = 0;
    if (ok) std::memcpy(&first, db.data, sizeof first);
    if (ok && first != compiled_magic) {
        ::munmap(db.data, db.size);
        db.data = MAP_FAILED;
        ok = false;
    }
    return ok;
}

// True when `path` holds no entry of magic: a file of comments and blank
// lines only (Debian's /etc/magic), or nothing at all.
bool holds_no_magic(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return errno == ENOENT;
    if (!S_ISREG(st.st_mode)) return false;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        std::size_t i = line.find_first_not_of(" \t\r");
        if (i != std::string::npos && line[i] != '#') return false;
    }
    return !in.bad();
}

// The databases the library would load for a handle, found as it finds
// them (the MAGIC variable, else the path it was built with; each part of
// the list is FILE.mgc, compiled, or FILE as text), mapped once for all
// handles. None, and each handle loads its own, where a part is a text with
// entries or a folder of them, which only the library reads.
std::vector<mapped_database> shared_databases(const magic_library& lib) {
    std::vector<mapped_database> out;
    const char* list = lib.getpath(nullptr, 0);
    bool ok = list != nullptr;
    for (std::string_view rest = ok ? list : ""; ok && !rest.empty();) {
        std::size_t colon = rest.find(':');
        std::string part(rest.substr(0, colon));
        rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
        if (part.empty()) break;
        std::string compiled = part.ends_with(".mgc") ? part : part + ".mgc";
        mapped_database db;
        if (map_database(compiled, db))
            out.push_back(db);
        else
            ok = holds_no_magic(part) && (compiled == part || holds_no_magic(compiled));
    }
    if (!ok || out.empty()) {
        for (mapped_database& db : out) ::munmap(db.data, db.size);
        out.clear();
    }
    return out;
}

// A handle of the library with the database loaded and the run's limits.
// Handles are made one at a time: the library's loading keeps state of the
// process (the default database's path, its tables of types).
magic_t open_handle(magic_library& lib) {
    static std::mutex one_at_a_time;
    std::lock_guard<std::mutex> hold(one_at_a_time);
    magic_t cookie = lib.open(MAGIC_EXTENSION | unnamed_checks);
    if (cookie == nullptr) return nullptr;
    int loaded = -1;
    if (!lib.shared.empty()) {
        std::vector<void*> data;
        std::vector<std::size_t> sizes;
        for (const mapped_database& db : lib.shared) {
            data.push_back(db.data);
            sizes.push_back(db.size);
        }
        loaded = lib.load_buffers(cookie, data.data(), sizes.data(), data.size());
    } else {
        // The database the library was built with (Debian's libmagic-mgc).
        loaded = lib.load(cookie, nullptr);
    }
    if (loaded != 0) {
        lib.close(cookie);
        return nullptr;
    }
    std::size_t most = most_bytes_read;
    lib.setparam(cookie, MAGIC_PARAM_BYTES_MAX, &most);
    return cookie;
}

magic_library* loaded() {
    static magic_library* const m = []() -> magic_library* {
        void* library = dlopen(HAKOWAKE_LIBMAGIC_SONAME, RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) return nullptr;
        static magic_library lib;
        if (!look_up_function(library, "magic_open", lib.open) ||
            !look_up_function(library, "magic_close", lib.close) ||
            !look_up_function(library, "magic_load", lib.load) ||
            !look_up_function(library, "magic_setflags", lib.setflags) ||
            !look_up_function(library, "magic_setparam", lib.setparam) ||
            !look_up_function(library, "magic_descriptor", lib.descriptor))
            return nullptr;
        // Where the library can be given a database in memory, it is mapped
        // once for the handles of every thread.
        if (look_up_function(library, "magic_load_buffers", lib.load_buffers) &&
            look_up_function(library, "magic_getpath", lib.getpath))
            lib.shared = shared_databases(lib);
        // A first handle tells whether the database loads at all.
        magic_t first = open_handle(lib);
        if (first == nullptr && !lib.shared.empty()) {
            for (mapped_database& db : lib.shared) ::munmap(db.data, db.size);
            lib.shared.clear();
            first = open_handle(lib);
        }
        if (first == nullptr) return nullptr;
        lib.spare = first;
        return &lib;
    }();
    return m;
}

// The calling thread's handle of the library: a handle is never used by two
// threads at once. It is closed when the thread ends.
magic_t thread_handle() {
    struct holder {
        magic_t cookie = nullptr;
        bool tried = false;
        ~holder() {
            if (cookie != nullptr) loaded()->close(cookie);
        }
    };
    thread_local holder h;
    magic_library* m = loaded();
    if (m == nullptr) return nullptr;
    if (!h.tried) {
        h.tried = true;
        h.cookie = m->spare.exchange(nullptr);
        if (h.cookie == nullptr) h.cookie = open_handle(*m);
    }
    return h.cookie;
}

// What libmagic says of the open file under `flags`; empty when it fails.
std::string ask(int fd, int flags) {
    magic_library* m = loaded();
    magic_t cookie = thread_handle();
    if (cookie == nullptr || fd < 0) return {};
    if (::lseek(fd, 0, SEEK_SET) != 0 || m->setflags(cookie, flags | unnamed_checks) != 0)
        return {};
    const char* said = m->descriptor(cookie, fd);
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

namespace {

// A file opened to be looked at: never through a symbolic link, never
// waiting on a FIFO or a device, and only an ordinary file.
class looked_file {
  public:
    explicit looked_file(std::string_view path) {
        fd_ = ::open(std::string(path).c_str(),
                     O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
        if (fd_ < 0) return;
        struct stat st;
        if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
            ::close(fd_);
            fd_ = -1;
            return;
        }
        seen_ = identity_of(st);
    }
    ~looked_file() {
        if (fd_ >= 0) ::close(fd_);
    }
    looked_file(const looked_file&) = delete;
    looked_file& operator=(const looked_file&) = delete;

    int fd() const { return fd_; }
    const file_identity& seen() const { return seen_; }

  private:
    int fd_ = -1;
    file_identity seen_;
};

// The facts of the open file; with `with_mime`, its MIME type as well.
content_facts facts_of(const looked_file& file, bool with_mime) {
    content_facts f;
    if (file.fd() < 0) return f;
    f.opened = true;
    f.seen = file.seen();
    // Asked for both, the library gives what the entry it finds names first:
    // the extensions ("jpeg/jpg/jpe/jfif") or the MIME type. One walk of the
    // database for either.
    const std::string said = ask(file.fd(), MAGIC_EXTENSION | MAGIC_MIME_TYPE);
    if (said.empty()) return f;
    if (!is_mime_type(said)) {
        f.extensions = extension_list(said);
        f.named = !f.extensions.empty();
        if (f.named && with_mime) {
            f.mime = ask(file.fd(), MAGIC_MIME_TYPE);
            f.mime_asked = true;
        }
        return f;
    }
    f.mime_asked = true;
    if (said == unknown_type) {
        // The database found nothing: plain text and the formats the library
        // tells by its own tests (JSON, CSV) say what they are without it, at
        // little cost, as a whole look would say it.
        f.mime = ask(file.fd(), MAGIC_MIME_TYPE | MAGIC_NO_CHECK_SOFT);
    } else {
        // A type found by its MIME type may have extensions of libmagic's
        // own too, which come first.
        f.mime = said;
        f.extensions = extension_list(ask(file.fd(), MAGIC_EXTENSION));
    }
    f.named = !f.mime.empty();
    return f;
}

}  // namespace

content_facts look_at_content(std::string_view path) {
    looked_file file(path);
    return facts_of(file, false);
}

bool ask_mime_type(std::string_view path, content_facts& f) {
    if (f.mime_asked) return true;
    looked_file file(path);
    if (file.fd() >= 0 && f.opened && same_file_state(file.seen(), f.seen)) {
        f.mime = ask(file.fd(), MAGIC_MIME_TYPE);
        f.mime_asked = true;
        return true;
    }
    f = facts_of(file, true);
    return false;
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
