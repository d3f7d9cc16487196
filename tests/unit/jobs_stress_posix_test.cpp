// Workers under stress: 20,000 files, of which a few hundred meet a fault
// that follows the file (its create refused, its copy failing as on a full
// disk, an existing destination to replace) and one, late in the run, a
// source that cannot be read, which ends the run there. The run with eight
// workers must leave what the serial run leaves, byte for byte: console,
// log, tree (paths, bytes, stamps, modes) and status.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <mutex>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "platform/posix_services.h"
#include "support/fault_services.h"
#include "support/in_process_run.h"
#include "support/sandbox.h"
#include "support/trace_services.h"
#include "text/texts.h"

namespace {

constexpr int file_count = 20000;
constexpr int last_file = 18000;  ///< its source cannot be read: the run ends there
constexpr std::int64_t second = 1000000000;
constexpr std::int64_t base_time = 1577880000 * second;

const char* const kinds[] = {"DOC", "TXT", "JPG", "BIN"};

// Built piece by piece: GCC 12 at -O3 takes a literal + std::string for an
// overlapping copy.
std::string name_of(int i) {
    std::string n = "F";
    n += std::to_string(i);
    n += '.';
    n += kinds[i % 4];
    return n;
}

enum class fate { plain, refused, full, existing };

/// The same fates for both runs, from one seed.
std::vector<fate> fates() {
    std::mt19937 random(20000);
    std::vector<fate> out(file_count + 1, fate::plain);
    for (int i = 1; i <= file_count; ++i) {
        auto r = random() % 1000;
        out[i] = r < 10   ? fate::refused
                 : r < 20 ? fate::full
                 : r < 30 ? fate::existing
                          : fate::plain;
    }
    return out;
}

struct outcome_view {
    int status = -1;
    std::string out, err, log, tree;
};

std::string listing(const std::string& dir) {
    std::string out;
    for (const std::string& rel : tree(dir)) {
        if (rel == "HAKOWAKE.ERR") continue;
        std::string p = dir + "/" + rel;
        struct stat st;
        if (::lstat(p.c_str(), &st) != 0) continue;
        out += rel + " " + std::to_string(st.st_mode & 07777);
        if (!S_ISDIR(st.st_mode))
            out += " " + std::to_string(st.st_size) + " " + std::to_string(mtime_ns(p)) + " " +
                   std::to_string(std::hash<std::string>{}(slurp(p)));
        out += "\n";
    }
    return out;
}

outcome_view run_stress(const char* jobs) {
    scratch_dir dir;
    const std::string& root = dir.path();
    const std::vector<fate> f = fates();
    std::filesystem::create_directories(root + "/in");
    std::filesystem::create_directories(root + "/out/doc");
    spit(root + "/prog.CFG", "head_path = out\nother_path = ETC\nA:.DOC = doc\nB:.TXT = txt\n");
    set_mtime_ns(root + "/prog.CFG", base_time);
    for (int i = 1; i <= file_count; ++i) {
        std::string p = root + "/in/" + name_of(i);
        spit(p,
             std::string(static_cast<std::size_t>(i % 97 * 13), static_cast<char>('a' + i % 26)));
        set_mtime_ns(p, base_time + i * second);
        if (f[i] == fate::existing && i % 4 == 0) {
            std::string d = root + "/out/doc/" + name_of(i);
            spit(d, "there before\n");
            set_mtime_ns(d, base_time);
        }
    }

    outcome_view v;
    char cwd[4096];
    if (::getcwd(cwd, sizeof cwd) == nullptr || ::chdir(root.c_str()) != 0) return v;
    {
        posix_services host;
        fault_services sys(host);
        for (int i = 1; i <= file_count; ++i) {
            std::string n = "/";
            n += name_of(i);
            if (f[i] == fate::refused)
                sys.fail_file(n, svc_call::create_unnamed, dos_error::access_denied);
            if (f[i] == fate::full) {
                // The kernel's copy fails, and so does every write of the cycles.
                sys.fail_file(n, svc_call::kernel_copy);
                sys.fail_file(n, svc_call::write);
            }
        }
        sys.fail_file("in/" + name_of(last_file), svc_call::open_read);
        std::string program = root + "/prog";
        std::vector<std::string> args = {program, "in/*.*",    "--config=prog.CFG",
                                         "/SO",   "--summary", jobs};
        v.status = run_main_over(sys, args);
        v.out = sys.out;
        v.err = sys.err;
    }
    if (::chdir(cwd) != 0) v.status = -1;
    v.log = slurp(root + "/HAKOWAKE.ERR");
    v.tree = listing(root);
    return v;
}

// The first line where two listings differ.
std::string first_difference(const std::string& a, const std::string& b) {
    std::size_t i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
    std::size_t start = a.rfind('\n', i);
    start = start == std::string::npos ? 0 : start + 1;
    auto line = [&](const std::string& s) { return s.substr(start, s.find('\n', start) - start); };
    return "\n  serial: " + line(a) + "\n  ahead:  " + line(b);
}

TEST(jobs_stress, twenty_thousand_files_with_faults_as_the_serial_run_leaves_them) {
    outcome_view serial = run_stress("--jobs=1");
    // The serial run met what the fates hold: refusals, full disks, and the
    // end at the unreadable source, which is the last file shown.
    EXPECT_EQ(serial.status, 1);
    EXPECT_NE(serial.err.find(
                  catalog_text(text_id::outcome_disk_full, text_lang::ja, text_encoding::cp932)),
              std::string::npos);
    EXPECT_NE(serial.err.find(
                  catalog_text(text_id::outcome_read_only, text_lang::ja, text_encoding::cp932)),
              std::string::npos);
    std::size_t last = serial.out.rfind("F18000.DOC");
    ASSERT_NE(last, std::string::npos);
    EXPECT_EQ(serial.out.find("in/F", last + 10), std::string::npos) << "a file after the end";

    outcome_view ahead = run_stress("--jobs=8");
    EXPECT_EQ(ahead.status, serial.status);
    EXPECT_TRUE(ahead.out == serial.out) << "standard output differs";
    EXPECT_TRUE(ahead.err == serial.err) << "standard error differs";
    EXPECT_TRUE(ahead.log == serial.log) << "the log differs";
    EXPECT_TRUE(ahead.tree == serial.tree)
        << "the tree differs" << first_difference(serial.tree, ahead.tree);
}

/// The services with the first open of one source held until every later
/// file's copy is made and stamped (the workers' copies ahead, which have no
/// names yet), or ten seconds have passed; `meanwhile` runs then, before the
/// open goes on.
class held_open : public trace_services {
  public:
    held_open(dos_services& inner, std::string program, std::string held, int copies)
        : trace_services(inner, std::move(program)), held_(std::move(held)), copies_(copies) {}
    dos_error open_read(std::string_view p, dos_handle& h) override {
        if (p == held_ && !released_) {
            for (int ms = 0; ms < 10000 && stamped_.load() < copies_; ++ms) ::usleep(1000);
            all_made = stamped_.load() >= copies_;
            if (meanwhile) meanwhile();
            released_ = true;
        }
        return trace_services::open_read(p, h);
    }
    bool set_stamp(dos_handle h, const file_stamp& s) override {
        bool set = trace_services::set_stamp(h, s);
        ++stamped_;
        return set;
    }

    std::function<void()> meanwhile;
    bool all_made = false;  ///< every later copy was made before the open went on

    static constexpr std::uintmax_t copy_size = 4096;

  private:
    std::string held_;
    int copies_;
    std::atomic<int> stamped_{0};
    bool released_ = false;
};

// The first file's source cannot be read, once the workers have copied the
// files after it ahead. Its copy failed while others waited, so it is made
// again alone, after the later copies are dropped; it fails again and the
// run ends. The later copies never had names: nothing of them shows, and the
// files another program put under their names meanwhile stay as it left them.
TEST(jobs_stress, copies_made_ahead_have_no_names_when_the_run_ends) {
    constexpr int files = 9;  // F1.DOC to F9.DOC, in that order
    auto doc = [](int i) {
        std::string n = "F";
        n += static_cast<char>('0' + i);
        n += ".DOC";
        return n;
    };
    auto source = [](int i) { return std::string(held_open::copy_size, static_cast<char>('a' + i)); };
    const std::string theirs = "another program's file\n";
    scratch_dir dir;
    const std::string& root = dir.path();
    std::filesystem::create_directories(root + "/in");
    std::filesystem::create_directories(root + "/out/doc");
    spit(root + "/prog.CFG", "head_path = out\nother_path = ETC\nA:.DOC = doc\n");
    for (int i = 1; i <= files; ++i) spit(root + "/in/" + doc(i), source(i));

    char cwd[4096];
    ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(::chdir(root.c_str()), 0);
    std::vector<std::string> seen, theirs_at;
    int status = -1;
    bool all_made = false;
    {
        posix_services host;
        fault_services faults(host);
        faults.fail_file("in/" + doc(1), svc_call::open_read);
        std::string program = root + "/prog";
        held_open sys(faults, program, "in/" + doc(1), files - 1);
        sys.meanwhile = [&] {
            seen = tree("out/doc");
            for (int i = 2; i <= files; i += 2) {
                spit("out/doc/" + doc(i), theirs);
                theirs_at.push_back(doc(i));
            }
        };
        std::vector<std::string> args = {program, "in/*.*", "--config=prog.CFG", "--jobs=4"};
        status = run_main_over(sys, args);
        all_made = sys.all_made;
    }
    ASSERT_EQ(::chdir(cwd), 0);
    EXPECT_EQ(status, 1) << "the run ends at its unreadable first file";
    EXPECT_TRUE(all_made) << "the later copies were not made ahead";
    EXPECT_EQ(seen, std::vector<std::string>{}) << "a copy made ahead had a name before its turn";
    EXPECT_EQ(tree(root + "/out/doc"), theirs_at);
    for (const std::string& n : theirs_at) EXPECT_EQ(slurp(root + "/out/doc/" + n), theirs) << n;
    for (int i = 1; i <= files; ++i)
        EXPECT_EQ(slurp(root + "/in/" + doc(i)), source(i)) << doc(i);
}

// Into a fresh tree every copy made ahead finds its folder missing. Once the
// pass has made the folder, at the first file's turn, the later copies go
// back to the workers: the pass's copy of the second file waits (5 s at
// most) for a worker to copy too, and without the workers none would.
TEST(jobs_stress, copies_into_a_folder_the_pass_made_go_back_to_the_workers) {
    constexpr int files = 8;
    scratch_dir dir;
    const std::string& root = dir.path();
    std::filesystem::create_directories(root + "/in");
    spit(root + "/prog.CFG", "head_path = out\nother_path = ETC\nA:.DOC = doc\n");
    for (int i = 1; i <= files; ++i)
        spit(root + "/in/F" + std::to_string(i) + ".DOC", std::string(1 << 16, static_cast<char>('a' + i)));

    // Records which threads copy; the pass's second copy waits for another's.
    class copy_threads : public trace_services {
      public:
        copy_threads(dos_services& inner, std::string program)
            : trace_services(inner, std::move(program)) {}
        // A copy is created without a name where the host has unnamed
        // files, and by an exclusive create where it has none.
        dos_error create_new(std::string_view p, dos_handle& h) override {
            return note_create(p, trace_services::create_new(p, h));
        }
        dos_error create_unnamed(std::string_view p, dos_handle& h) override {
            return note_create(p, trace_services::create_unnamed(p, h));
        }
        dos_error note_create(std::string_view p, dos_error e) {
            std::lock_guard<std::mutex> hold(lock_);
            if (e == dos_error::none && std::this_thread::get_id() == pass_) pass_creates_.emplace_back(p);
            return e;
        }
        kernel_copy_result kernel_copy(dos_handle from, dos_handle to, std::int64_t most) override {
            std::unique_lock<std::mutex> hold(lock_);
            const bool pass = std::this_thread::get_id() == pass_;
            if (pass) {
                // Past the first file, whose copy the pass makes with the workers paused.
                if (pass_creates_.size() == 2 && !waited_) {
                    waited_ = true;
                    seen_.wait_for(hold, std::chrono::seconds(5), [this] { return worker_copies > 0; });
                }
            } else {
                ++worker_copies;
                seen_.notify_all();
            }
            hold.unlock();
            return trace_services::kernel_copy(from, to, most);
        }
        int worker_copies = 0;

      private:
        std::mutex lock_;
        std::condition_variable seen_;
        const std::thread::id pass_ = std::this_thread::get_id();
        std::vector<std::string> pass_creates_;
        bool waited_ = false;
    };

    char cwd[4096];
    ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(::chdir(root.c_str()), 0);
    int status = -1, worker_copies = 0;
    {
        posix_services host;
        std::string program = root + "/prog";
        copy_threads sys(host, program);
        std::vector<std::string> args = {program, "in/*.*", "--config=prog.CFG", "--jobs=4"};
        status = run_main_over(sys, args);
        worker_copies = sys.worker_copies;
    }
    ASSERT_EQ(::chdir(cwd), 0);
    EXPECT_EQ(status, 0);
    EXPECT_GT(worker_copies, 0) << "every copy into the new folder was the pass's own";
    for (int i = 1; i <= files; ++i) {
        const std::string name = "F" + std::to_string(i) + ".DOC";
        EXPECT_EQ(slurp(root + "/out/doc/" + name), slurp(root + "/in/" + name)) << name;
    }
}

}  // namespace
