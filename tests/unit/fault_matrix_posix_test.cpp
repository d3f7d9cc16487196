// The fault matrix: every call that one file's journey makes through the
// services (search, create, open, read, write, kernel copy, stamp, close,
// rename, delete, attributes) is made to fail once, with each failure that
// call can report. Each journey runs twice: with the bytes copied in the
// kernel (30000 bytes a call, so that there are later calls) and with the
// kernel copy refused, so that they go through the cycles. A sparse source
// adds the calls that keep its holes (the seeks past blocks of zeros, the
// destination's length asked and set).
// Each case runs again with four workers that copy ahead (--jobs=4), which
// must make the same calls, end the same way and leave the same files.
// Each case checks that the run ends as the outcome of that failure says,
// and that nothing is lost: the source keeps its bytes, an existing
// destination stays as it was or is replaced whole, and no half copy or
// temporary file remains.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include "platform/posix_services.h"
#include "report/report.h"
#include "support/fault_services.h"
#include "support/in_process_run.h"
#include "support/sandbox.h"
#include "support/trace_services.h"
#include "text/texts.h"

namespace {

/// One file's journey: the sorted file is in/A.DOC, its destination
/// out/doc/A.DOC.
struct scenario {
    const char* tag;  ///< the test's name
    const char* name;
    const char* option;     ///< nullptr, or the /S answer
    bool dir_exists;        ///< out/doc exists before the run
    bool dst_exists;        ///< out/doc/A.DOC exists before the run
    bool dst_newer;         ///< the existing destination is newer than the source
    outcome result;         ///< the outcome of the file when nothing fails
    bool in_place = false;  ///< the folder refuses the temporary: the overwrite goes in place
    bool sparse = false;    ///< the source has holes, and ends in one
};

const scenario scenarios[] = {
    {"new_copy", "new copy", nullptr, true, false, false, outcome_code::transferred},
    {"new_dirs", "new copy into missing directories", nullptr, false, false, false,
     outcome_code::transferred},
    {"overwrite", "overwrite (/SO)", "/SO", true, true, false, outcome_code::transferred},
    {"newer_kept", "newer destination kept (/SN)", "/SN", true, true, true,
     outcome_code::not_copied},
    {"in_place", "overwrite in place (/SO, the temporary refused)", "/SO", true, true, false,
     outcome_code::transferred, true},
    {"sparse_new_copy", "new copy of a sparse file", nullptr, true, false, false,
     outcome_code::transferred, false, true},
    {"sparse_overwrite", "overwrite (/SO) by a sparse file", "/SO", true, true, false,
     outcome_code::transferred, false, true},
};

/// A journey as the matrix runs it: the bytes copied in the kernel, or the
/// kernel copy refused so that they go through the cycles.
struct journey {
    const scenario* sc;
    bool cycles;
};

void PrintTo(const journey& j, std::ostream* os) {
    *os << j.sc->name << (j.cycles ? ", cycles" : ", kernel copy");
}

std::vector<journey> journeys() {
    std::vector<journey> out;
    for (const scenario& sc : scenarios)
        for (bool cycles : {false, true}) out.push_back({&sc, cycles});
    return out;
}

/// How a run ended: its exit status and the outcome of the file, or
/// `set_up` when the run ended before the file was processed.
struct ending {
    int status;
    outcome result;
};
constexpr outcome set_up = -1;

/// One fault: the nth call of a kind fails with an error class (or short);
/// a kernel copy fails with a host error, classed as the host's services
/// class it.
struct fault {
    svc_call kind;
    int nth;
    dos_error error_class;
    bool short_write;
    int host_errno = 0;
};

const char* kind_name(svc_call k) {
    static const char* const names[] = {
        "find",           "create_new",    "create_truncate",
        "open_append",    "open_read",     "open_write_existing",
        "create_temp",    "read",          "write",
        "seek",           "get_stamp",     "set_stamp",
        "set_attributes", "make_dir",      "delete_file",
        "rename_over",    "file_length",   "allocate_buffer",
        "rename_new",     "sync_file",     "remove_file",
        "kernel_copy",    "close_written", "open_write_truncate",
        "identify",       "identify_path", "sync_handle",
        "set_length",     "sync_folder",   "remove_dir",
        "copy_metadata",  "create_unnamed", "create_replacement",
        "name_new",       "name_over",      "rename_aside",  "restore_aside",
    };
    return names[static_cast<int>(k)];
}

const char* class_name(dos_error e) {
    switch (e) {
        case dos_error::none:
            return "none";
        case dos_error::file_exists:
            return "file exists";
        case dos_error::access_denied:
            return "access denied";
        case dos_error::path_not_found:
            return "path not found";
        case dos_error::too_many_open:
            return "too many open files";
        case dos_error::other:
            return "other";
        case dos_error::not_regular:
            return "not an ordinary file";
    }
    return "?";
}

bool reports_class(svc_call k) {
    return k == svc_call::create_new || k == svc_call::create_truncate ||
           k == svc_call::open_append || k == svc_call::open_read ||
           k == svc_call::open_write_existing || k == svc_call::create_temp ||
           k == svc_call::create_unnamed || k == svc_call::create_replacement ||
           k == svc_call::name_new ||
           k == svc_call::open_write_truncate;
}

/// The host errors a kernel copy is made to fail with.
const int kernel_copy_errors[] = {ENOSPC, EFBIG, EDQUOT, EIO, EXDEV};

std::string source_bytes() {
    // Three blocks of the copy buffers, the last one short.
    std::string s;
    for (int i = 0; i < 70001; ++i) s += static_cast<char>('a' + (i * 7 + i / 251) % 26);
    return s;
}

/// The sparse source: data in the first and the eleventh block of the
/// copy buffers, holes between and after them.
constexpr std::size_t sparse_size = 600000;
constexpr std::size_t sparse_data[] = {0, 300000};

std::string source_bytes(const scenario& sc) {
    if (sc.sparse) {
        std::string s(sparse_size, '\0');
        for (std::size_t at : sparse_data)
            for (std::size_t i = 0; i < copy_block_size; ++i)
                s[at + i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
        return s;
    }
    return source_bytes();
}

/// Writes the source as a file with holes where its bytes are zeros.
void write_sparse(const std::string& path, const std::string& bytes) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    for (std::size_t at : sparse_data)
        if (::pwrite(fd, bytes.data() + at, copy_block_size, static_cast<off_t>(at)) < 0) break;
    // A length that cannot be set shows as a changed source in the clean run.
    [[maybe_unused]] int cut = ::ftruncate(fd, static_cast<off_t>(bytes.size()));
    ::close(fd);
}

const std::string old_bytes = "the destination that was there before\n";

constexpr std::int64_t second = 1000000000;
constexpr std::int64_t source_time = 1577880000 * second + 123456789;  // 2020-01-01

/// The folder of one case: bin/prog.CFG, in/A.DOC, out/doc as the scenario
/// says; the run's current directory.
class case_folder {
  public:
    explicit case_folder(const scenario& sc) {
        char t[] = "/tmp/hakowake-faults-XXXXXX";
        root = ::mkdtemp(t);
        std::filesystem::create_directories(root + "/bin");
        std::filesystem::create_directories(root + "/in");
        spit(root + "/bin/prog.CFG", "O=out/etc\r\nA:.DOC=out/doc\r\n");
        if (sc.sparse)
            write_sparse(root + "/in/A.DOC", source_bytes(sc));
        else
            spit(root + "/in/A.DOC", source_bytes());
        set_mtime_ns(root + "/in/A.DOC", source_time);
        if (sc.dir_exists) std::filesystem::create_directories(root + "/out/doc");
        if (sc.dst_exists) {
            spit(root + "/out/doc/A.DOC", old_bytes);
            set_mtime_ns(root + "/out/doc/A.DOC",
                         source_time + (sc.dst_newer ? 1 : -1) * 86400 * second);
        }
        before = tree(root);
    }
    ~case_folder() { std::filesystem::remove_all(root); }

    std::string root;
    std::vector<std::string> before;
};

struct case_run {
    int status = -1;
    std::string err;
    std::vector<traced_call> trace;
};

/// Services under the trace whose folder refuses every temporary, as a folder
/// without write permission for this user does.
class temp_refusing : public fault_services {
  public:
    using fault_services::fault_services;
    dos_error create_replacement(std::string_view, dos_handle& h) override {
        h = no_handle;
        return dos_error::access_denied;
    }
};

case_run run_once(const journey& j, const case_folder& folder, const std::vector<fault>& faults,
                  const char* jobs = nullptr) {
    const scenario& sc = *j.sc;
    std::string program = folder.root + "/bin/prog";
    std::vector<std::string> args = {program, "in/*.*"};
    if (sc.option) args.emplace_back(sc.option);
    if (jobs) args.emplace_back(jobs);

    char cwd[4096];
    if (::getcwd(cwd, sizeof cwd) == nullptr || ::chdir(folder.root.c_str()) != 0) return {};
    case_run r;
    {
        posix_services host;
        temp_refusing refusing(host);
        trace_services trace(sc.in_place ? static_cast<dos_services&>(refusing) : host, program);
        fault_services sys(trace);
        sys.refuse_kernel_copy = j.cycles;
        sys.kernel_copy_most = 30000;
        for (const fault& f : faults) {
            if (f.kind == svc_call::kernel_copy)
                sys.fail_kernel_copy(f.nth, kernel_copy_failure(f.host_errno));
            else
                sys.fail(f.kind, f.nth, f.error_class, f.short_write);
        }
        r.status = run_main_over(sys, args);
        r.err = sys.err;
        r.trace = trace.calls;
    }
    if (::chdir(cwd) != 0) r.status = -1;
    return r;
}

/// What a call's file is to the journey.
std::string role_of(const std::string& target) {
    auto ends = [&](const char* s) {
        std::string_view t(target), e(s);
        return t.size() >= e.size() && t.substr(t.size() - e.size()) == e;
    };
    if (ends("prog.CFG")) return "config";
    if (ends("HAKOWAKE.ERR")) return "log";
    if (ends("in/*.*")) return "search";
    if (ends("in/A.DOC")) return "source";
    if (ends("out/doc/A.DOC")) return "destination";
    if (target.find(".hakowake-") != std::string::npos || target == "(temporary)")
        return "temporary";
    if (target == "(buffer)") return "buffer";
    return "directory";
}

/// The endings the system gives when the nth call of `kind` (the
/// `index`th of its kind on a file of role `role`) fails with `cls`.
std::vector<ending> expected(const scenario& sc, const fault& f, const std::string& role,
                             int index) {
    const svc_call kind = f.kind;
    const dos_error cls = f.error_class;
    const ending baseline{0, sc.result};
    const ending ends_run{1, set_up};
    auto file = [](outcome r) {
        bool goes_on = r == outcome_code::transferred || r == outcome_code::read_only ||
                       r == outcome_code::not_copied || r == outcome_code::disk_full;
        return ending{goes_on ? 0 : 1, r};
    };
    using K = svc_call;
    if (role == "config") {
        // An unreadable configuration ends the run; a failed read is its end
        // of file, which may come after everything was read.
        if (kind == K::read) return {ends_run, baseline};
        return {ends_run};
    }
    if (role == "log")
        return kind == K::open_append ? std::vector<ending>{ends_run}
                                      : std::vector<ending>{baseline};
    if (role == "search" || role == "buffer") return {ends_run};
    if (role == "directory") {
        // A search that finds nothing makes the directory, which is missing.
        if (kind == K::find) return {baseline};
        return {file(outcome_code::no_directory)};
    }
    if (role == "source") {
        if (kind == K::open_read || kind == K::read) return {file(outcome_code::unreadable)};
        return {baseline};  // stamp, length and the mark change no outcome
    }
    // A kernel copy that finds the disk full is a failed write; any other
    // failure hands over to the cycles, which copy the rest.
    bool full = kind == K::kernel_copy &&
                kernel_copy_failure(f.host_errno) == kernel_copy_status::disk_full;
    if (role == "temporary") {
        if (kind == K::create_temp) {
            // A folder that refuses the temporary gets the copy in place.
            if (cls == dos_error::access_denied) return {baseline};
            if (cls == dos_error::too_many_open) return {file(outcome_code::no_handle)};
            return {file(outcome_code::other_error)};
        }
        // A copy that ends in a hole and cannot get its length is short.
        if (kind == K::write || kind == K::close_written || kind == K::set_length || full)
            return {file(outcome_code::disk_full)};
        return {baseline};
    }
    // The destination, and the file without a name that becomes it or
    // replaces it.
    switch (kind) {
        case K::create_replacement:
            // A folder that refuses the replacement gets the copy in place.
            if (cls == dos_error::access_denied) return {baseline};
            if (cls == dos_error::too_many_open) return {file(outcome_code::no_handle)};
            return {file(outcome_code::other_error)};
        case K::name_new:
            // A name that came while the copy was made goes to the same-name
            // decision, which finds nothing there to compare.
            if (cls == dos_error::file_exists) return {file(outcome_code::unreadable)};
            if (cls == dos_error::access_denied) return {file(outcome_code::read_only)};
            return {file(outcome_code::disk_full)};
        case K::create_new:
        case K::create_unnamed:
            if (index > 1) return {file(outcome_code::no_directory)};  // the repeat
            switch (cls) {
                case dos_error::file_exists:
                    return {sc.dst_exists ? baseline : file(outcome_code::unreadable)};
                case dos_error::access_denied:
                    return {file(outcome_code::read_only)};
                case dos_error::path_not_found:
                    return {sc.dst_exists ? file(outcome_code::no_directory) : baseline};
                case dos_error::too_many_open:
                    return {file(outcome_code::no_handle)};
                default:
                    return {file(outcome_code::other_error)};
            }
        case K::open_read:
            return {file(outcome_code::unreadable)};
        case K::open_write_existing:
            // The first opens it to prove it writable; the second, in place,
            // to write over it.
            if (index == 1) return {file(outcome_code::read_only)};
            [[fallthrough]];
        case K::open_write_truncate:
            if (cls == dos_error::access_denied) return {file(outcome_code::read_only)};
            if (cls == dos_error::too_many_open) return {file(outcome_code::no_handle)};
            return {file(outcome_code::other_error)};
        case K::kernel_copy:
            return {full ? file(outcome_code::disk_full) : baseline};
        case K::write:
        case K::rename_over:
        case K::name_over:
        case K::close_written:
        case K::set_length:
            return {file(outcome_code::disk_full)};
        default:
            return {baseline};  // stamps and lengths change no outcome
    }
}

bool matches(const ending& e, const case_run& r) {
    if (r.status != e.status) return false;
    if (e.result == set_up) return !r.err.empty();
    if (e.result == outcome_code::transferred) return r.err.empty();
    return r.err.find(catalog_text(outcome_text_id(e.result), text_lang::ja,
                                   text_encoding::cp932)) != std::string::npos;
}

/// Whether a failing call of `kind` on a file of role `role` comes after an
/// overwrite in place began to write over the destination: the copy itself,
/// the cut to its length and its close.
bool after_writing_began(svc_call kind, const std::string& role) {
    if (role == "source") return kind == svc_call::read;
    return role == "destination" &&
           (kind == svc_call::write || kind == svc_call::kernel_copy ||
            kind == svc_call::set_length || kind == svc_call::close_written);
}

/// Whether the files are whole after a run that ended with `e` when a call
/// of `kind` on a file of role `role` failed (none: kind find, role ""): an
/// empty list when they are, otherwise what is wrong.
/// An overwrite in place that fails once it began to write over the
/// destination (known to be another file) removes it, as a failed overwrite
/// of the text does; that is counted in `removed_in_place`.
std::vector<std::string> losses(const scenario& sc, const case_folder& folder, const ending& e,
                                svc_call kind, const std::string& role,
                                int* removed_in_place = nullptr) {
    const bool stamp_kept = kind != svc_call::get_stamp && kind != svc_call::set_stamp;
    std::vector<std::string> lost;
    const std::string& root = folder.root;
    if (slurp(root + "/in/A.DOC") != source_bytes(sc)) lost.push_back("the source changed");
    bool copied = e.result == outcome_code::transferred;
    std::string dst = root + "/out/doc/A.DOC";
    bool present = std::filesystem::exists(dst);
    if (copied) {
        if (slurp(dst) != source_bytes(sc))
            lost.push_back("the destination is not a whole copy");
        else if (stamp_kept && mtime_ns(dst) != source_time)
            lost.push_back("the copy lacks the source's time");
    } else if (sc.dst_exists && sc.in_place && after_writing_began(kind, role)) {
        if (present) lost.push_back("a half copy remains");
        if (!present && removed_in_place) ++*removed_in_place;
    } else if (sc.dst_exists) {
        if (!present || slurp(dst) != old_bytes)
            lost.push_back("the existing destination was changed");
    } else if (present) {
        lost.push_back("a half copy remains");
    }
    // Nothing else may appear: no temporary, nothing outside the destination.
    std::vector<std::string> allowed = folder.before;
    for (const char* p : {"HAKOWAKE.ERR", "out/", "out/doc/", "out/doc/A.DOC"})
        allowed.emplace_back(p);
    for (const std::string& entry : tree(root))
        if (std::find(allowed.begin(), allowed.end(), entry) == allowed.end())
            lost.push_back("left behind: " + entry);
    return lost;
}

struct matrix_counts {
    int cases = 0;
    int wrong_endings = 0;
    int lost_data = 0;
    int left_by_refused_removal = 0;  ///< a cleanup the host refused: the leftover remains
    int removed_in_place = 0;         ///< a failed overwrite in place removed the destination
};

std::string describe(const journey& j, const traced_call& c, const fault& f) {
    const char* how = f.short_write ? " short" : "";
    if (reports_class(f.kind)) how = class_name(f.error_class);
    if (f.kind == svc_call::kernel_copy) how = strerrorname_np(f.host_errno);
    char buf[512];
    std::snprintf(buf, sizeof buf, "%s%s: %s #%d (%s) fails%s%s", j.sc->name,
                  j.cycles ? ", cycles" : "", kind_name(f.kind), f.nth, c.target.c_str(),
                  *how != '\0' && *how != ' ' ? " with " : "", how);
    return buf;
}

/// What a case's folder holds after the run: every entry, and the bytes,
/// mode and time of each file (a time the run gave it, not one it copied, as
/// "now").
std::string folder_state(const case_folder& folder) {
    std::string out;
    for (const std::string& entry : tree(folder.root)) {
        out += entry;
        if (entry.back() != '/') {
            std::string p = folder.root + "/" + entry;
            std::int64_t t = mtime_ns(p);
            bool kept = t == source_time || t < source_time + 2 * 86400 * second;
            out += " " + (kept ? std::to_string(t) : std::string("now")) + " " +
                   std::to_string(mode_bits(p)) + " " +
                   std::to_string(std::hash<std::string>{}(slurp(p)));
        }
        out += "\n";
    }
    return out;
}

/// The same case with four workers that copy ahead: the run must make the
/// same calls and end the same way, with the same files.
void check_with_workers(const journey& j, const std::vector<fault>& faults, const case_run& serial,
                        const case_folder& serial_folder, const std::string& what) {
    case_folder folder(*j.sc);
    case_run r = run_once(j, folder, faults, "--jobs=4");
    // The two folders have names of their own, and so have the temporaries
    // (a number that counts on through the test process).
    auto plain = [](std::string s, const std::string& root) {
        for (std::size_t at; (at = s.find(root)) != std::string::npos;)
            s.replace(at, root.size(), "ROOT");
        return std::regex_replace(s, std::regex(R"(\.hakowake-[0-9a-f]+\.tmp)"), ".hakowake-N.tmp");
    };
    // The workers' own copy buffers are asked for as well; the calls of the
    // run itself are the same.
    auto copying = [](std::vector<traced_call> t) {
        std::erase_if(t, [](const traced_call& c) { return c.kind == svc_call::allocate_buffer; });
        return t;
    };
    const std::vector<traced_call> ahead = copying(r.trace), alone = copying(serial.trace);
    EXPECT_EQ(r.status, serial.status) << what << ", --jobs=4";
    EXPECT_EQ(plain(r.err, folder.root), plain(serial.err, serial_folder.root)) << what << ", --jobs=4";
    EXPECT_EQ(plain(folder_state(folder), folder.root), plain(folder_state(serial_folder), serial_folder.root))
        << what << ", --jobs=4";
    std::size_t same = 0;
    while (same < ahead.size() && same < alone.size() && ahead[same].kind == alone[same].kind &&
           plain(ahead[same].target, folder.root) == plain(alone[same].target, serial_folder.root))
        ++same;
    auto call = [&](const std::vector<traced_call>& t, const std::string& root) {
        return same < t.size() ? std::string(kind_name(t[same].kind)) + " " + plain(t[same].target, root)
                               : std::string("(no more calls)");
    };
    EXPECT_TRUE(same == ahead.size() && same == alone.size())
        << what << ", --jobs=4: call " << same + 1 << " is " << call(ahead, folder.root) << ", not "
        << call(alone, serial_folder.root);
}

/// Runs one case and checks it; counts what went wrong. With `removal_refused`
/// the first delete_file fails as well: a half copy or temporary that the
/// host refuses to remove is then expected to remain, and is counted apart.
case_run check_case(const journey& j, const traced_call& call, int index, const fault& f,
                    bool removal_refused, matrix_counts& counts) {
    const scenario& sc = *j.sc;
    case_folder folder(sc);
    std::vector<fault> faults = {f};
    if (removal_refused) faults.push_back({svc_call::delete_file, 1, dos_error::other, false});
    case_run r = run_once(j, folder, faults);
    std::vector<ending> want = expected(sc, f, role_of(call.target), index);
    ++counts.cases;
    std::string what = describe(j, call, f) + (removal_refused ? ", and its removal fails" : "");
    check_with_workers(j, faults, r, folder, what);
    const ending* got = nullptr;
    for (const ending& e : want)
        if (matches(e, r)) got = &e;
    if (got == nullptr) {
        ++counts.wrong_endings;
        ADD_FAILURE() << what << ": ended with status " << r.status << " and\n" << r.err;
    }
    std::vector<std::string> lost = losses(sc, folder, got ? *got : want.front(), f.kind,
                                           role_of(call.target), &counts.removed_in_place);
    if (removal_refused) {
        auto leftover = [](const std::string& l) {
            return l == "a half copy remains" || l.find(".hakowake-") != std::string::npos;
        };
        std::size_t before = lost.size();
        lost.erase(std::remove_if(lost.begin(), lost.end(), leftover), lost.end());
        if (lost.size() != before) ++counts.left_by_refused_removal;
    }
    if (!lost.empty()) {
        ++counts.lost_data;
        for (const std::string& l : lost) ADD_FAILURE() << what << ": " << l;
    }
    return r;
}

bool calls_delete(const case_run& r) {
    return std::any_of(r.trace.begin(), r.trace.end(),
                       [](const traced_call& c) { return c.kind == svc_call::delete_file; });
}

/// The classes a failing call of `kind` can report, the host errors of a
/// kernel copy, or one plain failure.
std::vector<fault> faults_for(svc_call kind, int nth) {
    if (kind == svc_call::kernel_copy) {
        std::vector<fault> out;
        for (int e : kernel_copy_errors) out.push_back({kind, nth, dos_error::other, false, e});
        return out;
    }
    if (reports_class(kind)) {
        std::vector<fault> out;
        for (dos_error e : {dos_error::file_exists, dos_error::access_denied,
                            dos_error::path_not_found, dos_error::too_many_open, dos_error::other})
            out.push_back({kind, nth, e, false});
        return out;
    }
    if (kind == svc_call::write)
        return {{kind, nth, dos_error::other, false}, {kind, nth, dos_error::other, true}};
    return {{kind, nth, dos_error::other, false}};
}

class fault_matrix : public ::testing::TestWithParam<journey> {};

TEST_P(fault_matrix, every_call_fails_once_and_nothing_is_lost) {
    const journey& j = GetParam();
    const scenario& sc = *j.sc;
    case_folder clean(sc);
    case_run base = run_once(j, clean, {});
    ASSERT_TRUE(matches({0, sc.result}, base)) << sc.name << ": " << base.status << "\n"
                                               << base.err;
    ASSERT_TRUE(losses(sc, clean, {0, sc.result}, svc_call::find, "").empty()) << sc.name;
    // The journey takes the path it names.
    auto made = [&](svc_call k) {
        return std::any_of(base.trace.begin(), base.trace.end(), [&](const traced_call& c) {
            std::string role = role_of(c.target);
            return c.kind == k && (role == "destination" || role == "temporary");
        });
    };
    if (sc.result == outcome_code::transferred) {
        EXPECT_EQ(made(svc_call::kernel_copy), !j.cycles);
        EXPECT_EQ(made(svc_call::write), j.cycles);
    }
    if (sc.sparse) {
        // The holes are passed, in the cycles by seeks and a length set at the end.
        EXPECT_EQ(made(svc_call::set_length), j.cycles);
        struct stat st;
        ASSERT_EQ(::stat((clean.root + "/out/doc/A.DOC").c_str(), &st), 0);
        EXPECT_LT(st.st_blocks * 512, static_cast<off_t>(sparse_size / 2));
    }

    matrix_counts counts;
    std::map<svc_call, int> nth;
    std::map<std::pair<svc_call, std::string>, int> index;
    for (const traced_call& call : base.trace) {
        int n = ++nth[call.kind];
        int i = ++index[{call.kind, role_of(call.target)}];
        for (const fault& f : faults_for(call.kind, n)) {
            // A failure that makes the run remove a half copy is tried again
            // with that removal failing too.
            if (calls_delete(check_case(j, call, i, f, false, counts)))
                check_case(j, call, i, f, true, counts);
        }
    }
    std::printf(
        "fault matrix, %s%s: %d cases, %d with a wrong ending, %d lost data, "
        "%d left a file the host refused to remove, %d removed by a failed overwrite in place\n",
        sc.name, j.cycles ? ", cycles" : ", kernel copy", counts.cases, counts.wrong_endings,
        counts.lost_data, counts.left_by_refused_removal, counts.removed_in_place);
}

std::string tag_of(const ::testing::TestParamInfo<journey>& info) {
    return std::string(info.param.sc->tag) + (info.param.cycles ? "_cycles" : "_kernel");
}

INSTANTIATE_TEST_SUITE_P(journeys, fault_matrix, ::testing::ValuesIn(journeys()), tag_of);

}  // namespace
