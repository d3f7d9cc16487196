// The run driver.
#pragma once

#include "platform/dos_services.h"

/// The whole program: returns the exit status (0 after the usage screen or a
/// complete pass, 1 otherwise).
int run_main(dos_services& sys, int argc, char** argv);
