// Hosts and builds without exiv2: there is no photo reader to load.
#include "photo_reader.h"

bool load_photo_reader(std::string_view) {
    return false;
}

bool photo_taken_time(std::string_view, civil_time&) {
    return false;
}
