// The copy engine on new destinations: content, stamp, the cycles of reads
// and writes, and the classes of a failed exclusive create.
#include "transfer/copy.h"

#ifdef _WIN32
#include <windows.h>
#endif

#include <cstring>
#include <string>

#include "transfer_fixture.h"

namespace {

using copy_engine = transfer_test;

// The reads and writes one copy of `size` bytes makes: cycles of up to ten
// blocks, each cycle read whole before it is written, until a read gives 0.
std::string expected_transfers(std::size_t size) {
    std::string out;
    std::size_t left = size;
    for (;;) {
        std::string writes;
        int blocks = 0;
        while (blocks < 10) {
            std::size_t n = left < copy_block_size ? left : copy_block_size;
            note_transfer(out, 'R', static_cast<long long>(n));
            if (n == 0) break;
            note_transfer(writes, 'W', static_cast<long long>(n));
            left -= n;
            ++blocks;
        }
        out += writes;
        if (blocks == 0) return out;
    }
}

TEST_F(copy_engine, content_and_stamp_for_every_size) {
    const std::size_t sizes[] = {
        0, 1, 29999, 30000, 30001, 300000, 300001, 600000, 3 * 1024 * 1024 + 7};
    std::int64_t set = local_ns(2021, 3, 4, 5, 6, 7) + 123456789;
    // As far as the host keeps it (on Windows, to 100 ns).
    std::int64_t stamp = set - set % stamp_step();
    for (std::size_t size : sizes) {
        SCOPED_TRACE(size);
        std::string name = "src" + std::to_string(size);
        std::string bytes = make_file(name, size, static_cast<std::uint32_t>(size));
        set_mtime_ns(at(name), set);
        sys.transfers.clear();
        std::string dst = at("out/" + name);
        std::filesystem::create_directories(at("out"));

        EXPECT_EQ(copy_file(rs, at(name).c_str(), dst.c_str()), outcome_code::transferred);
        EXPECT_TRUE(slurp(dst) == bytes);
        EXPECT_EQ(mtime_ns(dst), stamp);
        EXPECT_TRUE(slurp(at(name)) == bytes);
        EXPECT_EQ(mtime_ns(at(name)), stamp);
        EXPECT_EQ(sys.transfers, expected_transfers(size));
        EXPECT_EQ(sys.guards, (std::vector<std::string>{dst, ""}));
        sys.guards.clear();
    }
}

TEST_F(copy_engine, cycle_shapes_at_the_block_edges) {
    // Written out once, so the helper above is checked too.
    std::string ten = "";
    for (int i = 0; i < 10; ++i) ten += "R30000 ";
    std::string ten_w = "";
    for (int i = 0; i < 10; ++i) ten_w += "W30000 ";
    EXPECT_EQ(expected_transfers(0), "R0 ");
    EXPECT_EQ(expected_transfers(30001), "R30000 R1 R0 W30000 W1 R0 ");
    EXPECT_EQ(expected_transfers(300000), ten + ten_w + "R0 ");
    EXPECT_EQ(expected_transfers(300001), ten + ten_w + "R1 R0 W1 R0 ");
}

TEST_F(copy_engine, copy_is_ordinary_and_writable_whatever_the_source_mode) {
    make_file("ro.dat", 100);
    make_read_only(at("ro.dat"));
    EXPECT_EQ(copy_file(rs, at("ro.dat").c_str(), at("copy.dat").c_str()),
              outcome_code::transferred);
    EXPECT_NE(mode_bits(at("copy.dat")) & 0200, 0);
    EXPECT_EQ(mode_bits(at("ro.dat")), 0444);
}

TEST_F(copy_engine, missing_directories_are_made_and_the_copy_follows) {
    std::string bytes = make_file("a.lzh", 40000);
    // Both separators, as the destination may be built with either.
    std::string dst = at("ARC\\DOC/SUB\\A.LZH");
    EXPECT_EQ(copy_file(rs, at("a.lzh").c_str(), dst.c_str()), outcome_code::transferred);
    EXPECT_TRUE(slurp(at("ARC/DOC/SUB/A.LZH")) == bytes);
    EXPECT_EQ(sys.calls(svc_call::create_new), 2);
    EXPECT_EQ(sys.calls(svc_call::make_dir), 3);
}

// The create is repeated once after the directories were made; when that
// fails as well, or a directory cannot be made, the copy ends at once.
TEST_F(copy_engine, directory_creation_failures_end_with_no_directory) {
    make_file("src.dat", 10);
    sys.fail(svc_call::create_new, 2, dos_error::access_denied);
    EXPECT_EQ(copy_file(rs, at("src.dat").c_str(), at("NEW/SRC.DAT").c_str()),
              outcome_code::no_directory);
    EXPECT_EQ(sys.calls(svc_call::create_new), 2);
    EXPECT_EQ(tree(dir), (std::vector<std::string>{"NEW/", "src.dat"}));

    std::filesystem::remove_all(at("NEW"));
    recording_services again(*host_);
    run_state rs2(again);
    rs2.copy_buffers = rs.copy_buffers;
    again.fail(svc_call::make_dir, 2);
    EXPECT_EQ(copy_file(rs2, at("src.dat").c_str(), at("A/B/C/SRC.DAT").c_str()),
              outcome_code::no_directory);
    EXPECT_EQ(again.calls(svc_call::make_dir), 2);
    EXPECT_EQ(again.calls(svc_call::create_new), 1);
    EXPECT_EQ(tree(dir), (std::vector<std::string>{"A/", "src.dat"}));
}

struct refused_case {
    const char* name;
    const char* in_the_way;  // what exists before the copy: "file:REL" or "dir:REL"
    const char* dst;
    outcome expect;
};

// Destinations the host refuses. Nothing that exists is changed, and no
// copy appears.
const refused_case refused_cases[] = {
    {"read-only destination", "ro:dst.dat", "dst.dat", outcome_code::read_only},
    {"directory of that name", "dir:dst.dat", "dst.dat", outcome_code::read_only},
    {"file where a directory should be", "file:ARC", "ARC/DOC/dst.dat", outcome_code::no_directory},
    {"file named as the directory part", "file:ARC", "ARC/dst.dat", outcome_code::no_directory},
};

TEST_F(copy_engine, refused_destinations_change_nothing) {
    for (const auto& c : refused_cases) {
        SCOPED_TRACE(c.name);
        remove_tree(dir);  // the last case's read-only file too
        std::filesystem::create_directories(dir);
        std::string src = make_file("src.dat", 70000);
        const char* colon = std::strchr(c.in_the_way, ':');
        std::string kind(c.in_the_way, colon);
        std::string rel(colon + 1);
        std::string old = "old contents";
        if (kind == "dir") {
            std::filesystem::create_directories(at(rel));
        } else {
            spit(at(rel), old);
            if (kind == "ro") make_read_only(at(rel));
        }
        std::int64_t old_time = mtime_ns(at(rel));
        std::vector<std::string> before = tree(dir);

        EXPECT_EQ(copy_file(rs, at("src.dat").c_str(), at(c.dst).c_str()), c.expect);
        EXPECT_EQ(tree(dir), before);
        if (kind != "dir") {
            EXPECT_TRUE(slurp(at(rel)) == old);
        }
        EXPECT_EQ(mtime_ns(at(rel)), old_time);
        EXPECT_TRUE(slurp(at("src.dat")) == src);
    }
}

#ifndef _WIN32
// On Windows a drive is a real one.
TEST_F(copy_engine, a_drive_names_nothing_on_this_host) {
    make_file("src.dat", 10);
    EXPECT_EQ(copy_file(rs, at("src.dat").c_str(), "C:\\ARC\\DOC\\SRC.DAT"),
              outcome_code::no_directory);
    EXPECT_EQ(tree(dir), std::vector<std::string>{"src.dat"});
}
#else
// A drive letter that names no drive of this host.
TEST_F(copy_engine, a_drive_that_is_not_there_names_nothing) {
    make_file("src.dat", 10);
    DWORD drives = ::GetLogicalDrives();
    char letter = 'Z';
    while (letter > 'D' && (drives & (1u << (letter - 'A')))) --letter;
    ASSERT_EQ(drives & (1u << (letter - 'A')), 0u) << "every drive letter is in use";
    std::string dst = std::string(1, letter) + ":\\ARC\\DOC\\SRC.DAT";
    EXPECT_EQ(copy_file(rs, at("src.dat").c_str(), dst.c_str()), outcome_code::no_directory);
    EXPECT_EQ(tree(dir), std::vector<std::string>{"src.dat"});
}
#endif

}  // namespace
