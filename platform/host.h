// The services of the host the program was built for.
#pragma once

#include <memory>

#include "dos_services.h"

/// The real services of this host.
std::unique_ptr<dos_services> make_host_services();
