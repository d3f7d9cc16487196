// A function of a library the program loads itself (dlopen), by its name.
#pragma once

#include <dlfcn.h>

#include <cstring>

/// Puts the function `name` of `library` into `f`; false, and `f` left as it
/// was, when the library has no such symbol.
template <typename F>
bool look_up_function(void* library, const char* name, F& f) {
    void* symbol = dlsym(library, name);
    if (symbol == nullptr) return false;
    static_assert(sizeof f == sizeof symbol);
    std::memcpy(&f, &symbol, sizeof f);
    return true;
}
