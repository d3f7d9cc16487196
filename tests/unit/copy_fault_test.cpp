// The copy engine when one service fails: the outcome, and that nothing is
// lost or left half done. The real limits of the host are in
// copy_fault_posix_test.cpp.
#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "text/voice.h"
#include "transfer/copy.h"
#include "transfer_fixture.h"

namespace {

using copy_status = kernel_copy_status;

// How a case differs from a new copy through the kernel.
struct fault_setup {
    bool existing = false;  // the destination exists and /SO overwrites it
    bool in_place = false;  // ... and its folder refuses the temporary (access denied)
    bool gone = false;      // a failure in place after the writing began: the destination
                            // (known to be another file) is removed
    bool cycles = false;    // the kernel copy is refused: the bytes go through the buffers
    dos_error err = dos_error::other;  // the class, where the call reports one
    bool short_write = false;
    copy_status copy = copy_status::failed;  // how a kernel copy fails
};

struct fault_case {
    const char* name;
    svc_call call;  // the service that fails
    int nth;        // on its nth call
    outcome expect;
    fault_setup how = {};
};

namespace oc = outcome_code;
using sc = svc_call;
constexpr auto denied = dos_error::access_denied;
constexpr auto no_handles = dos_error::too_many_open;

// The kernel copies move 100000 bytes a call, so that a source of 700001
// bytes takes calls 1 to 8 and call 9 finds its end.
constexpr auto full = copy_status::disk_full;
// clang-format off
const fault_case fault_cases[] = {
    // A new destination.
    {"disk full mid-copy", sc::write, 12, oc::disk_full, {.cycles = true}},
    {"short write", sc::write, 1, oc::disk_full, {.cycles = true, .short_write = true}},
    {"read error mid-copy", sc::read, 13, oc::unreadable, {.cycles = true}},
    {"kernel copy: disk full at the first call", sc::kernel_copy, 1, oc::disk_full, {.copy = full}},
    {"kernel copy: disk full at a later call", sc::kernel_copy, 4, oc::disk_full, {.copy = full}},
    {"kernel copy: failure at the first call", sc::kernel_copy, 1, oc::transferred},
    {"kernel copy: failure at a later call", sc::kernel_copy, 4, oc::transferred},
    {"kernel copy: failure at the source's end", sc::kernel_copy, 9, oc::transferred},
    {"kernel copy: refused at the first call", sc::kernel_copy, 1, oc::transferred,
     {.copy = copy_status::refused}},
    {"the copy cannot be closed or named", sc::name_new, 1, oc::disk_full},
    {"the copy cannot be closed or named after the cycles", sc::name_new, 1, oc::disk_full,
     {.cycles = true}},
    {"source cannot be opened", sc::open_read, 1, oc::unreadable, {.err = denied}},
    {"no handle for the destination", sc::create_unnamed, 1, oc::no_handle, {.err = no_handles}},
    {"no handle for the source", sc::open_read, 1, oc::unreadable, {.err = no_handles}},
    {"unwritable directory", sc::create_unnamed, 1, oc::read_only, {.err = denied}},
    {"other create failure", sc::create_unnamed, 1, oc::other_error},
    {"path reported missing, found present", sc::create_unnamed, 1, oc::transferred,
     {.err = dos_error::path_not_found}},
    {"stamp cannot be read", sc::get_stamp, 1, oc::transferred},
    // An existing destination, overwritten through a temporary.
    {"disk full during an overwrite", sc::write, 12, oc::disk_full,
     {.existing = true, .cycles = true}},
    {"short write during an overwrite", sc::write, 3, oc::disk_full,
     {.existing = true, .cycles = true, .short_write = true}},
    {"read error during an overwrite", sc::read, 2, oc::unreadable,
     {.existing = true, .cycles = true}},
    {"kernel copy: disk full during an overwrite", sc::kernel_copy, 3, oc::disk_full,
     {.existing = true, .copy = full}},
    {"kernel copy: failure during an overwrite", sc::kernel_copy, 3, oc::transferred,
     {.existing = true}},
    {"the replacement cannot be closed or put over it", sc::name_over, 1, oc::disk_full,
     {.existing = true}},
    {"destination unwritable", sc::open_write_existing, 1, oc::read_only,
     {.existing = true, .err = denied}},
    {"no handle for the replacement", sc::create_replacement, 1, oc::no_handle,
     {.existing = true, .err = no_handles}},
    {"replacement refused: the copy goes in place", sc::create_replacement, 1, oc::transferred,
     {.existing = true, .err = denied}},
    {"source vanishes before the copy", sc::open_read, 3, oc::unreadable,
     {.existing = true, .err = dos_error::path_not_found}},
    {"source unreadable at the comparison", sc::open_read, 1, oc::unreadable,
     {.existing = true, .err = denied}},
    {"destination unreadable at the comparison", sc::open_read, 2, oc::unreadable,
     {.existing = true, .err = denied}},
    // An overwrite in place: the folder refuses the temporary.
    {"in place: disk full", sc::kernel_copy, 2, oc::disk_full,
     {.existing = true, .in_place = true, .gone = true, .copy = full}},
    {"in place: a write fails", sc::write, 3, oc::disk_full,
     {.existing = true, .in_place = true, .gone = true, .cycles = true}},
    {"in place: a read fails", sc::read, 2, oc::unreadable,
     {.existing = true, .in_place = true, .gone = true, .cycles = true}},
    {"in place: close fails", sc::close_written, 1, oc::disk_full,
     {.existing = true, .in_place = true, .gone = true}},
    {"in place: source vanishes before the writing", sc::open_read, 3, oc::unreadable,
     {.existing = true, .in_place = true, .err = dos_error::path_not_found}},
    {"in place: destination cannot be opened", sc::open_write_existing, 2, oc::read_only,
     {.existing = true, .in_place = true, .err = denied}},
    {"in place: no handle for the destination", sc::open_write_existing, 2, oc::no_handle,
     {.existing = true, .in_place = true, .err = no_handles}},
};
// clang-format on

using copy_faults = transfer_test;

TEST_F(copy_faults, each_fault_keeps_source_and_destination_whole) {
    const std::size_t size = 700001;  // three cycles
    // A host that refuses the kernel copy (Windows) makes no later call.
    const bool kernel = host_copies_in_kernel();
    for (const auto& c : fault_cases) {
        if (c.call == svc_call::kernel_copy && c.nth > 1 && !kernel) continue;
        SCOPED_TRACE(c.name);
        recording_services faulty(*host_);
        run_state frs(faulty);
        frs.copy_buffers = rs.copy_buffers;
        frs.settings.dup_policy = 'O';
        faulty.kernel_copy_most = 100000;
        faulty.refuse_kernel_copy = c.how.cycles;
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(at("out"));
        std::string src = make_file("src.dat", size, 7);
        std::int64_t src_time = local_ns(2022, 2, 2, 2, 2, 2);
        set_mtime_ns(at("src.dat"), src_time);
        std::string old = "the destination as it was";
        std::int64_t old_time = local_ns(2001, 1, 1, 1, 1, 1);
        if (c.how.existing) {
            spit(at("out/dst.dat"), old);
            set_mtime_ns(at("out/dst.dat"), old_time);
        }
        if (c.how.in_place) faulty.fail(svc_call::create_replacement, 1, denied);
        if (c.call == svc_call::kernel_copy)
            faulty.fail_kernel_copy(c.nth, c.how.copy);
        else
            faulty.fail(c.call, c.nth, c.how.err, c.how.short_write);

        EXPECT_EQ(copy_file(frs, at("src.dat").c_str(), at("out/dst.dat").c_str()), c.expect);
        EXPECT_TRUE(slurp(at("src.dat")) == src);
        EXPECT_EQ(mtime_ns(at("src.dat")), src_time);
        bool done = c.expect == outcome_code::transferred;
        bool kept = !done && c.how.existing && !c.how.gone;
        if (done) {
            EXPECT_TRUE(slurp(at("out/dst.dat")) == src);
            if (c.call != svc_call::get_stamp) {
                EXPECT_EQ(mtime_ns(at("out/dst.dat")), src_time);
            }
        } else if (kept) {
            EXPECT_TRUE(slurp(at("out/dst.dat")) == old);
            EXPECT_EQ(mtime_ns(at("out/dst.dat")), old_time);
        }
        // No copy that is not one, and no temporary, is left behind.
        std::vector<std::string> expect_tree = {"out/", "src.dat"};
        if (done || kept) expect_tree.insert(expect_tree.begin() + 1, "out/dst.dat");
        EXPECT_EQ(tree(dir), expect_tree);
        EXPECT_TRUE(faulty.guards.empty() || faulty.guards.back().empty());
    }
}

// A new copy, and the replacement of an overwrite, have no name while they
// are written: at the first bytes nothing new shows in the folder but, on a
// host without unnamed files, one private hidden temporary. They need no
// guard of the engine against an interruption; the destination of an
// overwrite in place, which is written under its own name, has one.
TEST_F(copy_faults, a_copy_has_no_name_while_it_is_written) {
    class looking : public recording_services {
      public:
        using recording_services::recording_services;
        std::function<void()> at_first_bytes;
        long write(dos_handle h, const void* buf, std::size_t n) override {
            if (at_first_bytes) std::exchange(at_first_bytes, nullptr)();
            return recording_services::write(h, buf, n);
        }
    } faulty(*host_);
    run_state frs(faulty);
    frs.copy_buffers = rs.copy_buffers;
    faulty.refuse_kernel_copy = true;
    make_file("src.dat", 70000);
    std::vector<std::string> seen;
    auto look = [&] {
        seen.clear();
        int hidden = 0;
        for (const std::string& n : tree(dir)) {
            if (n[0] == '.')
                ++hidden;
            else
                seen.push_back(n);
        }
        EXPECT_LE(hidden, 1) << "more than one temporary";
    };
    faulty.at_first_bytes = look;
    EXPECT_EQ(copy_file(frs, at("src.dat").c_str(), at("new.dat").c_str()),
              outcome_code::transferred);
    EXPECT_EQ(seen, (std::vector<std::string>{"src.dat"}));
    EXPECT_EQ(tree(dir), (std::vector<std::string>{"new.dat", "src.dat"}));
    EXPECT_TRUE(faulty.guards.empty());

    frs.settings.dup_policy = 'O';
    spit(at("old.dat"), "old");
    faulty.at_first_bytes = look;
    EXPECT_EQ(copy_file(frs, at("src.dat").c_str(), at("old.dat").c_str()),
              outcome_code::transferred);
    EXPECT_EQ(seen, (std::vector<std::string>{"new.dat", "old.dat", "src.dat"}));
    EXPECT_EQ(slurp(at("old.dat")), slurp(at("src.dat")));
    EXPECT_TRUE(faulty.guards.empty());

    faulty.fail(svc_call::create_replacement, 2, denied);
    spit(at("third.dat"), "old");
    EXPECT_EQ(copy_file(frs, at("src.dat").c_str(), at("third.dat").c_str()),
              outcome_code::transferred);
    EXPECT_EQ(faulty.guards, (std::vector<std::string>{at("third.dat"), ""}));
}

// An overwrite in place that fails after it began to write over a
// destination that nothing told apart from the source (here the source's
// identity cannot be asked) never removes it, nor guards it for removal: it
// stays, with its own stamp back.
TEST_F(copy_faults, a_failed_overwrite_in_place_never_removes_what_may_be_the_source) {
    make_file("src.dat", 70001, 3);
    spit(at("dst.dat"), "the destination as it was");
    const std::int64_t old_time = local_ns(2001, 1, 1, 1, 1, 1);
    set_mtime_ns(at("dst.dat"), old_time);
    rs.settings.dup_policy = 'O';
    sys.refuse_kernel_copy = true;
    sys.fail(svc_call::identify_path, 2);  // the first asks whether it was sorted earlier
    sys.fail(svc_call::create_replacement, 1, denied);
    sys.fail(svc_call::write, 2, dos_error::other, true);
    EXPECT_EQ(copy_file(rs, at("src.dat").c_str(), at("dst.dat").c_str()), outcome_code::disk_full);
    EXPECT_TRUE(std::filesystem::exists(at("dst.dat")));
    EXPECT_EQ(mtime_ns(at("dst.dat")), old_time);
    EXPECT_EQ(std::count(sys.guards.begin(), sys.guards.end(), at("dst.dat")), 0);
}

}  // namespace

namespace {

// Another program puts a file under the destination's name while the copy
// is written: the copy never replaces it when it is named, and the name goes
// to the same-name decision then, with both files shown, as it would have
// had the file been there from the start.
TEST_F(copy_faults, a_name_that_comes_while_the_copy_is_made_goes_to_the_same_name_decision) {
    class racing : public recording_services {
      public:
        using recording_services::recording_services;
        std::string path;
        long write(dos_handle h, const void* buf, std::size_t n) override {
            if (!path.empty()) spit(std::exchange(path, std::string()), "theirs");
            return recording_services::write(h, buf, n);
        }
    };
    struct answer {
        char policy;
        outcome expect;
        bool theirs_stay;
    };
    const answer answers[] = {{'I', outcome_code::not_copied, true},
                              {'O', outcome_code::transferred, false}};
    for (const answer& a : answers) {
        SCOPED_TRACE(std::string(1, a.policy));
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        racing faulty(*host_);
        run_state frs(faulty);
        frs.copy_buffers = rs.copy_buffers;
        frs.settings.dup_policy = a.policy;
        faulty.refuse_kernel_copy = true;
        const std::string src = make_file("src.dat", 70000);
        faulty.path = at("dst.dat");
        EXPECT_EQ(copy_file(frs, at("src.dat").c_str(), at("dst.dat").c_str()), a.expect);
        std::string heading = text(frs, text_id::dup_heading);
        heading.pop_back();  // its line end, written as CR LF
        EXPECT_NE(faulty.out.find(heading), std::string::npos)
            << "the files were not shown side by side";
        EXPECT_TRUE(slurp(at("dst.dat")) == (a.theirs_stay ? std::string("theirs") : src));
        std::vector<std::string> names;
        for (const std::string& n : tree(dir))
            if (n[0] != '.') names.push_back(n);
        EXPECT_EQ(names, (std::vector<std::string>{"dst.dat", "src.dat"}));
        frs.copy_buffers = {};
    }
}

}  // namespace
