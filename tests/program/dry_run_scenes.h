// --dry-run against the real run: one scene laid out twice, the dry run in
// one copy and the real run in the other. The dry run must print what the
// real run prints, byte for byte, end as it ends, and leave its own copy of
// the tree exactly as it was (names, bytes, modes, times).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "support/sandbox.h"

namespace dry_run_scenes {

inline const char* const rules =
    "head_path = out\n"
    "other_path = out/ETC\n"
    "A:.DOC = DOC\n"
    "B:.TXT = TXT\n"
    "B:.C = SRC\n";

struct scene {
    const char* what;
    /// Files below work/, with their bytes; a path ending in '/' is a folder.
    std::vector<std::pair<std::string, std::string>> files;
    std::vector<std::string> args;
    /// What the real run's output (standard output and error) must hold, in
    /// UTF-8: the case the scene is there for.
    const char* shows;
    /// Modification times (local) of some of the files; every other file
    /// has 2020-01-01 12:00:00.
    std::vector<std::pair<std::string, std::int64_t>> times = {};
    std::vector<std::string> read_only = {};
    /// The real run changes the tree (false: it ends before it writes).
    bool changes = true;
};

inline void lay(const sandbox& sb, const scene& s) {
    sb.write_config(rules);
    for (const auto& [rel, bytes] : s.files) {
        if (!rel.empty() && rel.back() == '/') {
            sb.make_dir("work/" + rel);
            continue;
        }
        sb.write_file("work/" + rel, bytes);
        set_mtime_ns(sb.path("work/" + rel), local_ns(2020, 1, 1, 12, 0, 0));
    }
    for (const auto& [rel, ns] : s.times) set_mtime_ns(sb.path("work/" + rel), ns);
    for (const std::string& rel : s.read_only)
        std::filesystem::permissions(sb.path("work/" + rel),
                                     std::filesystem::perms::owner_write |
                                         std::filesystem::perms::group_write |
                                         std::filesystem::perms::others_write,
                                     std::filesystem::perm_options::remove);
}

/// Every entry below `dir`, one line each: its path, then for a file its
/// bytes, for both its mode and modification time.
inline std::vector<std::string> snapshot(const std::string& dir) {
    std::vector<std::string> out;
    for (const std::string& rel : tree(dir)) {
        const std::string p = dir + "/" + rel;
        std::string line = rel + " mode " + std::to_string(mode_bits(p)) + " time " +
                           std::to_string(mtime_ns(p));
        if (rel.back() != '/') line += " bytes [" + slurp(p) + "]";
        out.push_back(line);
    }
    return out;
}

/// The scene's two runs, compared: the same words, and --dry-run for one.
inline void check(const scene& s) {
    SCOPED_TRACE(s.what);
    sandbox dry, real;
    lay(dry, s);
    lay(real, s);
    const std::vector<std::string> before = snapshot(dry.path("work"));
    const std::vector<std::string> real_before = snapshot(real.path("work"));

    std::vector<std::string> dry_args = s.args;
    dry_args.push_back("--dry-run");
    program_result d = dry.run(dry_args);
    program_result r = real.run(s.args);

    EXPECT_EQ(d.out, r.out);
    EXPECT_EQ(d.err, r.err);
    EXPECT_EQ(d.status, r.status);
    EXPECT_EQ(snapshot(dry.path("work")), before);
    // The scene is about what it names, and the real run did change its tree.
    EXPECT_NE((r.out + r.err).find(dos(s.shows)), std::string::npos)
        << r.out << r.err;
    EXPECT_EQ(snapshot(real.path("work")) != real_before, s.changes);
}

}  // namespace dry_run_scenes
