// A source and an existing destination of one name: the ground the tests of
// the same-name decision stand on.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "transfer/copy.h"
#include "transfer_fixture.h"

/// A local date and time.
struct when {
    int y, mo, d, h, mi, s;
    std::int64_t ns() const { return local_ns(y, mo, d, h, mi, s); }
};

class same_name : public transfer_test {
protected:
    // A source and an existing destination of distinct content and stamp.
    void prepare(when src_time, when dst_time) {
        src_bytes = make_file("SRC.DAT", 40000, 5);
        set_mtime_ns(at("SRC.DAT"), src_time.ns());
        std::filesystem::create_directories(at("out"));
        spit(at("out/SRC.DAT"), old_bytes);
        set_mtime_ns(at("out/SRC.DAT"), dst_time.ns());
        dst_ns = dst_time.ns();
    }
    outcome copy() { return copy_file(rs, at("SRC.DAT").c_str(), at("out/SRC.DAT").c_str()); }
    bool replaced() const { return slurp(at("out/SRC.DAT")) == src_bytes; }
    bool intact() const {
        return slurp(at("out/SRC.DAT")) == old_bytes && mtime_ns(at("out/SRC.DAT")) == dst_ns;
    }
    static int count(const std::string& hay, const std::string& needle) {
        int n = 0;
        for (std::size_t p = hay.find(needle); p != std::string::npos; p = hay.find(needle, p + 1))
            ++n;
        return n;
    }

    std::string src_bytes;
    std::string old_bytes = "older";
    std::int64_t dst_ns = 0;
};

// The stamps of sources and destinations.
inline constexpr when base{2024, 5, 6, 10, 0, 0};
inline constexpr when two_later{2024, 5, 6, 10, 0, 2};
inline constexpr when four_pm{2024, 5, 6, 16, 0, 0};
inline constexpr when before_four{2024, 5, 6, 15, 59, 58};
inline constexpr when next_day_early{2024, 5, 7, 1, 0, 0};
inline constexpr when day_late{2024, 5, 6, 23, 0, 0};
