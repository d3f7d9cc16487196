// The confined child: what it sends comes through, and each of its bounds
// holds: no file opened once it is locked down, no handle of the run, no
// memory past its ceiling, no processor time past its ceiling.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/confined.h"
#include "support/sandbox.h"

namespace {

/// What the child reports: one byte per question, then the end.
struct probe {
    std::string path;    ///< a file to open after the lock-down
    int run_handle = -1;  ///< a handle the run holds
    std::size_t allocate = 0;
    bool spin = false;
};

void report(confined_output& out, bool yes) {
    char c = yes ? 'y' : 'n';
    out.write(&c, 1);
}

void probe_body(void* context, confined_output& out) {
    auto& p = *static_cast<probe*>(context);
    // Opened before the lock-down, as the reader opens its file.
    int before = ::open(p.path.c_str(), O_RDONLY);
    out.lock_down();
    report(out, before >= 0);
    int after = ::open(p.path.c_str(), O_RDONLY);
    report(out, after >= 0);
    char b;
    report(out, ::read(p.run_handle, &b, 1) >= 0 || errno != EBADF);
    if (p.allocate != 0) {
        void* m = std::malloc(p.allocate);
        if (m != nullptr) std::memset(m, 1, p.allocate);
        report(out, m != nullptr);
        std::free(m);
    }
    volatile unsigned long spun = 0;
    while (p.spin) spun = spun + 1;
}

std::string answers(confined_child& c) {
    std::string got;
    char b;
    while (c.read(&b, 1)) got += b;
    return got;
}

TEST(confined_child, the_child_sends_what_it_reads_and_nothing_more_reaches_it) {
    scratch_dir dir;
    const std::string file = dir.path() + "/f";
    spit(file, "x");
    // Above the few the child itself keeps (its pipe takes 3).
    int opened = ::open(file.c_str(), O_RDONLY);
    ASSERT_GE(opened, 0);
    int run_handle = ::fcntl(opened, F_DUPFD, 40);
    ::close(opened);
    ASSERT_GE(run_handle, 40);
    probe p{file, run_handle, 0, false};
    confined_child c;
    ASSERT_TRUE(c.start({64, 5}, probe_body, &p));
    // Opened before the lock-down, none after it (the filter of system
    // calls); the run's own handle closed in the child.
    EXPECT_EQ(answers(c), "ynn");
    EXPECT_EQ(c.finish(), confined_end::finished);
    ::close(run_handle);
}

TEST(confined_child, memory_past_the_ceiling_is_refused) {
    scratch_dir dir;
    probe p{dir.path(), -1, std::size_t{512} << 20, false};
    confined_child c;
    ASSERT_TRUE(c.start({64, 5}, probe_body, &p));
    // The allocation refused (the fourth answer), or, where a sanitizer's
    // heap is counted by its hooks, the child ended as it asked, before its
    // buffer of answers went out.
    std::string got = answers(c);
    confined_end end = c.finish();
    if (got.size() == 4) {
        EXPECT_EQ(got, "ynnn");
        EXPECT_EQ(end, confined_end::finished);
    } else {
        EXPECT_EQ(got, "");
        EXPECT_EQ(end, confined_end::over_limits);
    }
    // Well under the ceiling, the same allocation is given.
    probe small{dir.path(), -1, std::size_t{16} << 20, false};
    confined_child d;
    ASSERT_TRUE(d.start({64, 5}, probe_body, &small));
    EXPECT_EQ(answers(d).substr(3), "y");
    EXPECT_EQ(d.finish(), confined_end::finished);
}

TEST(confined_child, processor_time_past_the_ceiling_ends_the_child) {
    scratch_dir dir;
    probe p{dir.path(), -1, 0, true};
    confined_child c;
    ASSERT_TRUE(c.start({64, 1}, probe_body, &p));
    answers(c);
    EXPECT_EQ(c.finish(), confined_end::over_limits);
}

}  // namespace
