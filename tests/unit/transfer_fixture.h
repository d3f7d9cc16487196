// A run over the real services, wrapped for fault injection and recording,
// in a fresh temporary folder: the ground the transfer tests stand on.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/host.h"
#include "run_state.h"
#include "support/fault_services.h"
#include "support/sandbox.h"

/// Appends one entry of a transfer record: "R30000 ". Piece by piece, since
/// GCC 12 at -O3 takes "R" + std::to_string(n) for a copy between
/// overlapping strings (-Wrestrict, GCC bug 105329).
inline void note_transfer(std::string& record, char op, long long n) {
    record += op;
    record += std::to_string(n);
    record += ' ';
}

/// The fault wrapper, also recording the sizes of reads, writes and kernel
/// copies in order ("K300001 K0", "K refused R30000 W1 ...") and every path
/// guarded against an interruption.
class recording_services : public fault_services {
  public:
    using fault_services::fault_services;

    kernel_copy_result kernel_copy(dos_handle from, dos_handle to, std::int64_t most) override {
        kernel_copy_result r = fault_services::kernel_copy(from, to, most);
        static const char* const failures[] = {"", "refused", "full", "failed"};
        if (r.status == kernel_copy_status::copied)
            note_transfer(transfers, 'K', r.bytes);
        else
            transfers += std::string("K ") + failures[static_cast<int>(r.status)] + " ";
        return r;
    }

    std::string transfers;
    std::vector<std::string> guards;

    long read(dos_handle h, void* buf, std::size_t n) override {
        long r = fault_services::read(h, buf, n);
        note_transfer(transfers, 'R', r);
        return r;
    }
    long write(dos_handle h, const void* buf, std::size_t n) override {
        long r = fault_services::write(h, buf, n);
        note_transfer(transfers, 'W', r);
        return r;
    }
    void guard_partial(std::string_view p) override {
        guards.emplace_back(p);
        fault_services::guard_partial(p);
    }
};

class transfer_test : public ::testing::Test {
  protected:
    transfer_test() : host_(make_host_services()), sys(*host_), rs(sys) {
        for (char*& b : rs.copy_buffers) b = sys.allocate_buffer(copy_block_size);
    }
    ~transfer_test() override {
        for (char*& b : rs.copy_buffers) sys.release_buffer(b);
    }

    std::string at(const std::string& rel) const { return dir + "/" + rel; }

    /// Whether the host's services copy inside the kernel here: one byte
    /// between two files of the test's folder.
    bool host_copies_in_kernel() {
        spit(at(".probe-from"), "p");
        dos_handle from = no_handle, to = no_handle;
        bool copied = host_->open_read(at(".probe-from"), from) == dos_error::none &&
                      host_->create_new(at(".probe-to"), to) == dos_error::none &&
                      host_->kernel_copy(from, to, 1).bytes == 1;
        host_->close(from);
        host_->close(to);
        std::filesystem::remove(at(".probe-from"));
        std::filesystem::remove(at(".probe-to"));
        return copied;
    }

    /// Takes every write right from a file: on Windows, the read-only mark.
    static void make_read_only(const std::string& path) {
        namespace fs = std::filesystem;
        std::error_code ec;
        fs::permissions(path,
                        fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read, ec);
        ASSERT_FALSE(ec) << path << ": " << ec.message();
    }

    /// A file of `size` bytes whose every block differs from the others, so
    /// a block written twice, dropped or out of order shows.
    std::string make_file(const std::string& rel, std::size_t size, std::uint32_t seed = 1) {
        std::string bytes(size, '\0');
        std::uint32_t x = seed * 2654435761u + 12345u;
        for (char& c : bytes) {
            x = x * 1103515245u + 12345u;
            c = static_cast<char>(x >> 24);
        }
        spit(at(rel), bytes);
        return bytes;
    }

    std::unique_ptr<dos_services> host_;
    recording_services sys;
    run_state rs;
    scratch_dir scratch;
    const std::string dir = scratch.path();
};
