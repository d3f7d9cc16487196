// The copy engine when one service fails, or a real limit of the host is
// reached: the outcome, and that nothing is lost or left half done.
#include <fcntl.h>
#include <linux/capability.h>
#include <sys/resource.h>
#include <sys/syscall.h>

#include <csignal>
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

// ---- the real limits, in a child process each ----

// The lowest free descriptor: with the limit set to it, the next open fails.
int lowest_free_fd() {
    int fd = ::open("/dev/null", O_RDONLY);
    ::close(fd);
    return fd;
}

void limit_files(rlim_t n) {
    struct rlimit rl;
    ::getrlimit(RLIMIT_NOFILE, &rl);
    rl.rlim_cur = n;
    ::setrlimit(RLIMIT_NOFILE, &rl);
}

void limit_size(rlim_t bytes) {
    std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit rl;
    ::getrlimit(RLIMIT_FSIZE, &rl);
    rl.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &rl);
}

// Gives up the override of file permissions that root holds, so that the
// host's own refusals apply.
bool drop_permission_override() {
    __user_cap_header_struct hdr{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    if (::syscall(SYS_capget, &hdr, data) != 0) return false;
    for (int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER})
        data[cap / 32].effective &= ~(1u << (cap % 32));
    return ::syscall(SYS_capset, &hdr, data) == 0;
}

struct limit_case {
    const char* name;
    bool existing;
    int limit_kind;  // 0 file size, 1 file handles (above the lowest free), 2 no override
    long amount;
    outcome expect;
};

const limit_case limit_cases[] = {
    {"disk full during a new copy", false, 0, 100000, outcome_code::disk_full},
    {"disk full during an overwrite", true, 0, 100000, outcome_code::disk_full},
    {"no handle for the destination", false, 1, 0, outcome_code::no_handle},
    {"no handle for the source", false, 1, 1, outcome_code::unreadable},
    {"no handle to compare the files", true, 1, 1, outcome_code::unreadable},
    {"unwritable destination directory", false, 2, 0, outcome_code::read_only},
    {"unwritable directory of an overwrite", true, 2, 0, outcome_code::read_only},
};

TEST_F(copy_faults, real_limits_of_the_host) {
    for (const auto& c : limit_cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(at("out"));
        std::string src = make_file("src.dat", 300001, 3);
        std::string old = "the destination as it was";
        std::int64_t old_time = local_ns(2001, 1, 1, 1, 1, 1);
        if (c.existing) {
            spit(at("out/dst.dat"), old);
            set_mtime_ns(at("out/dst.dat"), old_time);
        }
        if (c.limit_kind == 2) ::chmod(at("out").c_str(), 0555);
        rs.settings.dup_policy = 'O';

        int got = in_child([&] {
            if (c.limit_kind == 0) limit_size(static_cast<rlim_t>(c.amount));
            if (c.limit_kind == 1) {
                // The sanitizer's check of a virtual call needs descriptors
                // the first time it meets a type; meet them before the limit.
                rs.sys.same_file(at("src.dat"), at("src.dat"));
                limit_files(static_cast<rlim_t>(lowest_free_fd() + c.amount));
            }
            if (c.limit_kind == 2 && !drop_permission_override()) return 200;
            return copy_file(rs, at("src.dat").c_str(), at("out/dst.dat").c_str());
        });
        ::chmod(at("out").c_str(), 0755);

        EXPECT_EQ(got, c.expect);
        EXPECT_TRUE(slurp(at("src.dat")) == src);
        std::vector<std::string> expect_tree = {"out/", "src.dat"};
        if (c.existing) {
            expect_tree.insert(expect_tree.begin() + 1, "out/dst.dat");
            EXPECT_TRUE(slurp(at("out/dst.dat")) == old);
            EXPECT_EQ(mtime_ns(at("out/dst.dat")), old_time);
        }
        EXPECT_EQ(tree(dir), expect_tree);
    }
}

}  // namespace
