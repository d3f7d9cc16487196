// The copy engine when a real limit of the host is reached: the outcome, and
// that nothing is lost or left half done. Each limit is set in a child
// process, so that it does not touch the test runner.
#include <fcntl.h>
#include <linux/capability.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>

#include <csignal>
#include <string>

#include "transfer/copy.h"
#include "transfer_child_posix.h"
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
    bool cycles = false;  // the kernel copy is refused: the bytes go through the buffers
};

const limit_case limit_cases[] = {
    {"disk full during a new copy", false, 0, 100000, outcome_code::disk_full},
    {"disk full during a new copy, cycles", false, 0, 100000, outcome_code::disk_full, true},
    {"disk full during an overwrite", true, 0, 100000, outcome_code::disk_full},
    {"disk full during an overwrite, cycles", true, 0, 100000, outcome_code::disk_full, true},
    {"no handle for the destination", false, 1, 0, outcome_code::no_handle},
    {"no handle for the source", false, 1, 1, outcome_code::unreadable},
    {"no handle to compare the files", true, 1, 1, outcome_code::unreadable},
    {"unwritable destination directory", false, 2, 0, outcome_code::read_only},
    {"unwritable directory of an overwrite: the copy goes in place", true, 2, 0,
     outcome_code::transferred},
};

// A child's status when the copy took the other path than the case asked.
constexpr int wrong_path = 150;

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
        sys.refuse_kernel_copy = c.cycles;

        int got = in_child([&] {
            if (c.limit_kind == 0) limit_size(static_cast<rlim_t>(c.amount));
            if (c.limit_kind == 1) {
                // The sanitizer's check of a virtual call needs descriptors
                // the first time it meets a type; meet them before the limit.
                rs.sys.same_file(at("src.dat"), at("src.dat"));
                limit_files(static_cast<rlim_t>(lowest_free_fd() + c.amount));
            }
            if (c.limit_kind == 2 && !drop_permission_override()) return 200;
            outcome r = copy_file(rs, at("src.dat").c_str(), at("out/dst.dat").c_str());
            if (sys.calls(svc_call::write) > 0 && !c.cycles) return wrong_path;
            return r;
        });
        ::chmod(at("out").c_str(), 0755);

        EXPECT_EQ(got, c.expect);
        EXPECT_TRUE(slurp(at("src.dat")) == src);
        std::vector<std::string> expect_tree = {"out/", "src.dat"};
        if (c.existing) {
            expect_tree.insert(expect_tree.begin() + 1, "out/dst.dat");
            if (c.expect == outcome_code::transferred) {
                EXPECT_TRUE(slurp(at("out/dst.dat")) == src);
            } else {
                EXPECT_TRUE(slurp(at("out/dst.dat")) == old);
                EXPECT_EQ(mtime_ns(at("out/dst.dat")), old_time);
            }
        }
        EXPECT_EQ(tree(dir), expect_tree);
    }
}

// A file system that fills up for real: a tmpfs of 512 KB (256 KB when the
// source is not on it), mounted in a mount namespace of the child's own so
// that nobody else sees it. The source of 300001 bytes lies on it too, or on the folder's own file
// system, across which the kernel may refuse to copy (EXDEV): either way the disk fills up.
TEST_F(copy_faults, a_full_file_system) {
    enum class path { kernel, cycles, either };
    struct full_case {
        const char* name;
        bool existing;
        bool refused;       // the wrapper refuses the kernel copy
        bool source_on_it;  // the source lies on the small file system too
        path expect;
    };
    const full_case cases[] = {
        {"new copy", false, false, true, path::kernel},
        {"new copy, cycles", false, true, true, path::cycles},
        {"overwrite", true, false, true, path::kernel},
        {"overwrite, cycles", true, true, true, path::cycles},
        {"new copy from another file system", false, false, false, path::either},
    };
    // Checks the child makes inside its namespace, as statuses.
    constexpr int no_namespace = 200, source_changed = 201, left_behind = 202, old_changed = 203;
    const std::string fs = at("fs");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(fs);
        std::string bytes = make_file("src.dat", 300001, 4);
        const std::string src = c.source_on_it ? fs + "/src.dat" : at("src.dat");
        const std::string dst = fs + "/out/dst.dat";
        const std::string old = "the destination as it was";
        const std::int64_t old_time = local_ns(2001, 1, 1, 1, 1, 1);
        rs.settings.dup_policy = 'O';
        sys.refuse_kernel_copy = c.refused;

        int got = in_child([&] {
            if (::unshare(CLONE_NEWNS) != 0 ||
                ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                ::mount("tmpfs", fs.c_str(), "tmpfs", 0,
                        c.source_on_it ? "size=512k" : "size=256k") != 0)
                return no_namespace;
            std::filesystem::create_directories(fs + "/out");
            if (c.source_on_it) spit(src, bytes);
            if (c.existing) {
                spit(dst, old);
                set_mtime_ns(dst, old_time);
            }
            outcome r = copy_file(rs, src.c_str(), dst.c_str());
            bool cycled = sys.calls(svc_call::write) > 0;
            if ((c.expect == path::kernel && cycled) || (c.expect == path::cycles && !cycled))
                return wrong_path;
            if (slurp(src) != bytes) return source_changed;
            std::vector<std::string> want;
            if (c.existing) want.emplace_back("dst.dat");
            if (tree(fs + "/out") != want) return left_behind;
            if (c.existing && (slurp(dst) != old || mtime_ns(dst) != old_time)) return old_changed;
            return r;
        });
        if (got == no_namespace) GTEST_SKIP() << "a tmpfs in a mount namespace needs root";
        EXPECT_EQ(got, outcome_code::disk_full);
    }
}

}  // namespace
