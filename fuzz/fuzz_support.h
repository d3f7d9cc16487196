// What the fuzz targets share: a run over the real services with the
// console captured, the input cut into pieces, and a check that ends the
// process loudly when an invariant fails.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/posix_services.h"
#include "run_state.h"
#include "support/fault_services.h"
#include "text/text_field.h"

/// Aborts with a message when `ok` is false; libFuzzer then keeps the input.
inline void fuzz_check(bool ok, const char* what) {
    if (ok) return;
    std::fprintf(stderr, "invariant failed: %s\n", what);
    std::abort();
}

/// True when the fixed field holds a NUL within its size.
template <std::size_t N>
bool terminated(const char (&f)[N]) {
    return std::memchr(f, '\0', N) != nullptr;
}

/// The real services with the console captured (nothing reaches the fuzzer's
/// output) and a run_state over them, made fresh for every input.
/// The fuzzer's own user configuration, if it has one, is never read.
struct fuzz_run {
    fuzz_run() { sys.user_config_path_answer = ""; }
    posix_services host;
    fault_services sys{host};
    run_state rs{sys};
};

/// The input cut at every `sep` byte; at most `max` pieces, the last one
/// keeping the rest.
inline std::vector<std::string> split_input(const std::uint8_t* data, std::size_t size, char sep,
                                            std::size_t max) {
    std::vector<std::string> out;
    std::string_view all(reinterpret_cast<const char*>(data), size);
    while (out.size() + 1 < max) {
        std::size_t at = all.find(sep);
        if (at == std::string_view::npos) break;
        out.emplace_back(all.substr(0, at));
        all.remove_prefix(at + 1);
    }
    out.emplace_back(all);
    return out;
}

/// Every text field of the settings still ends within its size.
inline void check_settings(const run_settings& s) {
    fuzz_check(terminated(s.file_spec), "file_spec terminated");
    fuzz_check(terminated(s.batch_name), "batch_name terminated");
    fuzz_check(terminated(s.copy_cmd), "copy_cmd terminated");
    fuzz_check(std::strlen(s.head_path) <= config_path_limit, "head_path within its limit");
    fuzz_check(std::strlen(s.other_path) <= config_path_limit, "other_path within its limit");
    fuzz_check(s.dest_drive == 0 || (s.dest_drive >= 'A' && s.dest_drive <= 'Z'),
               "dest_drive is a letter");
    fuzz_check(
        s.dup_policy == 0 || s.dup_policy == 'I' || s.dup_policy == 'N' || s.dup_policy == 'O',
        "dup_policy is I, N or O");
}
