// The copy engine on new destinations: content, stamp, the cycles of reads
// and writes, and the classes of a failed exclusive create.
#include "transfer/copy.h"

#include <cstring>
#include <functional>
#include <string>
#include <utility>

#include "transfer/path_parts.h"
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

// The kernel copies one copy of `size` bytes makes on a host that copies in
// the kernel, with runs of moved bytes merged ("K300001 K0"): the kernel
// may move a file in one call or in several. An empty source leaves the end
// to the cycles' read.
std::string merged_kernel_copies(const std::string& transfers) {
    std::string out;
    std::int64_t run = 0;
    std::size_t at = 0;
    while (at < transfers.size()) {
        std::size_t end = transfers.find(' ', at);
        std::string word = transfers.substr(at, end - at);
        at = end + 1;
        if (word[0] == 'K' && word.size() > 1 && word != "K0") {
            run += std::stoll(word.substr(1));
            continue;
        }
        if (run > 0) out += "K" + std::to_string(run) + " ";
        run = 0;
        out += word + " ";
    }
    if (run > 0) out += "K" + std::to_string(run) + " ";
    return out;
}

std::string kernel_transfers(std::size_t size) {
    return size == 0 ? "K0 R0 " : "K" + std::to_string(size) + " K0 ";
}

TEST_F(copy_engine, content_and_stamp_for_every_size) {
    const std::size_t sizes[] = {
        0, 1, 29999, 30000, 30001, 300000, 300001, 600000, 3 * 1024 * 1024 + 7};
    std::int64_t set = local_ns(2021, 3, 4, 5, 6, 7) + 123456789;
    // As far as the host keeps it (on Windows, to 100 ns).
    std::int64_t stamp = set - set % stamp_step();
    const bool kernel = host_copies_in_kernel();
    for (bool cycles : {false, true}) {
        sys.refuse_kernel_copy = cycles;
        for (std::size_t size : sizes) {
            SCOPED_TRACE(std::string(cycles ? "cycles, " : "kernel copy, ") + std::to_string(size));
            std::string name = "src" + std::to_string(size);
            std::string bytes = make_file(name, size, static_cast<std::uint32_t>(size));
            set_mtime_ns(at(name), set);
            sys.transfers.clear();
            std::string dst = at("out/" + name);
            std::filesystem::remove_all(at("out"));
            std::filesystem::create_directories(at("out"));

            EXPECT_EQ(copy_file(rs, at(name).c_str(), dst.c_str()), outcome_code::transferred);
            EXPECT_TRUE(slurp(dst) == bytes);
            EXPECT_EQ(mtime_ns(dst), stamp);
            EXPECT_TRUE(slurp(at(name)) == bytes);
            EXPECT_EQ(mtime_ns(at(name)), stamp);
            if (cycles || !kernel) {
                EXPECT_EQ(sys.transfers, "K refused " + expected_transfers(size));
            } else {
                EXPECT_EQ(merged_kernel_copies(sys.transfers), kernel_transfers(size));
            }
        }
    }
}

// A kernel copy that fails or is refused hands over to the cycles at the
// position reached; their own reads and writes then decide.
TEST_F(copy_engine, the_cycles_take_over_where_the_kernel_copy_stopped) {
    if (!host_copies_in_kernel()) GTEST_SKIP() << "this host does not copy in the kernel";
    const std::string tens = expected_transfers(200001);  // what the cycles move after 100000
    std::string six_reads;
    for (int i = 0; i < 6; ++i) six_reads += "R30000 ";
    struct handover_case {
        const char* name;
        int nth;  // the kernel copy that fails
        kernel_copy_status status;
        svc_call then;  // and then the first call of this kind fails (find: none)
        outcome expect;
        std::string transfers;
    };
    const handover_case cases[] = {
        {"failure at the first call", 1, kernel_copy_status::failed, svc_call::find,
         outcome_code::transferred, "K failed " + expected_transfers(300001)},
        {"failure at a later call", 2, kernel_copy_status::failed, svc_call::find,
         outcome_code::transferred, "K100000 K failed " + tens},
        {"refusal at a later call", 2, kernel_copy_status::refused, svc_call::find,
         outcome_code::transferred, "K100000 K refused " + tens},
        {"failure at the source's end", 5, kernel_copy_status::failed, svc_call::find,
         outcome_code::transferred, "K100000 K100000 K100000 K1 K failed R0 "},
        {"disk full at a later call", 3, kernel_copy_status::disk_full, svc_call::find,
         outcome_code::disk_full, "K100000 K100000 K full "},
        {"then a read fails", 2, kernel_copy_status::failed, svc_call::read,
         outcome_code::unreadable, "K100000 K failed R-1 "},
        {"then a write fails", 2, kernel_copy_status::failed, svc_call::write,
         outcome_code::disk_full, "K100000 K failed " + six_reads + "R20001 R0 W-1 "},
    };
    std::string bytes = make_file("src.dat", 300001, 9);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        recording_services faulty(*host_);
        run_state frs(faulty);
        frs.copy_buffers = rs.copy_buffers;
        faulty.kernel_copy_most = 100000;
        faulty.fail_kernel_copy(c.nth, c.status);
        if (c.then != svc_call::find) faulty.fail(c.then, 1);
        std::filesystem::remove(at("dst.dat"));

        EXPECT_EQ(copy_file(frs, at("src.dat").c_str(), at("dst.dat").c_str()), c.expect);
        EXPECT_EQ(faulty.transfers, c.transfers);
        if (c.expect == outcome_code::transferred) {
            EXPECT_TRUE(slurp(at("dst.dat")) == bytes);
        } else {
            EXPECT_FALSE(std::filesystem::exists(at("dst.dat")));
        }
    }
}

/// Services that change the source once, right after the first kernel copy.
class changing_source : public recording_services {
public:
    changing_source(dos_services& inner, std::function<void()> change)
        : recording_services(inner), change_(std::move(change)) {}
    kernel_copy_result kernel_copy(dos_handle from, dos_handle to, std::int64_t most) override {
        kernel_copy_result r = recording_services::kernel_copy(from, to, most);
        if (change_) std::exchange(change_, nullptr)();
        return r;
    }

private:
    std::function<void()> change_;
};

// A source that grows or shrinks during the copy ends as the cycles would
// end it: at the end the next call meets.
TEST_F(copy_engine, a_source_that_changes_during_the_copy) {
    if (!host_copies_in_kernel()) GTEST_SKIP() << "this host does not copy in the kernel";
    std::string bytes = make_file("src.dat", 300001, 11);
    const std::string more(50000, 'm');
    struct change_case {
        const char* name;
        std::function<void()> change;
        std::string copy;
    };
    const change_case cases[] = {
        {"grows", [&] { spit(at("src.dat"), bytes + more); }, bytes + more},
        {"shrinks below the position reached",
         [&] { std::filesystem::resize_file(at("src.dat"), 50000); }, bytes.substr(0, 100000)},
        {"shrinks beyond the position reached",
         [&] { std::filesystem::resize_file(at("src.dat"), 150000); }, bytes.substr(0, 150000)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        spit(at("src.dat"), bytes);
        std::filesystem::remove(at("dst.dat"));
        changing_source changing(*host_, c.change);
        run_state crs(changing);
        crs.copy_buffers = rs.copy_buffers;
        changing.kernel_copy_most = 100000;
        EXPECT_EQ(copy_file(crs, at("src.dat").c_str(), at("dst.dat").c_str()),
                  outcome_code::transferred);
        EXPECT_TRUE(slurp(at("dst.dat")) == c.copy) << slurp(at("dst.dat")).size();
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
    EXPECT_EQ(sys.calls(svc_call::create_unnamed), 2);
    EXPECT_EQ(sys.calls(svc_call::make_dir), 3);
}

// The create is repeated once after the directories were made; when that
// fails as well, or a directory cannot be made, the copy ends at once.
TEST_F(copy_engine, directory_creation_failures_end_with_no_directory) {
    make_file("src.dat", 10);
    sys.fail(svc_call::create_unnamed, 2, dos_error::access_denied);
    EXPECT_EQ(copy_file(rs, at("src.dat").c_str(), at("NEW/SRC.DAT").c_str()),
              outcome_code::no_directory);
    EXPECT_EQ(sys.calls(svc_call::create_unnamed), 2);
    EXPECT_EQ(tree(dir), (std::vector<std::string>{"NEW/", "src.dat"}));

    std::filesystem::remove_all(at("NEW"));
    recording_services again(*host_);
    run_state rs2(again);
    rs2.copy_buffers = rs.copy_buffers;
    again.fail(svc_call::make_dir, 2);
    EXPECT_EQ(copy_file(rs2, at("src.dat").c_str(), at("A/B/C/SRC.DAT").c_str()),
              outcome_code::no_directory);
    EXPECT_EQ(again.calls(svc_call::make_dir), 2);
    EXPECT_EQ(again.calls(svc_call::create_unnamed), 1);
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

}  // namespace

namespace {

// A destination this run wrote is never replaced again in the run, also
// when the host cannot tell its identity (a FUSE file system that numbers
// the file anew) and when it is spelt another way: its path tells.
TEST_F(copy_engine, a_destination_written_earlier_is_known_by_its_path) {
    rs.settings.dup_policy = 'O';
    make_file("first.dat", 100, 1);
    make_file("second.dat", 200, 2);
    std::filesystem::create_directories(at("out"));
    ASSERT_EQ(copy_file(rs, at("first.dat").c_str(), at("out/REPORT.DOC").c_str()),
              outcome_code::transferred);
    const std::string first = slurp(at("out/REPORT.DOC"));
    struct spelling {
        const char* how;
        std::string path;
    };
    const spelling spellings[] = {
        {"the same path", at("out/REPORT.DOC")},
        {"empty and dot steps", dir + "/out//./REPORT.DOC"},
        {"another letter case", at("OUT/report.doc")},
    };
    for (const spelling& s : spellings) {
        SCOPED_TRACE(s.how);
        // The name exists, and its identity cannot be asked.
        std::filesystem::create_directories(folder_of(s.path));
        if (!std::filesystem::exists(s.path)) spit(s.path, "another spelling's file");
        sys.fail(svc_call::identify_path, sys.calls(svc_call::identify_path) + 1);
        EXPECT_EQ(copy_file(rs, at("second.dat").c_str(), s.path.c_str()),
                  outcome_code::sorted_earlier);
    }
    EXPECT_EQ(slurp(at("out/REPORT.DOC")), first);
}

}  // namespace
