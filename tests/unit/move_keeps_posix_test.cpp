// The copy of a move keeps what a rename keeps; a plain copy keeps the
// stamp alone. The copy of a read-only source (which a move keeps) stays
// writable, so that a failure after its mode was given still removes it.
#include <sys/stat.h>

#include <string>

#include "transfer/copy.h"
#include "transfer_fixture.h"

namespace {

using move_keeps = transfer_test;

TEST_F(move_keeps, only_the_copy_of_a_move_takes_the_mode) {
    for (bool move : {false, true}) {
        SCOPED_TRACE(move ? "move" : "copy");
        std::filesystem::remove(at("dst.dat"));
        make_file("src.dat", 40000);
        ::chmod(at("src.dat").c_str(), 0750);
        copy_record rec;
        ASSERT_EQ(copy_file(rs, at("src.dat").c_str(), at("dst.dat").c_str(), move ? &rec : nullptr),
                  outcome_code::transferred);
        EXPECT_EQ(sys.calls(svc_call::copy_metadata), move ? 1 : 0);
        mode_t mask = ::umask(022);
        ::umask(mask);
        EXPECT_EQ(mode_bits(at("dst.dat")), move ? 0750 : static_cast<int>(0666 & ~mask));
    }
}

TEST_F(move_keeps, a_failed_copy_of_a_read_only_source_leaves_nothing_behind) {
    struct fault_case {
        const char* name;
        bool existing;  // an older destination is overwritten (/SO): the copy goes to a temporary
        svc_call kind;
    };
    const fault_case cases[] = {
        {"the close fails", false, svc_call::close_written},
        {"the close of the temporary fails", true, svc_call::close_written},
        {"the rename over the destination fails", true, svc_call::rename_over},
    };
    for (const fault_case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        std::string bytes = make_file("src.dat", 40000);
        ::chmod(at("src.dat").c_str(), 0444);
        if (c.existing) {
            spit(at("dst.dat"), "old");
            set_mtime_ns(at("dst.dat"), 0);
        }
        recording_services faulty(*host_);
        run_state frs(faulty);
        frs.copy_buffers = rs.copy_buffers;
        frs.settings.dup_policy = 'O';
        faulty.fail(c.kind, 1);
        copy_record rec;
        EXPECT_EQ(copy_file(frs, at("src.dat").c_str(), at("dst.dat").c_str(), &rec),
                  outcome_code::disk_full);
        EXPECT_EQ(faulty.calls(svc_call::copy_metadata), 1);
        EXPECT_EQ(tree(dir), c.existing ? (std::vector<std::string>{"dst.dat", "src.dat"})
                                        : (std::vector<std::string>{"src.dat"}));
        if (c.existing) {
            EXPECT_EQ(slurp(at("dst.dat")), "old");
        }
        frs.copy_buffers = {};
    }
}

}  // namespace
