// --move under faults and crashes. One file is moved on one file system (a
// rename) and from a tmpfs folder onto the disk (a copy, synced, then the
// source removed), into existing and missing directories and over an
// existing destination. Every counted call of the journey fails once, with
// each failure it can report; and the run is also ended at each of those
// calls, before it is made, as a crash ends it. Whatever happens, the source
// or a whole copy exists; a source that is gone has a whole copy with its
// time stamp; the source is removed only after its copy was synced.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "platform/posix_services.h"
#include "run/run_main.h"
#include "support/fault_services.h"
#include "support/sandbox.h"
#include "support/trace_services.h"
#include "texts.h"

namespace {

struct journey {
    const char* tag;
    bool across;         ///< the source folder is on /dev/shm, the destination on the disk
    bool dir_exists;     ///< out/doc exists before the run
    const char* option;  ///< nullptr, or the /S answer
    bool dst_exists;     ///< out/doc/A.DOC exists before the run (older)
    bool renamed;        ///< the file moves by a rename when nothing fails
};

void PrintTo(const journey& j, std::ostream* os) {
    *os << j.tag;
}

const journey journeys[] = {
    {"rename", false, true, nullptr, false, true},
    {"rename_into_new_dirs", false, false, nullptr, false, true},
    {"across", true, true, nullptr, false, false},
    {"across_into_new_dirs", true, false, nullptr, false, false},
    {"overwrite", false, true, "/SO", true, false},
    {"overwrite_across", true, true, "/SO", true, false},
};

std::string source_bytes() {
    // Three blocks of the copy buffers, the last one short.
    std::string s;
    for (int i = 0; i < 70001; ++i) s += static_cast<char>('a' + (i * 7 + i / 251) % 26);
    return s;
}
const std::string old_bytes = "the destination that was there before\n";
/// The destination as the program names it (relative to the run's folder).
const std::string dest_path = "out/doc/A.DOC";

constexpr std::int64_t second = 1000000000;
constexpr std::int64_t source_time = 1577880000 * second + 123456789;

/// The run's folder (bin/prog.CFG, out/) on the disk, and the source folder:
/// in/ beside them, or a folder on /dev/shm.
class case_folder {
  public:
    explicit case_folder(const journey& j) {
        char t[] = "/tmp/hakowake-move-XXXXXX";
        root = ::mkdtemp(t);
        std::filesystem::create_directories(root + "/bin");
        spit(root + "/bin/prog.CFG", "O=out/etc\r\nA:.DOC=out/doc\r\n");
        if (j.across) {
            shm = std::make_unique<scratch_dir>("/dev/shm");
            in = shm->path();
        } else {
            in = root + "/in";
            std::filesystem::create_directories(in);
        }
        spit(in + "/A.DOC", source_bytes());
        set_mtime_ns(in + "/A.DOC", source_time);
        if (j.dir_exists) std::filesystem::create_directories(root + "/out/doc");
        if (j.dst_exists) {
            spit(dst(), old_bytes);
            set_mtime_ns(dst(), source_time - 86400 * second);
        }
    }
    ~case_folder() { remove_tree(root); }

    std::string src() const { return in + "/A.DOC"; }
    std::string dst() const { return root + "/" + dest_path; }

    std::string root, in;
    std::unique_ptr<scratch_dir> shm;
};

struct case_run {
    int status = -1;
    std::string err;
    std::vector<traced_call> trace;
    int total = 0;
};

/// One fault: the nth call of a kind fails with an error class.
struct fault {
    svc_call kind;
    int nth;
    dos_error error_class;
};

/// Runs the program over the folder; with `crash_at`, in a child process
/// that the nth counted call ends (only the status is known then).
case_run run_once(const journey& j, const case_folder& folder, const fault* f, int crash_at = 0) {
    std::string program = folder.root + "/bin/prog";
    std::vector<std::string> args = {program, folder.in + "/*.*", "--move"};
    if (j.option) args.emplace_back(j.option);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    auto run = [&](case_run& r) {
        posix_services host;
        trace_services trace(host, program);
        fault_services sys(trace);
        if (f) sys.fail(f->kind, f->nth, f->error_class);
        if (crash_at) sys.crash_at(crash_at);
        r.status = run_main(sys, static_cast<int>(args.size()), argv.data());
        r.err = sys.err;
        r.trace = trace.calls;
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
        int ws = 0;
        if (pid > 0 && ::waitpid(pid, &ws, 0) == pid && WIFEXITED(ws)) r.status = WEXITSTATUS(ws);
        return r;
    }
    char cwd[4096];
    if (::getcwd(cwd, sizeof cwd) == nullptr || ::chdir(folder.root.c_str()) != 0) return r;
    run(r);
    if (::chdir(cwd) != 0) r.status = -1;
    return r;
}

std::string kept_line(text_id id) {
    return crlf(std::string(catalog_text(id, text_lang::ja, text_encoding::cp932)) + "\n");
}

bool is_kept_line(const std::string& err) {
    return err == kept_line(text_id::move_kept) || err == kept_line(text_id::move_kept_read_only) ||
           err == kept_line(text_id::move_kept_unsynced);
}

/// What is wrong with the files after a run; empty when nothing is. After a
/// crash a half copy may remain where no destination was (nothing removes
/// it); after a fault it may not.
std::vector<std::string> losses(const journey& j, const case_folder& folder, const case_run& r,
                                bool crashed, bool stamp_kept) {
    std::vector<std::string> lost;
    const std::string whole = source_bytes();
    bool src_there = std::filesystem::exists(folder.src());
    bool src_whole = src_there && slurp(folder.src()) == whole;
    bool dst_there = std::filesystem::exists(folder.dst());
    std::string dst = slurp(folder.dst());
    bool dst_whole = dst_there && dst == whole;
    if (src_there && !src_whole) lost.push_back("the source changed");
    if (!src_there && !dst_whole) lost.push_back("the source is gone without a whole copy");
    if (!src_there && dst_whole && stamp_kept && mtime_ns(folder.dst()) != source_time)
        lost.push_back("the source is gone and its copy lacks its time");
    if (j.dst_exists && dst_there && !dst_whole && dst != old_bytes)
        lost.push_back("the existing destination is neither old nor new");
    if (j.dst_exists && !dst_there) lost.push_back("the existing destination is gone");
    if (!j.dst_exists && dst_there && !dst_whole && !crashed) lost.push_back("a half copy remains");
    if (!crashed) {
        // A moved file reports nothing; a reported failure moves nothing.
        if (!src_there && !r.err.empty()) lost.push_back("moved, yet reported: " + r.err);
        if (!r.err.empty() && !is_kept_line(r.err) && !src_whole)
            lost.push_back("a failure was reported and the source is not whole");
        // The removal is reached only with a whole, synced copy.
        auto at = [&](svc_call k, const std::string& target) {
            for (std::size_t i = 0; i < r.trace.size(); ++i)
                if (r.trace[i].kind == k && r.trace[i].target == target) return static_cast<int>(i);
            return -1;
        };
        int removed = at(svc_call::remove_file, folder.src());
        if (removed >= 0 && !dst_whole)
            lost.push_back("the source was removed without a whole copy");
        int synced = at(svc_call::sync_file, dest_path);
        if (removed >= 0 && (synced < 0 || synced > removed))
            lost.push_back("the source was removed before its copy was synced");
    }
    return lost;
}

/// The classes a failing call of `kind` can report, or one plain failure.
std::vector<fault> faults_for(svc_call kind, int nth) {
    bool classed = kind == svc_call::create_new || kind == svc_call::create_truncate ||
                   kind == svc_call::open_append || kind == svc_call::open_read ||
                   kind == svc_call::open_write_existing || kind == svc_call::create_temp ||
                   kind == svc_call::rename_new || kind == svc_call::remove_file;
    if (!classed) return {{kind, nth, dos_error::other}};
    std::vector<fault> out;
    for (dos_error e : {dos_error::file_exists, dos_error::access_denied, dos_error::path_not_found,
                        dos_error::too_many_open, dos_error::other})
        out.push_back({kind, nth, e});
    return out;
}

/// What the run must say when one of the move's own calls fails.
void expect_move_ending(const fault& f, const case_folder& folder, const case_run& r,
                        const std::string& what) {
    bool src_there = std::filesystem::exists(folder.src());
    switch (f.kind) {
        case svc_call::rename_new:
            // A refused rename is a copy, which goes through.
            EXPECT_EQ(r.status, 0) << what;
            EXPECT_EQ(r.err, "") << what;
            EXPECT_FALSE(src_there) << what;
            break;
        case svc_call::copy_metadata:
            // What the destination cannot hold is left out, as mv leaves it.
            EXPECT_EQ(r.status, 0) << what;
            EXPECT_EQ(r.err, "") << what;
            EXPECT_FALSE(src_there) << what;
            break;
        case svc_call::sync_file:
            EXPECT_EQ(r.err, kept_line(text_id::move_kept_unsynced)) << what;
            EXPECT_TRUE(src_there) << what;
            break;
        case svc_call::remove_file:
            if (f.error_class == dos_error::access_denied) {
                EXPECT_EQ(r.err, kept_line(text_id::move_kept_read_only)) << what;
            } else if (f.error_class == dos_error::path_not_found) {
                EXPECT_EQ(r.err, "") << what;  // the host says it is gone already
            } else {
                EXPECT_EQ(r.err, kept_line(text_id::move_kept)) << what;
            }
            EXPECT_TRUE(src_there) << what;
            break;
        default:
            return;
    }
    // A kept source is not marked: it keeps its write bits.
    if (src_there) {
        EXPECT_NE(mode_bits(folder.src()) & 0200, 0) << what;
    }
}

bool on_other_file_system() {
    scratch_dir shm("/dev/shm");
    return !same_file_system(shm.path(), "/tmp");
}

class move_faults : public ::testing::TestWithParam<journey> {};

TEST_P(move_faults, nothing_is_lost_at_any_call) {
    const journey& j = GetParam();
    if (j.across && !on_other_file_system()) GTEST_SKIP() << "/dev/shm is not another file system";

    case_folder clean(j);
    case_run base = run_once(j, clean, nullptr);
    ASSERT_EQ(base.status, 0) << base.err;
    ASSERT_EQ(base.err, "");
    ASSERT_FALSE(std::filesystem::exists(clean.src()));
    ASSERT_TRUE(losses(j, clean, base, false, true).empty());
    bool copied = std::any_of(base.trace.begin(), base.trace.end(), [&](const traced_call& c) {
        return (c.kind == svc_call::write || c.kind == svc_call::kernel_copy) &&
               c.target != "HAKOWAKE.ERR";
    });
    EXPECT_EQ(copied, !j.renamed) << "a rename writes nothing; a copy writes the file";

    int crash_cases = 0, fault_cases = 0, lost = 0;
    for (int k = 1; k <= base.total; ++k) {
        case_folder folder(j);
        case_run r = run_once(j, folder, nullptr, k);
        ++crash_cases;
        EXPECT_EQ(r.status, fault_services::crash_status) << j.tag << ": crash at call " << k;
        for (const std::string& l : losses(j, folder, r, true, true)) {
            ++lost;
            ADD_FAILURE() << j.tag << ": crash at call " << k << ": " << l;
        }
    }

    std::map<svc_call, int> nth;
    for (const traced_call& call : base.trace) {
        int n = ++nth[call.kind];
        for (const fault& f : faults_for(call.kind, n)) {
            case_folder folder(j);
            case_run r = run_once(j, folder, &f);
            ++fault_cases;
            char what[512];
            std::snprintf(what, sizeof what, "%s: call %d of its kind %d (%s) fails with class %d",
                          j.tag, n, static_cast<int>(f.kind), call.target.c_str(),
                          static_cast<int>(f.error_class));
            EXPECT_TRUE(r.status == 0 || r.status == 1) << what << ": status " << r.status;
            expect_move_ending(f, folder, r, what);
            bool stamp_kept = f.kind != svc_call::get_stamp && f.kind != svc_call::set_stamp;
            for (const std::string& l : losses(j, folder, r, false, stamp_kept)) {
                ++lost;
                ADD_FAILURE() << what << ": " << l;
            }
        }
    }
    std::printf("move, %s: %d crash points, %d faults, %d losses\n", j.tag, crash_cases,
                fault_cases, lost);
}

std::string tag_of(const ::testing::TestParamInfo<journey>& info) {
    return info.param.tag;
}

INSTANTIATE_TEST_SUITE_P(journeys, move_faults, ::testing::ValuesIn(journeys), tag_of);

}  // namespace
