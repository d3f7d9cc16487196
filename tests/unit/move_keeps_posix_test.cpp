// The copy of a move keeps what a rename keeps; a plain copy keeps the
// stamp alone. The copy of a read-only source (which a move keeps) stays
// writable, so that a failure after its mode was given still removes it.
#include <sys/stat.h>

#include <string>

#include "transfer/copy.h"
#include "transfer_fixture.h"

namespace {

using move_keeps = transfer_test;

/// Records the mode the written file has when its first bytes arrive.
class mode_watch : public recording_services {
  public:
    using recording_services::recording_services;
    int first_mode = -1;
    kernel_copy_result kernel_copy(dos_handle from, dos_handle to, std::int64_t most) override {
        watch(to);
        return recording_services::kernel_copy(from, to, most);
    }
    long write(dos_handle h, const void* buf, std::size_t n) override {
        watch(h);
        return recording_services::write(h, buf, n);
    }

  private:
    void watch(dos_handle h) {
        struct stat st;
        if (first_mode < 0 && ::fstat(h, &st) == 0)
            first_mode = static_cast<int>(st.st_mode & 07777);
    }
};

// The copy of a move takes its source's mode, and has it from its first
// byte on, so that a private file is never open to others while it is
// written; a plain copy is an ordinary new file.
TEST_F(move_keeps, only_the_copy_of_a_move_takes_the_mode_from_its_first_byte) {
    mode_t mask = ::umask(022);
    ::umask(mask);
    const int plain = static_cast<int>(0666 & ~mask);
    for (bool cycles : {false, true}) {
        for (int mode : {0600, 0750}) {
            for (bool move : {false, true}) {
                SCOPED_TRACE(std::string(move ? "move" : "copy") + (cycles ? ", cycles" : "") +
                             ", mode " + std::to_string(mode));
                std::filesystem::remove(at("dst.dat"));
                make_file("src.dat", 40000);
                ::chmod(at("src.dat").c_str(), static_cast<mode_t>(mode));
                mode_watch watch(*host_);
                run_state wrs(watch);
                wrs.copy_buffers = rs.copy_buffers;
                watch.refuse_kernel_copy = cycles;
                copy_record rec;
                ASSERT_EQ(copy_file(wrs, at("src.dat").c_str(), at("dst.dat").c_str(),
                                    move ? &rec : nullptr),
                          outcome_code::transferred);
                EXPECT_EQ(watch.calls(svc_call::copy_metadata), move ? 2 : 0);
                EXPECT_EQ(watch.first_mode, move ? mode : plain);
                EXPECT_EQ(mode_bits(at("dst.dat")), move ? mode : plain);
                wrs.copy_buffers = {};
            }
        }
    }
}

TEST_F(move_keeps, a_failed_copy_of_a_read_only_source_leaves_nothing_behind) {
    struct fault_case {
        const char* name;
        bool existing;  // an older destination is overwritten (/SO): the copy goes to a temporary
        svc_call kind;
    };
    const fault_case cases[] = {
        {"the close or the naming fails", false, svc_call::name_new},
        {"the close of the replacement or its rename fails", true, svc_call::name_over},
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
        EXPECT_EQ(faulty.calls(svc_call::copy_metadata), 2);
        EXPECT_EQ(tree(dir), c.existing ? (std::vector<std::string>{"dst.dat", "src.dat"})
                                        : (std::vector<std::string>{"src.dat"}));
        if (c.existing) {
            EXPECT_EQ(slurp(at("dst.dat")), "old");
        }
        frs.copy_buffers = {};
    }
}

}  // namespace
