// The archives of ../shared/lzh-corpus as its index files describe them.
#pragma once

#include <fstream>
#include <string>
#include <vector>

struct corpus_archive {
    std::string path;                  ///< relative to the corpus folder
    std::string levels;                ///< the header levels seen, "0,1,2"
    std::string notes;                 ///< the index's notes
    std::vector<std::string> methods;  ///< every member's method, in archive order
};

inline std::vector<std::string> corpus_columns(const std::string& line) {
    std::vector<std::string> cols;
    std::size_t from = 0;
    for (;;) {
        std::size_t tab = line.find('\t', from);
        cols.push_back(line.substr(from, tab - from));
        if (tab == std::string::npos) return cols;
        from = tab + 1;
    }
}

/// Every archive of index.tsv, with the methods of index-members.tsv.
inline std::vector<corpus_archive> read_corpus_index(const std::string& dir) {
    std::vector<corpus_archive> archives;
    std::ifstream index(dir + "/index.tsv");
    std::string line;
    std::getline(index, line);  // column names
    while (std::getline(index, line)) {
        std::vector<std::string> c = corpus_columns(line);
        if (c.size() >= 7) archives.push_back({c[0], c[3], c[6], {}});
    }
    std::ifstream members(dir + "/index-members.tsv");
    std::getline(members, line);
    while (std::getline(members, line)) {
        std::vector<std::string> c = corpus_columns(line);
        if (c.size() < 4) continue;
        for (corpus_archive& a : archives)
            if (a.path == c[0]) a.methods.push_back(c[3]);
    }
    return archives;
}

/// True for the archives that hold a level-2 or level-3 header.
inline bool has_long_headers(const corpus_archive& a) {
    return a.levels.find_first_of("23") != std::string::npos;
}

/// True for a method the scan takes: -lh?-.
inline bool lh_method(const std::string& m) {
    return m.size() == 5 && m.compare(0, 3, "-lh") == 0 && m[4] == '-';
}
