// Placeholder until the configuration reader lands: no rules are read.
#include "config.h"

std::string config_path_for(std::string_view program_path) {
    return std::string(program_path) + ".CFG";
}

run_end load_config(run_state&, std::string_view) { return run_end::go_on; }

void config_value(const char*, std::size_t, char* target) { target[0] = '\0'; }
