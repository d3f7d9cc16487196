#include "platform/library_host.h"
#include "platform/posix_symbol.h"

#include <dlfcn.h>
#include <locale.h>
#include <stdlib.h>

#include <cstring>

namespace {

// The zone the C library takes when TZ is unset, named so that it is read
// once for as long as the name stays.
constexpr const char* local_zone = ":/etc/localtime";

}  // namespace

library_function archive_library_function(const char* name) {
    // Loaded once, as the dynamic linker would have loaded it at start.
    static void* const library = dlopen(HAKOWAKE_LIBARCHIVE_SONAME, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) return nullptr;
    library_function f = nullptr;
    look_up_function(library, name, f);
    return f;
}

library_host_scope::library_host_scope() {
    locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    if (utf8 != static_cast<locale_t>(0)) {
        previous_ = uselocale(utf8);
        utf8_ = utf8;
    }
    if (getenv("TZ") == nullptr) zone_set_ = setenv("TZ", local_zone, 0) == 0;
}

library_host_scope::~library_host_scope() {
    if (zone_set_) unsetenv("TZ");
    if (utf8_ != nullptr) {
        uselocale(static_cast<locale_t>(previous_));
        freelocale(static_cast<locale_t>(utf8_));
    }
}
