#include "photo_reader.h"
#include "posix_symbol.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// The module's one function: the six fields of the time the photo that
// `path` names was taken, 1 when it holds one.
using taken_function = int (*)(const char* path, int fields[6]);

std::atomic<taken_function> taken{nullptr};

std::string folder_of(std::string_view path) {
    std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? std::string(".") : std::string(path.substr(0, slash));
}

bool load_from(const std::string& file) {
    void* module = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) return false;
    taken_function f = nullptr;
    if (!look_up_function(module, "hakowake_photo_taken", f)) {
        dlclose(module);
        return false;
    }
    taken.store(f);
    return true;
}

}  // namespace

bool load_photo_reader(std::string_view program_path) {
    if (taken.load() != nullptr) return true;
    // Beside the program (a build folder), then where an install puts it
    // relative to the program, then where this build installs it.
    const std::string here = folder_of(program_path);
    return load_from(here + "/" HAKOWAKE_PHOTO_MODULE) ||
           load_from(here + "/" HAKOWAKE_PHOTO_MODULE_FROM_BIN) ||
           load_from(HAKOWAKE_PHOTO_MODULE_INSTALLED);
}

bool photo_taken_time(std::string_view path, civil_time& t) {
    taken_function f = taken.load();
    if (f == nullptr) return false;
    // The reader is given the file opened here: an ordinary file, opened
    // without waiting for a writer (a FIFO in its place would block an open
    // for reading) and the same file however its name changes meanwhile.
    int fd = ::open(std::string(path).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return false;
    struct stat st;
    bool ok = false;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        char own[32];
        std::snprintf(own, sizeof own, "/dev/fd/%d", fd);
        int fields[6] = {};
        if (f(own, fields) == 1) {
            t = {fields[0], fields[1], fields[2], fields[3], fields[4], fields[5]};
            ok = true;
        }
    }
    ::close(fd);
    return ok;
}
