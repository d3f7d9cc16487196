// Hosts and builds without libmagic: no file's content can be looked at.
#include "content_reader.h"

bool load_content_reader() {
    return false;
}

content_facts look_at_content(std::string_view) {
    return {};
}

bool ask_mime_type(std::string_view, content_facts& f) {
    f.mime_asked = true;
    return true;
}

const std::vector<std::string>& mime_table_extensions(std::string_view) {
    static const std::vector<std::string> none;
    return none;
}
