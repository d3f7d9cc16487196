// Hosts and builds without libmagic: no file's content can be looked at.
#include "content_reader.h"

bool load_content_reader() {
    return false;
}

content_probe::content_probe(std::string_view) {}
content_probe::~content_probe() = default;

bool content_probe::look(std::vector<std::string>&, std::string&) {
    return false;
}

std::vector<std::string> content_probe::magic_extensions() {
    return {};
}

std::string content_probe::mime_type() {
    return {};
}

const std::vector<std::string>& mime_table_extensions(std::string_view) {
    static const std::vector<std::string> none;
    return none;
}
