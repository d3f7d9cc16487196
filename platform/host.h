// The services of the host the program was built for.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "dos_services.h"

/// The real services of this host. The first thing the program does: on
/// POSIX it first opens /dev/null on any standard descriptor that is closed,
/// before anything opens a file that could take one's place.
std::unique_ptr<dos_services> make_host_services();

/// The command line as the program's own text, the program's name first. On
/// Windows it is read wide from the host and converted to UTF-8; elsewhere it
/// is `argv` as given.
std::vector<std::string> host_arguments(int argc, char** argv);
