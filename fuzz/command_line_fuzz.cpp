// The command-line parser over argument lists cut from the input.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "run/options.h"

// The input is the arguments after the program name, separated by NUL bytes.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto args = split_input(data, size, '\0', 64);
    std::vector<char*> argv;
    std::string program = "hakowake";
    argv.push_back(program.data());
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    {
        fuzz_run run;
        parse_command_line(run.rs, static_cast<int>(argv.size() - 1), argv.data());
        check_settings(run.rs.settings);
    }
    // The configuration reader hands any option line to apply_option alone.
    fuzz_run run;
    for (const std::string& a : args) {
        if (apply_option(run.rs, a.c_str()) == run_end::go_on) check_settings(run.rs.settings);
    }
    check_settings(run.rs.settings);
    return 0;
}
