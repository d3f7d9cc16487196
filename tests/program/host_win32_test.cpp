// The whole program on Windows: option prefixes, the configuration beside
// the program, and the search's attribute rules on real attributes.
#include <gtest/gtest.h>
#include <windows.h>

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
    // pattern; here they are option words.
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

// --recursive enters no hidden or system folder, as the search finds none.
TEST(windows_host, hidden_and_system_folders_are_not_entered) {
    sandbox sb;
    sb.write_config("head_path = out\r\nother_path = out\\ETC\r\nA:.DOC = DOC\r\n");
    sb.write_file("work/in/HIDDEN/A.DOC", "h");
    sb.write_file("work/in/SYSTEM/B.DOC", "s");
    sb.write_file("work/in/SHOWN/C.DOC", "c");
    set_attributes(sb.path("work/in/HIDDEN"), FILE_ATTRIBUTE_HIDDEN);
    set_attributes(sb.path("work/in/SYSTEM"), FILE_ATTRIBUTE_SYSTEM);
    program_result r = sb.run({"in\\*.DOC", "--recursive"});
    EXPECT_EQ(r.out, crlf("SHOWN\\C.DOC  ---> out\\DOC\\C.DOC\n"));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(sb.read_file("work/HAKOWAKE.ERR"),
              crlf("---- Hakowake.EXE - Error infomation LOG ----\n"));
}

}  // namespace

// The resolution of head_path and slot directories, with backslashes and
// drives as a DOS user writes them. The listing shows each slot's drive and
// directory; /D changes only the destinations built from them.
TEST(windows_host, resolution_with_backslashes_and_drives) {
    const struct {
        const char* head;
        const char* dir;
        const char* listed;  // "drv directory", as "%2s %s"
    } cases[] = {
        {"C:\\ARC\\", "DOC", "C: \\ARC\\DOC"},
        {"C:\\ARC", "\\DOC", "C: \\ARC\\DOC"},
        {"", "D:\\DOC", "D: \\DOC"},
        {"", "DOC", "   DOC"},
        {"C:\\ARC", "D:\\DOC", "C: \\ARCD:\\DOC"},
        {"\\ARC", "D:\\DOC", "\\A \\DOC"},
    };
    for (const auto& c : cases) {
        sandbox sb;
        sb.write_config(std::string("head_path = ") + c.head + "\r\nother_path = C:\\ETC\r\n" +
                        "A:.DOC = " + c.dir + "\r\n");
        for (const char* drive : {"/DC", "/DE"}) {
            program_result r = sb.run({"/L", drive});
            EXPECT_EQ(r.out, crlf(std::string("head_path    = [") + c.head + "]\n" +
                                  "other_path   = [C:\\ETC]\n" + "Ext.(Lvl) drv  directry\n" +
                                  "[ 1] .DOC (0) -> " + c.listed + "\n"))
                << c.head << " + " << c.dir;
            EXPECT_EQ(r.status, 1);
        }
    }
}

// Batch lines name the files for cmd.exe: backslashes, quotes around blanks
// and the characters cmd reads, '%' doubled, names in code page 932. /DE
// puts the destinations on drive E: but not other_path's.
TEST(windows_host, batch_lines_for_cmd_with_a_destination_drive) {
    sandbox sb;
    sb.write_config("head_path = C:\\ARC\\\r\nother_path = D:\\ETC\\\r\nA:.DOC = DOC\\\r\n");
    sb.write_file("work/in/A.DOC", "a");
    sb.write_file("work/in/My 100%.DOC", "b");
    sb.write_file("work/in/表.DOC", "c");
    sb.write_file("work/in/R&D.TXT", "d");
    program_result r = sb.run({"in\\*.*", "/DE", "/B"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(sb.read_file("work/HAKOBE.BAT"),
              dos("COPY in\\A.DOC E:\\ARC\\DOC\\A.DOC\n"
                  "COPY \"in\\My 100%%.DOC\" \"E:\\ARC\\DOC\\My 100%%.DOC\"\n"
                  "COPY \"in\\R&D.TXT\" \"D:\\ETC\\R&D.TXT\"\n"
                  "COPY in\\表.DOC E:\\ARC\\DOC\\表.DOC\n"));
}

// Where the program joins components it inserts the host's separator: the
// listing and the console show the destinations as a DOS user writes them.
TEST(windows_host, the_inserted_separator_is_a_backslash) {
    sandbox sb;
    sb.write_config(
        "head_path = C:\\ARC\r\nother_path = C:\\ETC\r\nA:.DOC = DOC\r\n"
        "A:.TXT = C:\r\n");
    sb.write_file("work/in/A.DOC", "a");
    sb.write_file("work/in/B.TXT", "b");
    sb.write_file("work/in/C.XYZ", "c");
    program_result listed = sb.run({"/L"});
    EXPECT_EQ(listed.out, crlf("head_path    = [C:\\ARC]\n"
                               "other_path   = [C:\\ETC]\n"
                               "Ext.(Lvl) drv  directry\n"
                               "[ 1] .DOC (0) -> C: \\ARC\\DOC\n"
                               "[ 2] .TXT (0) -> C: \\ARCC:\n"));
    program_result r = sb.run({"in\\*.*", "/DE", "/B"});
    EXPECT_EQ(r.out, crlf("A.DOC        ---> E:\\ARC\\DOC\\A.DOC\n"
                          "B.TXT        ---> E:\\ARCC:\\B.TXT\n"
                          "C.XYZ        ---> C:\\ETC\\C.XYZ\n"));
    EXPECT_EQ(r.status, 0);
}

const char* const copy_config = "other_path = out\\ETC\\\r\nA:.DOC = out\\DOC\\\r\n";

DWORD attributes_of(const std::string& path) {
    std::wstring w;
    return widen(path, w) ? ::GetFileAttributesW(w.c_str()) : INVALID_FILE_ATTRIBUTES;
}

// A read-only destination is left alone, also where the host (wine as root)
// would let a write through; the source is marked read-only plus archive.
TEST(windows_host, a_read_only_destination_is_not_copied_over) {
    sandbox sb;
    sb.write_config(copy_config);
    sb.write_file("work/in/A.DOC", "new");
    sb.write_file("work/out/DOC/A.DOC", "old");
    set_attributes(sb.path("work/out/DOC/A.DOC"), FILE_ATTRIBUTE_READONLY);
    for (const char* policy : {"/SO", "/SN"}) {
        set_attributes(sb.path("work/in/A.DOC"), FILE_ATTRIBUTE_ARCHIVE);
        program_result r = sb.run({"in\\*.DOC", policy});
        EXPECT_EQ(r.out, crlf("A.DOC        ---> out\\DOC\\A.DOC\n")) << policy;
        EXPECT_EQ(r.err, dos("同名ファイルがリードオンリーです。コピーしませんでした\n")) << policy;
        EXPECT_EQ(r.status, 0) << policy;
        EXPECT_EQ(sb.read_file("work/out/DOC/A.DOC"), "old") << policy;
        EXPECT_EQ(attributes_of(sb.path("work/in/A.DOC")) &
                      (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN),
                  static_cast<DWORD>(FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE))
            << policy;
    }
    const std::string line =
        dos("ERROR:in\\A.DOC    （同名ファイルがリードオンリーです。コピーしませんでした）\n");
    EXPECT_EQ(sb.read_file("work/HAKOWAKE.ERR"),
              dos("---- Hakowake.EXE - Error infomation LOG ----\n") + line +
                  dos("---- Hakowake.EXE - Error infomation LOG ----\n") + line);
}

// A copy carries its source's modification time exactly (Windows keeps it in
// 100 ns steps), so "copy if newer" sees the two as equal afterwards.
TEST(windows_host, the_stamp_round_trip) {
    sandbox sb;
    sb.write_config(copy_config);
    sb.write_file("work/in/A.DOC", "a");
    const std::int64_t when = 1600000000123456700LL;
    set_mtime_ns(sb.path("work/in/A.DOC"), when);
    program_result first = sb.run({"in\\*.DOC"});
    EXPECT_EQ(first.err, "");
    EXPECT_EQ(first.status, 0);
    EXPECT_EQ(sb.read_file("work/out/DOC/A.DOC"), "a");
    EXPECT_EQ(mtime_ns(sb.path("work/out/DOC/A.DOC")), when);
    EXPECT_EQ(attributes_of(sb.path("work/out/DOC/A.DOC")) & FILE_ATTRIBUTE_READONLY, 0u);

    program_result again = sb.run({"in\\*.DOC", "/SN"});
    EXPECT_EQ(again.err, dos("コピーしませんでした\n"));
    EXPECT_EQ(again.status, 0);
    EXPECT_EQ(mtime_ns(sb.path("work/out/DOC/A.DOC")), when);

    // A newer source replaces the copy, and the copy takes the new stamp.
    sb.write_file("work/in/A.DOC", "b");
    set_attributes(sb.path("work/in/A.DOC"), FILE_ATTRIBUTE_ARCHIVE);
    set_mtime_ns(sb.path("work/in/A.DOC"), when + 2000000000LL);
    program_result newer = sb.run({"in\\*.DOC", "/SN"});
    EXPECT_EQ(newer.err, "");
    EXPECT_EQ(sb.read_file("work/out/DOC/A.DOC"), "b");
    EXPECT_EQ(mtime_ns(sb.path("work/out/DOC/A.DOC")), when + 2000000000LL);
    std::vector<std::string> left = tree(sb.path("work/out"));
    EXPECT_EQ(left, (std::vector<std::string>{"DOC/", "DOC/A.DOC"}));  // no temporary left
}
