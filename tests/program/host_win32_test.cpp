// The whole program on Windows: option prefixes, the configuration beside
// the program, and the search's attribute rules on real attributes.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/win32_services.h"
#include "support/sandbox.h"

namespace {

namespace fs = std::filesystem;

const std::string not_found = dos("ファイルが見つかりません\n");

void set_attributes(const std::string& path, DWORD attributes) {
    std::wstring w;
    ASSERT_TRUE(widen(path, w));
    ASSERT_TRUE(::SetFileAttributesW(w.c_str(), attributes)) << path;
}

TEST(windows_host, a_slash_always_begins_an_option) {
    // On POSIX these name existing folders of the root and are the file
    // specification; here they are option words.
    sandbox sb;
    sb.write_config("O=ETC\n");
    for (const char* arg : {"/tmp/x/*.*", "/Windows/*.*", "/users/*.LZH"}) {
        program_result r = sb.run({arg});
        EXPECT_EQ(r.err, crlf(std::string("Unexpected option \"") + arg + "\".\n")) << arg;
        EXPECT_EQ(r.status, 1) << arg;
    }
    program_result r = sb.run({"-H\\ARC", "/L", "a.*", "b.*"});
    EXPECT_EQ(r.err, crlf("Can't load two files.(a.*),(b.*)\n"));
}

TEST(windows_host, the_configuration_is_found_beside_the_program_in_a_dotted_folder) {
    sandbox sb;
    sb.make_dir("tools.v2");
    std::string exe = sb.path("tools.v2/hakowake.exe");
    fs::copy_file(fs::path(HAKOWAKE_BINARY), fs::path(exe));
    sb.write_file("tools.CFG", "/X\n");
    sb.write_file("tools.v2/hakowake.CFG", "O=ETC\n");
    run_options opt;
    program_result r = run_process(exe, {"*.NONE"}, opt, sb.path("work"));
    EXPECT_EQ(r.err, not_found);
    EXPECT_EQ(r.status, 1);

    fs::remove(fs::path(sb.path("tools.v2/hakowake.CFG")));
    r = run_process(exe, {"*.NONE"}, opt, sb.path("work"));
    EXPECT_EQ(r.err, dos("コンフィグファイル(" + sb.path("tools.v2/hakowake.CFG") +
                         ")が見つかりません\n"));
    EXPECT_EQ(r.status, 1);
}

TEST(windows_host, hidden_and_system_files_are_never_found) {
    sandbox sb;
    sb.write_config("O=ETC\n");
    sb.write_file("work/HIDDEN.LZH", "-lh0-");
    sb.write_file("work/SYSTEM.LZH", "-lh0-");
    sb.write_file("work/BOTH.LZH", "-lh0-");
    set_attributes(sb.path("work/HIDDEN.LZH"), FILE_ATTRIBUTE_HIDDEN);
    set_attributes(sb.path("work/SYSTEM.LZH"), FILE_ATTRIBUTE_SYSTEM);
    set_attributes(sb.path("work/BOTH.LZH"), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
    sb.make_dir("work/DIR.LZH");
    for (const char* spec : {"*.LZH", "*.L*", "HIDDEN.LZH", "..\\work\\*.LZH", "DIR.LZH"}) {
        program_result r = sb.run({spec});
        EXPECT_EQ(r.err, not_found) << spec;
        EXPECT_EQ(r.status, 1) << spec;
    }
    // Nothing was copied beside them, and none of them was marked.
    std::vector<std::string> left = tree(sb.path("work"));
    std::erase(left, "HAKOWAKE.ERR");
    EXPECT_EQ(left, (std::vector<std::string>{"BOTH.LZH", "DIR.LZH/", "HIDDEN.LZH", "SYSTEM.LZH"}));
    std::wstring w;
    ASSERT_TRUE(widen(sb.path("work/HIDDEN.LZH"), w));
    EXPECT_EQ(::GetFileAttributesW(w.c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
}

}  // namespace
