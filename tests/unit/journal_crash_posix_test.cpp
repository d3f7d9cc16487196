// A run under --journal ended at each of its calls, before the call is made,
// as a crash ends it; then --undo. The run plans its window of transfers in
// the journal before the first begins, with workers copying ahead or not. Whatever the moment, every file's bytes
// and time are back at its source path, a destination that was there holds
// its old bytes again, and no copy of the run is left but an empty file made
// in the instant before its record.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "platform/posix_services.h"
#include "support/fault_services.h"
#include "support/in_process_run.h"
#include "support/sandbox.h"
#include "support/trace_services.h"

namespace {

struct journey {
    const char* tag;
    bool across;       ///< the source folder is on /dev/shm
    bool move;         ///< --move
    bool dir_exists;   ///< out/doc exists before the run
    bool dst_exists;   ///< out/doc holds both names before the run (older); /SO
    bool workers;      ///< --jobs=2: workers copy ahead under the window's plans
    /// The first file goes into a folder not made yet (out/txt), the second into
    /// out/doc: a worker's copy of the second, made meanwhile, goes while the
    /// pass makes out/txt, and is planned and made again.
    bool txt_first = false;
};

void PrintTo(const journey& j, std::ostream* os) {
    *os << j.tag;
}

const journey journeys[] = {
    {"copy_into_new_dirs", false, false, false, false, false},
    {"overwrite", false, false, true, true, false},
    {"move_by_rename", false, true, false, false, false},
    {"move_across", true, true, true, false, false},
    {"move_over", false, true, true, true, false},
    {"move_over_across", true, true, true, true, false},
    {"copy_by_workers", false, false, true, false, true},
    {"move_across_by_workers", true, true, true, false, true},
};


std::string source_bytes(int i) {
    std::string s;
    for (int k = 0; k < 70001 + i; ++k) s += static_cast<char>('a' + (k * 7 + i + k / 251) % 26);
    return s;
}
std::string old_bytes(int i) {
    return "the destination that was there before, " + std::to_string(i) + "\n";
}

constexpr std::int64_t second = 1000000000;
constexpr std::int64_t source_time = 1577880000 * second + 123456789;
constexpr std::int64_t old_time = source_time - 86400 * second;

class case_folder {
  public:
    explicit case_folder(const journey& j) {
        char t[] = "/tmp/journal-crash-XXXXXX";
        root = ::mkdtemp(t);
        std::filesystem::create_directories(root + "/bin");
        spit(root + "/bin/prog.CFG", j.txt_first ? "O=out/etc\r\nA:.DOC=out/doc\r\nA:.TXT=out/txt\r\n"
                                                 : "O=out/etc\r\nA:.DOC=out/doc\r\n");
        names = {j.txt_first ? "A.TXT" : "A.DOC", "B.DOC"};
        if (j.across) {
            shm = std::make_unique<scratch_dir>("/dev/shm");
            in = shm->path();
        } else {
            in = root + "/in";
            std::filesystem::create_directories(in);
        }
        for (int i = 0; i < 2; ++i) {
            spit(src(i), source_bytes(i));
            set_mtime_ns(src(i), source_time);
        }
        if (j.dir_exists) std::filesystem::create_directories(root + "/out/doc");
        for (int i = 0; i < 2 && j.dst_exists; ++i) {
            spit(dst(i), old_bytes(i));
            set_mtime_ns(dst(i), old_time);
        }
    }
    ~case_folder() { remove_tree(root); }
    case_folder(const case_folder&) = delete;
    case_folder& operator=(const case_folder&) = delete;

    std::string src(int i) const { return in + "/" + names[i]; }
    std::string dst(int i) const {
        return root + (names[i].ends_with(".TXT") ? "/out/txt/" : "/out/doc/") + names[i];
    }

    std::string root, in;
    std::vector<std::string> names;  ///< the two files, in the run's order
    std::unique_ptr<scratch_dir> shm;
};

struct case_run {
    int status = -1;
    std::string out, err;
    int total = 0;
    std::vector<traced_call> trace;
};

/// One failing call: the nth of its kind.
struct fault {
    svc_call kind;
    int nth;
};

/// Runs the program in the folder with `args`; with `crash_at`, in a child
/// that the nth counted call ends.
case_run run_in(const case_folder& folder, std::vector<std::string> args, int crash_at = 0,
               const fault* f = nullptr) {
    args.insert(args.begin(), folder.root + "/bin/prog");
    auto run = [&](case_run& r) {
        posix_services host;
        trace_services trace(host, args[0]);  // answers the program's own path
        fault_services sys(trace);
        if (crash_at) sys.crash_at(crash_at);
        if (f) sys.fail(f->kind, f->nth);
        r.status = run_main_over(sys, args);
        r.trace = trace.calls;
        r.out = sys.out;
        r.err = sys.err;
        r.total = sys.total_calls();
    };
    case_run r;
    if (crash_at) {
        pid_t pid = ::fork();
        if (pid == 0) {
            if (::chdir(folder.root.c_str()) != 0) ::_exit(126);
            case_run child;
            run(child);
            ::_exit(child.status);
        }
        if (pid < 0) return r;
        const int ws = await_child(pid, "the run that crashes", 120);
        if (WIFEXITED(ws)) r.status = WEXITSTATUS(ws);
        return r;
    }
    char cwd[4096];
    if (::getcwd(cwd, sizeof cwd) == nullptr || ::chdir(folder.root.c_str()) != 0) return r;
    run(r);
    if (::chdir(cwd) != 0) r.status = -1;
    return r;
}

std::vector<std::string> run_args(const journey& j, const case_folder& folder) {
    std::vector<std::string> args = {folder.in + "/*.*", "--journal=run.journal", "--lang=en"};
    if (j.move) args.emplace_back("--move");
    if (j.dst_exists) args.emplace_back("/SO");
    if (j.workers) args.emplace_back("--jobs=2");
    return args;
}

/// What is not as it was before the run; empty when all is.
std::vector<std::string> not_back(const journey& j, const case_folder& folder) {
    std::vector<std::string> wrong;
    for (int i = 0; i < 2; ++i) {
        const std::string n = folder.names[i];
        if (slurp(folder.src(i)) != source_bytes(i)) wrong.push_back(n + ": the source's bytes");
        if (mtime_ns(folder.src(i)) != source_time) wrong.push_back(n + ": the source's time");
        bool there = std::filesystem::exists(folder.dst(i));
        if (j.dst_exists) {
            if (slurp(folder.dst(i)) != old_bytes(i)) wrong.push_back(n + ": the old destination");
            if (mtime_ns(folder.dst(i)) != old_time) wrong.push_back(n + ": the old time");
        } else if (there && std::filesystem::file_size(folder.dst(i)) != 0) {
            wrong.push_back(n + ": a copy is left");
        }
    }
    return wrong;
}

class journal_crash : public ::testing::TestWithParam<journey> {};

TEST_P(journal_crash, every_file_is_back_at_its_source_after_a_crash_anywhere) {
    const journey& j = GetParam();
    int total = 0;
    {
        case_folder folder(j);
        if (j.across && same_file_system(folder.in, folder.root))
            GTEST_SKIP() << "/dev/shm is on the disk";
        case_run whole = run_in(folder, run_args(j, folder));
        ASSERT_EQ(whole.status, 0) << whole.err;
        total = whole.total;
        ASSERT_GT(total, 10);
        ASSERT_FALSE(not_back(j, folder).empty()) << "the run changed nothing";
    }
    for (int n = 1; n <= total; ++n) {
        case_folder folder(j);
        case_run crashed = run_in(folder, run_args(j, folder), n);
        ASSERT_EQ(crashed.status, fault_services::crash_status) << "call " << n;
        bool journal = std::filesystem::exists(folder.root + "/run.journal");
        case_run undo = run_in(folder, {"--undo=run.journal", "--lang=en", "--summary"});
        EXPECT_EQ(undo.status, journal ? 0 : 1) << "call " << n << "\n" << undo.out << undo.err;
        // Every moment of the run can be judged: nothing is kept or failed.
        EXPECT_EQ(journal ? undo.err : "", "") << "call " << n << "\n" << undo.out;
        for (const std::string& w : not_back(j, folder))
            ADD_FAILURE() << "crash at call " << n << " of " << total << ": " << w << "\n"
                          << undo.out << undo.err;
    }
}

// Workers into a folder not made yet and one that is: whether the second
// file's copy is made, dropped and planned again before the first file's
// folder is made depends on the workers' pace, and so does the number of
// calls. A crash at any of them, or a run that ended before it, leaves what
// the undo takes back whole.
TEST(journal_crash_workers, every_file_is_back_after_a_crash_while_a_dropped_copy_is_planned_again) {
    journey j = {"copy_by_workers_into_a_new_folder_first", false, false, true, false, true};
    j.txt_first = true;
    int total = 0;
    {
        case_folder folder(j);
        case_run whole = run_in(folder, run_args(j, folder));
        ASSERT_EQ(whole.status, 0) << whole.err;
        total = whole.total;
        ASSERT_GT(total, 10);
    }
    int crashes = 0;
    for (int n = 1; n <= total; ++n) {
        case_folder folder(j);
        case_run crashed = run_in(folder, run_args(j, folder), n);
        ASSERT_TRUE(crashed.status == fault_services::crash_status || crashed.status == 0)
            << "call " << n << ": " << crashed.status << "\n" << crashed.err;
        crashes += crashed.status == fault_services::crash_status;
        const bool journal = std::filesystem::exists(folder.root + "/run.journal");
        case_run undo = run_in(folder, {"--undo=run.journal", "--lang=en", "--summary"});
        EXPECT_EQ(undo.status, journal ? 0 : 1) << "call " << n << "\n" << undo.out << undo.err;
        EXPECT_EQ(journal ? undo.err : "", "") << "call " << n << "\n" << undo.out;
        for (const std::string& w : not_back(j, folder))
            ADD_FAILURE() << "crash at call " << n << " of " << total << ": " << w << "\n"
                          << undo.out << undo.err;
    }
    EXPECT_GT(crashes, total / 2);
}

// An undo ended at each of its calls, as a crash ends it, is finished by the
// next undo: every file is back, and nothing is kept or failed. Only a half
// copy back left under its final name (a copy written under its name from
// its first byte) is no file of the journal's: the next undo keeps both,
// and the moved file stays whole.
TEST_P(journal_crash, an_undo_ended_anywhere_is_finished_by_the_next) {
    const journey& j = GetParam();
    const std::vector<std::string> undo_args = {"--undo=run.journal", "--lang=en", "--summary"};
    int total = 0;
    {
        case_folder folder(j);
        if (j.across && same_file_system(folder.in, folder.root))
            GTEST_SKIP() << "/dev/shm is on the disk";
        ASSERT_EQ(run_in(folder, run_args(j, folder)).status, 0);
        case_run undo = run_in(folder, undo_args);
        ASSERT_EQ(undo.status, 0) << undo.err;
        ASSERT_TRUE(not_back(j, folder).empty());
        total = undo.total;
    }
    int half_left = 0;
    for (int n = 1; n <= total; ++n) {
        case_folder folder(j);
        ASSERT_EQ(run_in(folder, run_args(j, folder)).status, 0);
        case_run crashed = run_in(folder, undo_args, n);
        ASSERT_EQ(crashed.status, fault_services::crash_status) << "call " << n;
        // A source path that holds part of its file, or a destination that
        // holds part of the file it had: the copy back that the crash cut
        // short (of the moved file, or of a backup).
        std::vector<int> half;
        for (int i = 0; i < 2; ++i) {
            const std::string s = folder.src(i), d = folder.dst(i);
            bool src_half = std::filesystem::exists(s) &&
                            (slurp(s) != source_bytes(i) || mtime_ns(s) != source_time);
            bool old_whole = slurp(d) == old_bytes(i) && mtime_ns(d) == old_time;
            bool dst_half = j.dst_exists && std::filesystem::exists(d) && !old_whole &&
                            slurp(d) != source_bytes(i);
            if (src_half || dst_half) half.push_back(i);
        }
        case_run undo = run_in(folder, undo_args);
        // Under --summary a file kept ends the undo with status 2.
        EXPECT_EQ(undo.status, half.empty() ? 0 : 2) << "call " << n << "\n"
                                                     << undo.out << undo.err;
        if (!half.empty()) {
            ++half_left;
            // Whichever the half copy is, the file it is taken from stays whole.
            for (int i : half) {
                bool moved_whole = slurp(folder.dst(i)) == source_bytes(i) &&
                                   mtime_ns(folder.dst(i)) == source_time;
                bool back_whole = slurp(folder.src(i)) == source_bytes(i) &&
                                  mtime_ns(folder.src(i)) == source_time &&
                                  std::filesystem::exists(folder.root + "/run.journal.backup");
                EXPECT_TRUE(moved_whole || back_whole) << "call " << n << ": " << folder.names[i];
            }
            continue;
        }
        EXPECT_EQ(undo.err, "") << "call " << n << "\n" << undo.out;
        for (const std::string& w : not_back(j, folder))
            ADD_FAILURE() << "undo ended at call " << n << " of " << total << ": " << w << "\n"
                          << undo.out << undo.err;
    }
    std::printf("undo, %s: %d crash points, %d with a half copy back under its name\n", j.tag,
                total, half_left);
}

// A journal that takes no more (a full disk, a failing device): the record
// before a transfer that cannot be stored stops the transfer and the run;
// one after it changes nothing but what undo has to judge.
TEST_P(journal_crash, a_journal_write_that_fails_leaves_nothing_undo_cannot_take_back) {
    const journey& j = GetParam();
    std::vector<fault> faults;
    {
        case_folder folder(j);
        if (j.across && same_file_system(folder.in, folder.root))
            GTEST_SKIP() << "/dev/shm is on the disk";
        case_run whole = run_in(folder, run_args(j, folder));
        ASSERT_EQ(whole.status, 0) << whole.err;
        // The nth call of its kind, of every target, that reached the journal.
        int writes = 0, syncs = 0;
        for (const traced_call& c : whole.trace) {
            int n = c.kind == svc_call::write ? ++writes : c.kind == svc_call::sync_handle ? ++syncs : 0;
            if (n > 0 && c.target == "run.journal") faults.push_back({c.kind, n});
        }
        ASSERT_GT(faults.size(), 6u);
    }
    int refused = 0;
    for (const fault& f : faults) {
        case_folder folder(j);
        case_run failed = run_in(folder, run_args(j, folder), 0, &f);
        if (failed.err.find("The journal (run.journal) cannot be written") != std::string::npos) {
            EXPECT_EQ(failed.status, 1) << failed.out << failed.err;
            ++refused;
        }
        case_run undo = run_in(folder, {"--undo=run.journal", "--lang=en", "--summary"});
        // Under --summary a file kept where the run left it gives status 2.
        const bool kept = undo.out.find(" 0 kept,") == std::string::npos;
        EXPECT_EQ(undo.status, kept ? 2 : 0) << undo.out << undo.err;
        for (const std::string& w : not_back(j, folder))
            ADD_FAILURE() << (f.kind == svc_call::write ? "write " : "sync ") << f.nth << ": " << w
                          << "\n" << failed.err << undo.out << undo.err;
    }
    EXPECT_GT(refused, 0) << "no record that a transfer waits for failed";
}

INSTANTIATE_TEST_SUITE_P(journal, journal_crash, ::testing::ValuesIn(journeys),
                         [](const auto& p) { return std::string(p.param.tag); });

}  // namespace
