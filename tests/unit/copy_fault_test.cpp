// The copy engine when one service fails: the outcome, and that nothing is
// lost or left half done. The real limits of the host are in
// copy_fault_posix_test.cpp.
#include <string>

#include "transfer/copy.h"
#include "transfer_fixture.h"

namespace {

struct fault_case {
    const char* name;
    bool existing;  // the destination exists and /SO overwrites it
    svc_call call;  // the service that fails
    int nth;        // on its nth call
    dos_error err;  // with this class, where it reports one
    bool short_write;
    outcome expect;
};

constexpr auto none = dos_error::none;
constexpr auto other = dos_error::other;

const fault_case fault_cases[] = {
    // A new destination.
    {"disk full mid-copy", false, svc_call::write, 12, other, false, outcome_code::disk_full},
    {"short write", false, svc_call::write, 1, other, true, outcome_code::disk_full},
    {"read error mid-copy", false, svc_call::read, 13, other, false, outcome_code::unreadable},
    {"source cannot be opened", false, svc_call::open_read, 1, dos_error::access_denied, false,
     outcome_code::unreadable},
    {"no handle for the destination", false, svc_call::create_new, 1, dos_error::too_many_open,
     false, outcome_code::no_handle},
    {"no handle for the source", false, svc_call::open_read, 1, dos_error::too_many_open, false,
     outcome_code::unreadable},
    {"unwritable directory", false, svc_call::create_new, 1, dos_error::access_denied, false,
     outcome_code::read_only},
    {"other create failure", false, svc_call::create_new, 1, other, false,
     outcome_code::other_error},
    {"path reported missing, found present", false, svc_call::create_new, 1,
     dos_error::path_not_found, false, outcome_code::transferred},
    {"stamp cannot be read", false, svc_call::get_stamp, 1, none, false, outcome_code::transferred},
    // An existing destination, overwritten.
    {"disk full during an overwrite", true, svc_call::write, 12, other, false,
     outcome_code::disk_full},
    {"short write during an overwrite", true, svc_call::write, 3, other, true,
     outcome_code::disk_full},
    {"read error during an overwrite", true, svc_call::read, 2, other, false,
     outcome_code::unreadable},
    {"destination unwritable", true, svc_call::open_write_existing, 1, dos_error::access_denied,
     false, outcome_code::read_only},
    {"no handle for the temporary", true, svc_call::create_temp, 1, dos_error::too_many_open, false,
     outcome_code::no_handle},
    {"temporary refused", true, svc_call::create_temp, 1, dos_error::access_denied, false,
     outcome_code::read_only},
    {"source vanishes before the copy", true, svc_call::open_read, 3, dos_error::path_not_found,
     false, outcome_code::unreadable},
    {"source unreadable at the comparison", true, svc_call::open_read, 1, dos_error::access_denied,
     false, outcome_code::unreadable},
    {"destination unreadable at the comparison", true, svc_call::open_read, 2,
     dos_error::access_denied, false, outcome_code::unreadable},
    {"rename refused", true, svc_call::rename_over, 1, none, false, outcome_code::disk_full},
};

using copy_faults = transfer_test;

TEST_F(copy_faults, each_fault_keeps_source_and_destination_whole) {
    const std::size_t size = 700001;  // three cycles
    for (const auto& c : fault_cases) {
        SCOPED_TRACE(c.name);
        recording_services faulty(*host_);
        run_state frs(faulty);
        frs.copy_buffers = rs.copy_buffers;
        frs.settings.dup_policy = 'O';
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(at("out"));
        std::string src = make_file("src.dat", size, 7);
        std::int64_t src_time = local_ns(2022, 2, 2, 2, 2, 2);
        set_mtime_ns(at("src.dat"), src_time);
        std::string old = "the destination as it was";
        std::int64_t old_time = local_ns(2001, 1, 1, 1, 1, 1);
        if (c.existing) {
            spit(at("out/dst.dat"), old);
            set_mtime_ns(at("out/dst.dat"), old_time);
        }
        faulty.fail(c.call, c.nth, c.err, c.short_write);

        EXPECT_EQ(copy_file(frs, at("src.dat").c_str(), at("out/dst.dat").c_str()), c.expect);
        EXPECT_TRUE(slurp(at("src.dat")) == src);
        EXPECT_EQ(mtime_ns(at("src.dat")), src_time);
        bool done = c.expect == outcome_code::transferred;
        if (done) {
            EXPECT_TRUE(slurp(at("out/dst.dat")) == src);
            if (c.call != svc_call::get_stamp) {
                EXPECT_EQ(mtime_ns(at("out/dst.dat")), src_time);
            }
        } else if (c.existing) {
            EXPECT_TRUE(slurp(at("out/dst.dat")) == old);
            EXPECT_EQ(mtime_ns(at("out/dst.dat")), old_time);
        }
        // No copy that is not one, and no temporary, is left behind.
        std::vector<std::string> expect_tree = {"out/", "src.dat"};
        if (done || c.existing) expect_tree.insert(expect_tree.begin() + 1, "out/dst.dat");
        EXPECT_EQ(tree(dir), expect_tree);
        EXPECT_TRUE(faulty.guards.empty() || faulty.guards.back().empty());
    }
}

// Guarded while it is written: the new destination itself, or the
// temporary of an overwrite, never the existing destination.
TEST_F(copy_faults, the_file_being_written_is_guarded) {
    make_file("src.dat", 10);
    EXPECT_EQ(copy_file(rs, at("src.dat").c_str(), at("new.dat").c_str()),
              outcome_code::transferred);
    EXPECT_EQ(sys.guards, (std::vector<std::string>{at("new.dat"), ""}));

    sys.guards.clear();
    rs.settings.dup_policy = 'O';
    spit(at("old.dat"), "old");
    EXPECT_EQ(copy_file(rs, at("src.dat").c_str(), at("old.dat").c_str()),
              outcome_code::transferred);
    ASSERT_EQ(sys.guards.size(), 2u);
    EXPECT_EQ(sys.guards[0].rfind(dir + "/.", 0), 0u) << sys.guards[0];
    EXPECT_EQ(sys.guards[1], "");
}

}  // namespace
