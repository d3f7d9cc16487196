// The journal's window, as the host sees a run: the plans of the files the
// run is about to transfer go to the disk in one flush before the first of
// them begins (a copy's first byte, a rename), copies made by workers
// included; the ends need no flush of their own.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/posix_services.h"
#include "support/fault_services.h"
#include "support/in_process_run.h"
#include "support/sandbox.h"
#include "support/trace_services.h"

namespace {

struct window_case {
    const char* tag;
    std::vector<std::string> options;
    svc_call transfer;  ///< the call that moves a file's bytes or its name
};

void PrintTo(const window_case& c, std::ostream* os) {
    *os << c.tag;
}

const window_case cases[] = {
    {"copy", {}, svc_call::kernel_copy},
    {"copy_by_workers", {"--jobs=4"}, svc_call::kernel_copy},
    {"move_by_rename", {"--move"}, svc_call::rename_new},
};

constexpr int files = 40;

class journal_window : public ::testing::TestWithParam<window_case> {};

TEST_P(journal_window, one_flush_before_the_first_transfer_and_none_between) {
    const window_case& c = GetParam();
    scratch_dir dir("/tmp");
    const std::string root = dir.path();
    std::filesystem::create_directories(root + "/bin");
    std::filesystem::create_directories(root + "/in");
    std::filesystem::create_directories(root + "/out/doc");
    spit(root + "/bin/prog.CFG", "O=out/etc\r\nA:.DOC=out/doc\r\n");
    for (int i = 0; i < files; ++i)
        spit(root + "/in/F" + std::to_string(100 + i) + ".DOC", std::string(100 + i, 'x'));

    std::vector<std::string> args = {root + "/bin/prog", "in/*.*", "--journal=run.journal"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    char cwd[4096];
    ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(::chdir(root.c_str()), 0);
    posix_services host;
    trace_services trace(host, args[0]);
    fault_services quiet(trace);  // keeps the console's lines
    const int status = run_main_over(quiet, args);
    ASSERT_EQ(::chdir(cwd), 0);
    ASSERT_EQ(status, 0) << quiet.err;
    ASSERT_EQ(std::filesystem::exists(root + "/out/doc/F139.DOC"), true);

    // Where each transfer starts, and where the journal goes to the disk.
    std::vector<std::size_t> transfers, flushes;
    std::set<std::string> begun;
    for (std::size_t i = 0; i < trace.calls.size(); ++i) {
        const traced_call& t = trace.calls[i];
        if (t.kind == c.transfer && t.target.find("out/doc/") != std::string::npos &&
            begun.insert(t.target).second)
            transfers.push_back(i);
        if (t.kind == svc_call::sync_handle && t.target == "run.journal") flushes.push_back(i);
    }
    ASSERT_EQ(transfers.size(), static_cast<std::size_t>(files));
    // The run's first line and the window's plans go in one flush; then
    // nothing until the run is over.
    std::vector<std::size_t> before_first, among;
    for (std::size_t f : flushes) {
        if (f < transfers.front()) before_first.push_back(f);
        if (f > transfers.front() && f < transfers.back()) among.push_back(f);
    }
    ASSERT_EQ(before_first.size(), 1u);
    EXPECT_TRUE(among.empty()) << among.size() << " flushes among the transfers";
    // The plans are written before that flush.
    std::size_t writes = 0;
    for (std::size_t i = 0; i < before_first[0]; ++i)
        writes += trace.calls[i].kind == svc_call::write && trace.calls[i].target == "run.journal";
    EXPECT_GE(writes, 2u);

    // Taken back whole.
    std::vector<std::string> undo = {args[0], "--undo=run.journal", "--lang=en", "--summary"};
    ASSERT_EQ(::chdir(root.c_str()), 0);
    posix_services host2;
    trace_services trace2(host2, undo[0]);
    fault_services quiet2(trace2);
    EXPECT_EQ(run_main_over(quiet2, undo), 0) << quiet2.err;
    ASSERT_EQ(::chdir(cwd), 0);
    EXPECT_EQ(tree(root + "/in").size(), static_cast<std::size_t>(files));
    EXPECT_FALSE(std::filesystem::exists(root + "/out/doc/F100.DOC"));
}

INSTANTIATE_TEST_SUITE_P(journal, journal_window, ::testing::ValuesIn(cases),
                         [](const auto& p) { return std::string(p.param.tag); });

// Runs the program's main over `args` (the program's path first) in `root`,
// its calls to the host going through `trace`; its status.
int traced_run(const std::string& root, const std::vector<std::string>& args,
               trace_services& trace, std::string& err) {
    char cwd[4096];
    if (::getcwd(cwd, sizeof cwd) == nullptr || ::chdir(root.c_str()) != 0) return -1;
    fault_services quiet(trace);  // keeps the console's lines
    const int status = run_main_over(quiet, args);
    err = quiet.err;
    return ::chdir(cwd) == 0 ? status : -1;
}

// The first file goes into a folder that is not there yet: the workers'
// copies of the later files, made meanwhile, go while the pass makes that
// folder, and are made again. What the window had planned of those files
// stays planned, and a copy that had begun is planned once more: no source
// is looked at for its plan twice, and the journal takes every file back.
TEST(journal_window, copies_dropped_while_the_pass_makes_a_folder_are_planned_once_more_at_most) {
    scratch_dir dir("/tmp");
    const std::string root = dir.path();
    std::filesystem::create_directories(root + "/bin");
    std::filesystem::create_directories(root + "/in");
    std::filesystem::create_directories(root + "/out/doc");
    spit(root + "/bin/prog.CFG", "O=out/etc\r\nA:.DOC=out/doc\r\nA:.TXT=out/txt\r\n");
    constexpr int many = 90;
    spit(root + "/in/F100.TXT", "first");
    for (int i = 1; i < many; ++i)
        spit(root + "/in/F" + std::to_string(100 + i) + ".DOC",
             std::string(4000 + i, static_cast<char>('a' + i % 26)));

    const std::string prog = root + "/bin/prog";
    posix_services host;
    trace_services trace(host, prog);
    std::string err;
    ASSERT_EQ(traced_run(root, {prog, "in/*.*", "--journal=run.journal", "--jobs=4"}, trace, err), 0)
        << err;
    EXPECT_EQ(tree(root + "/out").size(), static_cast<std::size_t>(many + 2));
    std::map<std::string, int> looks;
    for (const traced_call& t : trace.calls)
        if (t.kind == svc_call::identify_path && t.target.starts_with("in/")) ++looks[t.target];
    for (const auto& [path, n] : looks) EXPECT_LE(n, 1) << path;

    trace_services undo_trace(host, prog);
    EXPECT_EQ(traced_run(root, {prog, "--undo=run.journal", "--lang=en"}, undo_trace, err), 0)
        << err;
    EXPECT_EQ(tree(root + "/in").size(), static_cast<std::size_t>(many));
    EXPECT_EQ(tree(root + "/out"), std::vector<std::string>{"doc/"});
}

}  // namespace
