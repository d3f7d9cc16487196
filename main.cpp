#include "platform/host.h"
#include "run/run_main.h"

int main(int argc, char** argv) {
    auto sys = make_host_services();
    return run_main(*sys, argc, argv);
}
