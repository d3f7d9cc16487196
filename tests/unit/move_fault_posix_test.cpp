// --move under faults and crashes. One file is moved on one file system (a
// rename) and from a tmpfs folder onto the disk (a copy, synced, then the
// source removed), into existing and missing directories and over an
// existing destination. Every counted call of the journey fails once, with
// each failure it can report; and the run is also ended at each of those
// calls, before it is made, as a crash ends it. Whatever happens, the source
// or a whole copy exists; a source that is gone has a whole copy with its
// time stamp; the source is removed only after its copy was synced.
//
// Three journeys meet what a check of numbers alone misses: the destination
// folder is the source folder seen through a FUSE bind view (bindfs), or the
// source folder is the destination's seen so; another program renames a
// file over the destination between the copy and the source's removal; and
// one renames a new version onto the source's name once it was checked.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/posix_services.h"
#include "support/fault_services.h"
#include "support/in_process_run.h"
#include "support/sandbox.h"
#include "support/trace_services.h"
#include "text/texts.h"

namespace {

struct journey {
    const char* tag;
    bool across;         ///< the source folder is on /dev/shm, the destination on the disk
    bool dir_exists;     ///< out/doc exists before the run
    const char* option;  ///< nullptr, or the /S answer
    bool dst_exists;     ///< out/doc/A.DOC exists before the run (older)
    bool renamed;        ///< the file moves by a rename when nothing fails
    /// 1: out/doc is a bind view of the source folder (the destination is
    /// the source); 2: the source folder is a bind view of out/doc.
    int views = 0;
    /// Another program renames a file over the destination just before the
    /// move looks at it again, before the source's removal.
    bool replaced = false;
    /// Another program renames a new version onto the source's name once
    /// the move has checked it, right before it takes the name away.
    bool new_version = false;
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
    {"two_views", false, false, "/SO", false, false, 1},
    {"two_views_source_seen", false, true, "/SO", false, false, 2},
    {"replaced_destination", true, true, nullptr, false, false, 0, true},
    {"new_version_of_the_source", true, true, nullptr, false, false, 0, false, true},
};

const char* const bindfs = "/usr/bin/bindfs";

/// Whether bind views can be made here (bindfs and /dev/fuse).
bool views_possible() {
    return ::access(bindfs, X_OK) == 0 && ::access("/dev/fuse", R_OK | W_OK) == 0;
}

std::string source_bytes() {
    // Three blocks of the copy buffers, the last one short.
    std::string s;
    for (int i = 0; i < 70001; ++i) s += static_cast<char>('a' + (i * 7 + i / 251) % 26);
    return s;
}
const std::string old_bytes = "the destination that was there before\n";
const std::string other_bytes = "another program's file, renamed over the destination\n";
const std::string new_version_bytes = "a new version, renamed onto the source's name\n";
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
        if (j.views == 1) {
            in = root + "/in";
            std::filesystem::create_directories(in);
            std::filesystem::create_directories(root + "/out/doc");
            mount(in, root + "/out/doc");
        } else if (j.views == 2) {
            in = root + "/view";
            std::filesystem::create_directories(in);
            std::filesystem::create_directories(root + "/out/doc");
            mount(root + "/out/doc", in);
        } else if (j.across) {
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
    ~case_folder() {
        if (!view.empty()) {
            std::string cmd = "umount '" + view + "' 2>/dev/null || fusermount -u '" + view + "'";
            if (std::system(cmd.c_str()) != 0)
                std::fprintf(stderr, "cannot unmount %s\n", view.c_str());
        }
        remove_tree(root);
    }

    /// A bind view of `of` at `at`; `mounted` says whether it is there.
    void mount(const std::string& of, const std::string& at) {
        // The daemon that serves the view holds none of the test's streams,
        // which the test runner waits on.
        std::string cmd =
            std::string(bindfs) + " '" + of + "' '" + at + "' </dev/null >/dev/null 2>&1";
        mounted = std::system(cmd.c_str()) == 0 && !same_file_system(of, at);
        if (mounted) view = at;
    }

    std::string src() const { return in + "/A.DOC"; }
    std::string dst() const { return root + "/" + dest_path; }

    std::string root, in;
    std::unique_ptr<scratch_dir> shm;
    std::string view;     ///< the bind view to unmount
    bool mounted = true;  ///< false when a view was wanted and none could be made
};

struct case_run {
    int status = -1;
    std::string err;
    std::vector<traced_call> trace;
    int total = 0;
    bool restore_failed = false;  ///< the fault was a refused restore of a name
};

/// One fault: the nth call of a kind fails with an error class.
struct fault {
    svc_call kind;
    int nth;
    dos_error error_class;
};

/// Runs the program over the folder; with `crash_at`, in a child process
/// that the nth counted call ends (only the status is known then).
/// With `jobs` ("--jobs=4"), a worker copies ahead what goes to another volume.
case_run run_once(const journey& j, const case_folder& folder, const fault* f, int crash_at = 0,
                  const char* jobs = nullptr) {
    std::string program = folder.root + "/bin/prog";
    std::vector<std::string> args = {program, folder.in + "/*.*", "--move"};
    if (j.option) args.emplace_back(j.option);
    if (jobs) args.emplace_back(jobs);
    auto run = [&](case_run& r) {
        posix_services host;
        trace_services trace(host, program);
        fault_services sys(trace);
        if (f) sys.fail(f->kind, f->nth, f->error_class);
        if (crash_at) sys.crash_at(crash_at);
        bool replaced = false;
        if (j.replaced) {
            // Once the copy is on the disk (its folder synced), before the
            // move looks at either name again, another program puts its own
            // file under the destination's name.
            sys.before_identify_path = [&](std::string_view) {
                bool synced = std::any_of(
                    trace.calls.begin(), trace.calls.end(),
                    [](const traced_call& c) { return c.kind == svc_call::sync_folder; });
                if (replaced || !synced) return;
                replaced = true;
                spit(folder.root + "/other", other_bytes);
                std::filesystem::rename(folder.root + "/other", folder.dst());
            };
        }
        if (j.new_version) {
            // The marker says that the new version came, also to a parent
            // whose child the crash ended.
            sys.before_rename_aside = [&](std::string_view) {
                if (std::filesystem::exists(folder.root + "/came")) return;
                spit(folder.root + "/came", "");
                spit(folder.in + "/download.part", new_version_bytes);
                std::filesystem::rename(folder.in + "/download.part", folder.src());
            };
        }
        r.status = run_main_over(sys, args);
        r.err = sys.err;
        r.trace = trace.calls;
        r.total = sys.total_calls();
    };

    case_run r;
    r.restore_failed = f != nullptr && f->kind == svc_call::restore_aside;
    if (crash_at) {
        pid_t pid = ::fork();
        if (pid == 0) {
            if (::chdir(folder.root.c_str()) != 0) ::_exit(126);
            case_run child;
            run(child);
            ::_exit(child.status);
        }
        if (pid < 0) return r;
        const int ws = await_child(pid, "the journey that crashes", 120);
        if (WIFEXITED(ws)) r.status = WEXITSTATUS(ws);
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
    for (text_id id :
         {text_id::move_kept, text_id::move_kept_read_only, text_id::move_kept_unsynced,
          text_id::move_kept_replaced, text_id::move_kept_changed, text_id::move_kept_one_file})
        if (err == kept_line(id)) return true;
    return false;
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
    const bool came = j.new_version && std::filesystem::exists(folder.root + "/came");
    if (came) {
        // The new version stays, under the source's name once nothing ended
        // the run; a crash may leave it under the private name it was given.
        bool kept = slurp(folder.src()) == new_version_bytes;
        for (const auto& e : std::filesystem::directory_iterator(folder.in))
            kept = kept || slurp(e.path().string()) == new_version_bytes;
        if (!kept) lost.push_back("the new version of the source is gone");
        // A host that refuses the name back leaves it under the private one.
        if (!crashed && !r.restore_failed && slurp(folder.src()) != new_version_bytes)
            lost.push_back("the new version is not under the source's name");
        if (!dst_whole) lost.push_back("the new version came, and the copy is not whole");
        src_there = src_whole = false;
    }
    if (src_there && !src_whole) lost.push_back("the source changed");
    if (!src_there && !dst_whole && !came)
        lost.push_back("the source is gone without a whole copy");
    if (!src_there && dst_whole && stamp_kept && mtime_ns(folder.dst()) != source_time)
        lost.push_back("the source is gone and its copy lacks its time");
    if (j.dst_exists && dst_there && !dst_whole && dst != old_bytes)
        lost.push_back("the existing destination is neither old nor new");
    if (j.dst_exists && !dst_there) lost.push_back("the existing destination is gone");
    // Another program's file under the destination's name is its own.
    if (!j.dst_exists && dst_there && !dst_whole && !crashed && !(j.replaced && dst == other_bytes))
        lost.push_back("a half copy remains");
    if (!crashed) {
        // A moved file reports nothing; a reported failure moves nothing.
        if (!src_there && !came && !r.err.empty()) lost.push_back("moved, yet reported: " + r.err);
        if (!r.err.empty() && !is_kept_line(r.err) && !src_whole && !came)
            lost.push_back("a failure was reported and the source is not whole");
        // The removal is reached only with a whole, synced copy.
        auto at = [&](svc_call k, const std::string& target) {
            for (std::size_t i = 0; i < r.trace.size(); ++i)
                if (r.trace[i].kind == k && r.trace[i].target == target) return static_cast<int>(i);
            return -1;
        };
        // The source leaves its name (for a private one) only once its copy
        // is whole and synced.
        int removed = at(svc_call::rename_aside, folder.src());
        if (removed >= 0 && !dst_whole)
            lost.push_back("the source was removed without a whole copy");
        // The copy by its own handle (the destination, or the temporary
        // renamed over it), then the folder that holds its new entry.
        int synced = -1;
        for (std::size_t i = 0; i < r.trace.size() && synced < 0; ++i)
            if (r.trace[i].kind == svc_call::sync_handle &&
                (r.trace[i].target == dest_path ||
                 r.trace[i].target.find(".hakowake-") != std::string::npos))
                synced = static_cast<int>(i);
        int entry_synced = at(svc_call::sync_folder, "out/doc");
        if (removed >= 0 && (synced < 0 || synced > removed))
            lost.push_back("the source was removed before its copy was synced");
        if (removed >= 0 && (entry_synced < 0 || entry_synced > removed))
            lost.push_back("the source was removed before the copy's folder was synced");
        if (removed >= 0 && !j.dir_exists) {
            // New folders are on the disk too, up to the one that was there.
            int made = at(svc_call::sync_folder, "out"), top = at(svc_call::sync_folder, "");
            if (made < 0 || made > removed || top < 0 || top > removed)
                lost.push_back("the source was removed before the new folders were synced");
        }
    }
    return lost;
}

/// The classes a failing call of `kind` can report, or one plain failure.
std::vector<fault> faults_for(svc_call kind, int nth) {
    bool classed = kind == svc_call::create_new || kind == svc_call::create_truncate ||
                   kind == svc_call::open_append || kind == svc_call::open_read ||
                   kind == svc_call::open_write_existing || kind == svc_call::create_temp ||
                   kind == svc_call::create_unnamed || kind == svc_call::create_replacement ||
                   kind == svc_call::name_new || kind == svc_call::rename_new || kind == svc_call::remove_file ||
                   kind == svc_call::rename_aside || kind == svc_call::restore_aside;
    if (!classed) return {{kind, nth, dos_error::other}};
    std::vector<fault> out;
    for (dos_error e : {dos_error::file_exists, dos_error::access_denied, dos_error::path_not_found,
                        dos_error::too_many_open, dos_error::other})
        out.push_back({kind, nth, e});
    return out;
}

/// What the run must say when one of the move's own calls fails.
void expect_move_ending(const journey& j, const fault& f, const case_folder& folder,
                        const case_run& r, const std::string& what) {
    // Where the source must stay, the losses say all.
    if (j.views || j.replaced || j.new_version) return;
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
        case svc_call::sync_handle:
            EXPECT_EQ(r.err, kept_line(text_id::move_kept_unsynced)) << what;
            EXPECT_TRUE(src_there) << what;
            break;
        case svc_call::sync_folder:
            // A rename into new folders that cannot be synced becomes a copy,
            // whose own sync may then go through.
            if (src_there) {
                EXPECT_EQ(r.err, kept_line(text_id::move_kept_unsynced)) << what;
            }
            break;
        case svc_call::rename_aside:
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

/// What crashing and failing a journey at each of its calls found.
struct sweep {
    int crashes = 0, faults = 0, lost = 0;
};

/// The journey run again for each counted call of `base` (its run with
/// `jobs`), ended before that call as kill -9 would end it; then for each
/// call of the trace, failed in each way a call of its kind can fail. No
/// run may lose a file. `also(f, folder, r, what)` checks a failed call's
/// run further.
template <class Also>
sweep crash_and_fail_at_every_call(const journey& j, const case_run& base, const char* jobs,
                                   Also also) {
    std::string tag = j.tag;
    if (jobs) tag.append(", ").append(jobs);
    sweep s;
    for (int k = 1; k <= base.total; ++k) {
        case_folder folder(j);
        case_run r = run_once(j, folder, nullptr, k, jobs);
        ++s.crashes;
        EXPECT_EQ(r.status, fault_services::crash_status) << tag << ": crash at call " << k;
        for (const std::string& l : losses(j, folder, r, true, true)) {
            ++s.lost;
            ADD_FAILURE() << tag << ": crash at call " << k << ": " << l;
        }
    }
    std::map<svc_call, int> nth;
    for (const traced_call& call : base.trace) {
        int n = ++nth[call.kind];
        for (const fault& f : faults_for(call.kind, n)) {
            case_folder folder(j);
            case_run r = run_once(j, folder, &f, 0, jobs);
            ++s.faults;
            char what[512];
            std::snprintf(what, sizeof what, "%s: call %d of its kind %d (%s) fails with class %d",
                          tag.c_str(), n, static_cast<int>(f.kind), call.target.c_str(),
                          static_cast<int>(f.error_class));
            EXPECT_TRUE(r.status == 0 || r.status == 1) << what << ": status " << r.status;
            also(f, folder, r, what);
            bool stamp_kept = f.kind != svc_call::get_stamp && f.kind != svc_call::set_stamp;
            for (const std::string& l : losses(j, folder, r, false, stamp_kept)) {
                ++s.lost;
                ADD_FAILURE() << what << ": " << l;
            }
        }
    }
    return s;
}

class move_faults : public ::testing::TestWithParam<journey> {};

TEST_P(move_faults, nothing_is_lost_at_any_call) {
    const journey& j = GetParam();
    if (j.across && !on_other_file_system()) GTEST_SKIP() << "/dev/shm is not another file system";
    if (j.views && !views_possible())
        GTEST_SKIP() << "needs bindfs and /dev/fuse to make a second view of a folder";

    case_folder clean(j);
    if (!clean.mounted) GTEST_SKIP() << "bindfs cannot mount a view here (no FUSE?)";
    case_run base = run_once(j, clean, nullptr);
    ASSERT_EQ(base.status, 0) << base.err;
    if (j.views) {
        // One file under two names is never copied onto itself, nor removed.
        EXPECT_EQ(base.err, kept_line(text_id::outcome_not_copied));
        EXPECT_EQ(slurp(clean.src()), source_bytes());
    } else if (j.new_version) {
        // The new version is no file that was read: it stays, reported.
        EXPECT_EQ(base.err, kept_line(text_id::move_kept_changed));
        EXPECT_EQ(slurp(clean.src()), new_version_bytes);
        EXPECT_EQ(slurp(clean.dst()), source_bytes());
        auto entries = std::distance(std::filesystem::directory_iterator(clean.in),
                                     std::filesystem::directory_iterator());
        EXPECT_EQ(entries, 1) << "nothing is left under a private name";
    } else if (j.replaced) {
        EXPECT_EQ(base.err, kept_line(text_id::move_kept_replaced));
        EXPECT_EQ(slurp(clean.src()), source_bytes());
        EXPECT_EQ(slurp(clean.dst()), other_bytes);
    } else {
        ASSERT_EQ(base.err, "");
        ASSERT_FALSE(std::filesystem::exists(clean.src()));
    }
    ASSERT_TRUE(losses(j, clean, base, false, true).empty());
    bool copied = std::any_of(base.trace.begin(), base.trace.end(), [&](const traced_call& c) {
        return (c.kind == svc_call::write || c.kind == svc_call::kernel_copy) &&
               c.target != "HAKOWAKE.ERR";
    });
    if (!j.views) {
        EXPECT_EQ(copied, !j.renamed) << "a rename writes nothing; a copy writes the file";
    }

    sweep found = crash_and_fail_at_every_call(
        j, base, nullptr,
        [&](const fault& f, const case_folder& folder, const case_run& r, const char* what) {
            expect_move_ending(j, f, folder, r, what);
        });
    std::printf("move, %s: %d crash points, %d faults, %d losses\n", j.tag, found.crashes,
                found.faults, found.lost);
}

// Onto another volume, a worker makes the move's copy ahead and the pass
// removes the source: the calls are others (no rename is tried), so each
// of them is failed and crashed at again, and nothing may be lost.
class move_faults_ahead : public ::testing::TestWithParam<journey> {};

TEST_P(move_faults_ahead, nothing_is_lost_when_a_worker_copies_ahead) {
    const journey& j = GetParam();
    if (j.across && !on_other_file_system()) GTEST_SKIP() << "/dev/shm is not another file system";
    if (j.views && !views_possible())
        GTEST_SKIP() << "needs bindfs and /dev/fuse to make a second view of a folder";
    const char* jobs = "--jobs=4";
    case_folder clean(j);
    if (!clean.mounted) GTEST_SKIP() << "bindfs cannot mount a view here (no FUSE?)";
    case_run base = run_once(j, clean, nullptr, 0, jobs);
    ASSERT_EQ(base.status, 0) << base.err;
    case_folder serial_folder(j);
    EXPECT_EQ(base.err, run_once(j, serial_folder, nullptr).err);
    // One file under two names is never copied onto itself, nor removed.
    EXPECT_EQ(std::filesystem::exists(clean.src()), j.replaced || j.new_version || j.views != 0);
    if (j.views) {
        EXPECT_EQ(slurp(clean.src()), source_bytes());
    }
    EXPECT_TRUE(std::none_of(base.trace.begin(), base.trace.end(),
                             [](const traced_call& c) { return c.kind == svc_call::rename_new; }))
        << "the copy made ahead takes the place of a rename that cannot be made";
    ASSERT_TRUE(losses(j, clean, base, false, true).empty());

    sweep found = crash_and_fail_at_every_call(
        j, base, jobs, [](const fault&, const case_folder&, const case_run&, const char*) {});
    EXPECT_EQ(found.lost, 0);
}

std::string tag_of(const ::testing::TestParamInfo<journey>& info) {
    return info.param.tag;
}

INSTANTIATE_TEST_SUITE_P(journeys, move_faults, ::testing::ValuesIn(journeys), tag_of);

// Within one volume a move is the pass's own rename, which no worker makes.
// A second view of a folder (bindfs) is another volume by its number, so a
// worker copies ahead into it too.
std::vector<journey> across_volumes() {
    std::vector<journey> v;
    for (const journey& j : journeys)
        if (j.across || j.views) v.push_back(j);
    return v;
}

INSTANTIATE_TEST_SUITE_P(journeys, move_faults_ahead, ::testing::ValuesIn(across_volumes()),
                         tag_of);

}  // namespace
