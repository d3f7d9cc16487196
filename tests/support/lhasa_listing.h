// What Debian's `lhasa l` lists for an archive (POSIX tests only), and the
// form in which its names and the scan's names are compared.
#pragma once

#include <cctype>
#include <regex>
#include <string>
#include <vector>

#include "support/sandbox.h"

/// One member as `lhasa l` lists it.
struct lhasa_member {
    std::string name;  ///< as printed: '/' separators, a link as "name -> target"
    bool directory;    ///< a directory ("name/") or a link: no file of its own
};

struct lhasa_listing {
    int status = -1;  ///< lhasa's exit status; 127 when it cannot be started
    std::vector<lhasa_member> members;
};

/// Runs `lhasa l` on the archive (found through PATH) and reads its member
/// lines, those between the two rules.
inline lhasa_listing lhasa_list(const std::string& archive) {
    program_result r =
        run_process("/bin/sh", {"-c", "exec lhasa l \"$0\"", archive}, run_options{}, "/");
    lhasa_listing l;
    l.status = r.status;
    // The name follows the stamp: "Jan  1  2010 name" or "Jul  3 09:00 name".
    static const std::regex line(
        R"(^.*? [A-Z][a-z]{2} [ 0-9][0-9] ( [0-9]{4}|[0-9]{2}:[0-9]{2}) (.*)$)");
    int rules = 0;
    std::size_t from = 0;
    while (from < r.out.size()) {
        std::size_t end = r.out.find('\n', from);
        if (end == std::string::npos) end = r.out.size();
        std::string text = r.out.substr(from, end - from);
        from = end + 1;
        if (text.rfind("----------", 0) == 0) {
            ++rules;
            continue;
        }
        std::smatch m;
        if (rules != 1 || !std::regex_match(text, m, line)) continue;
        std::string name = m[2];
        bool link = name.find(" -> ") != std::string::npos;
        l.members.push_back({name, link || (!name.empty() && name.back() == '/')});
    }
    return l;
}

/// A member name in the form both readers agree on: lhasa turns the
/// separators to '/', a link's '|' to " -> ", every byte it cannot print to
/// '?', and DOS names in capitals to lower case; the scan keeps the stored
/// bytes with '\' between the directory and the name.
inline std::string comparable_name(std::string name, bool from_lhasa) {
    if (from_lhasa) {
        std::size_t arrow = name.find(" -> ");
        if (arrow != std::string::npos) name.replace(arrow, 4, "|");
    }
    for (char& c : name) {
        auto b = static_cast<unsigned char>(c);
        if (b == '\\') {
            c = '/';
        } else if (b < 0x20 || b >= 0x7F) {
            c = '?';
        } else {
            c = static_cast<char>(std::tolower(b));
        }
    }
    return name;
}

/// The names of the scan's member lines under --all-levels, as stored bytes
/// (the run writes code page 932, which leaves names that are not UTF-8 as
/// they are).
inline std::vector<std::string> listed_names(const std::string& out) {
    static const std::regex line(R"(^(.*?) +[0-9]+ No\.(-1|[0-9]{2}) [A-C-] [0-3]$)");
    std::vector<std::string> names;
    for (std::size_t from = 0; from < out.size();) {
        std::size_t end = out.find("\r\n", from);
        if (end == std::string::npos) end = out.size();
        std::string text = out.substr(from, end - from);
        from = end + 2;
        std::smatch m;
        names.push_back(std::regex_match(text, m, line) ? std::string(m[1]) : "?" + text);
    }
    return names;
}
