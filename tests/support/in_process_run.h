// The program's main, run inside the test's own process over the host
// services the test gives it.
#pragma once

#include <string>
#include <vector>

#include "platform/dos_services.h"
#include "run/run_main.h"

/// run_main over `args` (the program's path first), as a shell passes them.
inline int run_main_over(dos_services& sys, std::vector<std::string> args) {
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    return run_main(sys, static_cast<int>(args.size()), argv.data());
}
