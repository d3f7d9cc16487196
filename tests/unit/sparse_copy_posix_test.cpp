// Sparse sources: a copy keeps the holes, in the kernel and in the cycles,
// and reads back byte for byte; a copy that must write over what is there
// writes the zeros; a failure to give the copy its length is a failed write.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/posix_services.h"
#include "transfer/copy.h"
#include "transfer_fixture.h"

namespace {

using sparse_copy = transfer_test;

constexpr off_t mib = off_t{1} << 20;

/// A file of `size` bytes with data only in `extents` (offset, length), the
/// rest holes; returns its bytes.
std::string make_sparse(const std::string& path, off_t size,
                        const std::vector<std::pair<off_t, off_t>>& extents) {
    std::string bytes(static_cast<std::size_t>(size), '\0');
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::uint32_t x = 7;
    for (auto [at, len] : extents) {
        for (off_t i = 0; i < len; ++i) {
            x = x * 1103515245u + 12345u;
            bytes[static_cast<std::size_t>(at + i)] = static_cast<char>((x >> 24) | 1);
        }
        if (::pwrite(fd, bytes.data() + at, static_cast<std::size_t>(len), at) != len) bytes = "";
    }
    if (::ftruncate(fd, size) != 0) bytes = "";
    ::close(fd);
    return bytes;
}

/// Bytes the file system holds for a file.
off_t allocated(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? static_cast<off_t>(st.st_blocks) * 512 : -1;
}

struct shape {
    const char* name;
    off_t size;
    std::vector<std::pair<off_t, off_t>> extents;
};

const shape shapes[] = {
    {"a hole first", 3 * mib, {{2 * mib, 4096}}},
    {"a hole last", 3 * mib, {{0, 4096}}},
    {"holes between, data last", 2 * mib + 70005, {{0, 100}, {mib, 30000}, {2 * mib + 5, 70000}}},
    {"a hole alone", 5 * mib, {}},
    {"a short piece after a hole", 2 * mib + 7, {{2 * mib, 7}}},
};

TEST_F(sparse_copy, holes_stay_holes_in_the_kernel_and_in_the_cycles) {
    for (bool cycles : {false, true}) {
        for (const shape& s : shapes) {
            SCOPED_TRACE(std::string(s.name) + (cycles ? ", cycles" : ", kernel"));
            std::string src = at("src.dat"), dst = at("dst.dat");
            std::filesystem::remove(dst);
            std::string bytes = make_sparse(src, s.size, s.extents);
            ASSERT_EQ(bytes.size(), static_cast<std::size_t>(s.size));
            sys.refuse_kernel_copy = cycles;
            ASSERT_EQ(copy_file(rs, src.c_str(), dst.c_str()), outcome_code::transferred);
            EXPECT_TRUE(slurp(dst) == bytes);
            // What the data takes: whole blocks of the cycles around each
            // piece, and the file system's own blocks.
            off_t most = 8192;
            for (auto [at, len] : s.extents) most += len + 2 * 30000 + 8192;
            EXPECT_LE(allocated(dst), most) << "of " << s.size;
        }
    }
}

TEST_F(sparse_copy, a_kernel_that_takes_little_per_call_still_passes_the_holes) {
    std::string src = at("src.dat"), dst = at("dst.dat");
    std::string bytes = make_sparse(src, 4 * mib, {{mib, 5000}, {3 * mib, 100}});
    sys.kernel_copy_most = 30000;
    ASSERT_EQ(copy_file(rs, src.c_str(), dst.c_str()), outcome_code::transferred);
    EXPECT_EQ(sys.calls(svc_call::write), 0);
    EXPECT_TRUE(slurp(dst) == bytes);
    EXPECT_LE(allocated(dst), 64 * 1024);
}

// Where the destination holds bytes already (an overwrite in place), a hole
// of the source must not leave the old bytes showing through: the kernel
// copy writes the zeros there.
TEST_F(sparse_copy, over_a_longer_file_the_kernel_copy_writes_the_zeros) {
    std::string src = at("src.dat"), dst = at("dst.dat");
    std::string bytes = make_sparse(src, 2 * mib, {{mib, 4096}});
    posix_services host;
    spit(dst, std::string(static_cast<std::size_t>(3 * mib), 'x'));
    dos_handle from = no_handle, to = no_handle;
    ASSERT_EQ(host.open_read(src, from), dos_error::none);
    ASSERT_EQ(host.open_write_existing(dst, to), dos_error::none);
    for (;;) {
        kernel_copy_result k = host.kernel_copy(from, to, kernel_copy_all);
        ASSERT_EQ(k.status, kernel_copy_status::copied);
        if (k.bytes == 0) break;
    }
    host.close(from);
    ASSERT_TRUE(host.set_length(to, 2 * mib));
    host.close(to);
    EXPECT_TRUE(slurp(dst) == bytes);
}

/// Services whose folder refuses every temporary: an overwrite goes in place.
class temp_refusing : public recording_services {
  public:
    using recording_services::recording_services;
    dos_error create_replacement(std::string_view, dos_handle& h) override {
        h = no_handle;
        return dos_error::access_denied;
    }
};

TEST_F(sparse_copy, an_overwrite_in_place_of_a_longer_file_ends_with_the_source_bytes) {
    for (bool cycles : {false, true}) {
        SCOPED_TRACE(cycles ? "cycles" : "kernel");
        temp_refusing in_place(*host_);
        run_state irs(in_place);
        irs.copy_buffers = rs.copy_buffers;
        irs.settings.dup_policy = 'O';
        in_place.refuse_kernel_copy = cycles;
        std::string src = at("src.dat"), dst = at("dst.dat");
        std::string bytes = make_sparse(src, 2 * mib, {{mib, 4096}});
        spit(dst, std::string(static_cast<std::size_t>(3 * mib), 'x'));
        set_mtime_ns(dst, 0);
        EXPECT_EQ(copy_file(irs, src.c_str(), dst.c_str()), outcome_code::transferred);
        EXPECT_TRUE(slurp(dst) == bytes);
    }
}

// The cycles' own account of what they pass: a length that cannot be set
// leaves the copy short, a failed write; a destination whose length cannot
// be asked, or a seek that fails, gets its zeros written.
TEST_F(sparse_copy, the_cycles_under_faults) {
    struct fault_case {
        const char* name;
        svc_call kind;
        outcome expect;
        bool holes;  // the copy keeps holes
    };
    const fault_case cases[] = {
        {"the length cannot be set", svc_call::set_length, outcome_code::disk_full, false},
        {"the length cannot be asked", svc_call::file_length, outcome_code::transferred, false},
        {"a seek fails", svc_call::seek, outcome_code::transferred, true},
    };
    for (const fault_case& c : cases) {
        SCOPED_TRACE(c.name);
        recording_services faulty(*host_);
        run_state frs(faulty);
        frs.copy_buffers = rs.copy_buffers;
        faulty.refuse_kernel_copy = true;
        faulty.fail(c.kind, 1);
        std::string src = at("src.dat"), dst = at("dst.dat");
        std::filesystem::remove(dst);
        std::string bytes = make_sparse(src, 3 * mib, {{mib, 4096}});
        EXPECT_EQ(copy_file(frs, src.c_str(), dst.c_str()), c.expect);
        EXPECT_GE(faulty.calls(c.kind), 1);
        if (c.expect == outcome_code::transferred) {
            EXPECT_TRUE(slurp(dst) == bytes);
            if (c.holes)
                EXPECT_LT(allocated(dst), mib);
            else
                EXPECT_GE(allocated(dst), mib);
        } else {
            EXPECT_FALSE(std::filesystem::exists(dst));
        }
        frs.copy_buffers = {};
    }
}

}  // namespace
