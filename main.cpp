/*
 * Sets up the host services, gives run_main writable argument strings with a closing null pointer,
 * and returns its result as the exit status.
 */
#include <string>
#include <vector>

#include "platform/host.h"
#include "run/run_main.h"

int main(int argc, char** argv) {
    auto sys = make_host_services();
    std::vector<std::string> args = host_arguments(argc, argv);
    std::vector<char*> arg_ptrs;
    for (std::string& a : args) arg_ptrs.push_back(a.data());
    arg_ptrs.push_back(nullptr);
    return run_main(*sys, static_cast<int>(args.size()), arg_ptrs.data());
}
