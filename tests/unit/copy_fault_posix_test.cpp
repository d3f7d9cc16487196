// The copy engine when a real limit of the host is reached: the outcome, and
// that nothing is lost or left half done. Each limit is set in a child
// process, so that it does not touch the test runner.
#include <fcntl.h>
#include <linux/capability.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>

#include <csignal>
#include <string>

#include "transfer/copy.h"
#include "transfer_fixture.h"

namespace {

using copy_faults = transfer_test;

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
