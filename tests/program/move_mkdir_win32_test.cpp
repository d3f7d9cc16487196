// --move and --mkdir on Windows: a file another program holds is copied and
// kept; another volume gets copies; the batch script creates its folders for
// cmd.exe, which runs it.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "platform/win32_services.h"
#include "support/sandbox.h"

namespace {

// The log is compared whole, as this header followed by the expected ERROR lines, so an extra or
// missing entry fails the test.
const std::string log_header = crlf("---- Hakowake.EXE - Error infomation LOG ----\n");
// 1600000000 seconds and 123456700 nanoseconds. It ends in two zeros because Windows file times
// count in steps of 100 ns; a finer value could not come back equal.
const std::int64_t stamp = 1600000000123456700LL;

// Test paths are UTF-8 strings while the W functions take UTF-16, so paths given straight to
// Windows go through here.
std::wstring wide(const std::string& utf8) {
    std::wstring w;
    widen(utf8, w);
    return w;
}

// B.DOC is the control: it moves normally in the same run, which shows that one held file does not
// stop the files after it.
TEST(move_windows, a_source_another_program_holds_is_copied_and_kept) {
    sandbox sb;
    sb.write_config("head_path = out\r\nother_path = out\\ETC\r\nA:.DOC = DOC\r\n");
    sb.write_file("work/in/A.DOC", "a doc");
    sb.write_file("work/in/B.DOC", "b doc");
    // Held open without delete sharing: neither a rename nor a removal is let through.
    HANDLE held =
        ::CreateFileW(wide(sb.path("work/in/A.DOC")).c_str(), GENERIC_READ, FILE_SHARE_READ,
                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    // Without the handle A.DOC would simply move, and the failures below would mislead, so the
    // test ends here.
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    run_options o;
    // One merged stream shows the order: the notice about A.DOC stands after its arrow line and
    // before B.DOC's.
    o.merged = true;
    program_result r = sb.run({"in\\*.*", "--move"}, o);
    ::CloseHandle(held);
    EXPECT_EQ(r.merged, crlf("A.DOC        ---> out\\DOC\\A.DOC\n") +
                            dos("コピー元が削除できないので、コピー元を残しました\n") +
                            crlf("B.DOC        ---> out\\DOC\\B.DOC\n"));
    // A kept source is reported but is not an error of the run, since its copy was made.
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(sb.read_file("work/HAKOWAKE.ERR"),
              log_header +
                  dos("ERROR:in\\A.DOC    （コピー元が削除できないので、コピー元を残しました）\n"));
    EXPECT_EQ(sb.read_file("work/in/A.DOC"), "a doc");
    EXPECT_EQ(mode_bits(sb.path("work/in/A.DOC")), 0644);  // not marked
    EXPECT_EQ(sb.read_file("work/out/DOC/A.DOC"), "a doc");
    EXPECT_FALSE(sb.exists("work/in/B.DOC"));
    EXPECT_EQ(sb.read_file("work/out/DOC/B.DOC"), "b doc");
}

TEST(move_windows, another_volume_gets_copies_and_the_sources_go) {
    // Under wine the host's /dev/shm (a tmpfs) is Z:\dev\shm, another device
    // than the temporary folder; on Windows there is no such folder.
    const std::string shm = "Z:\\dev\\shm";
    // A missing path gives INVALID_FILE_ATTRIBUTES, which has all bits set, the directory bit too,
    // so that value has to be ruled out before the bit is tested.
    DWORD a = ::GetFileAttributesW(wide(shm).c_str());
    if (a == INVALID_FILE_ATTRIBUTES || !(a & FILE_ATTRIBUTE_DIRECTORY))
        GTEST_SKIP() << "no second volume at " << shm;
    // The process id keeps test processes running at the same time out of each other's folder.
    const std::string in = shm + "\\hakowake-move-" + std::to_string(::GetCurrentProcessId());
    ASSERT_TRUE(::CreateDirectoryW(wide(in).c_str(), nullptr));
    sandbox sb;
    // Neither DOC nor NEW exists yet, so the move also has to create two levels.
    sb.write_config("head_path = out\r\nother_path = out\\ETC\r\nA:.DOC = DOC\\NEW\r\n");
    spit(in + "\\A.DOC", "a doc");
    set_mtime_ns(in + "\\A.DOC", stamp);
    program_result r = sb.run({in + "\\*.*", "--move"});
    // Taken before the clean-up, which deletes the file in either case; the checks come last so
    // that the folder outside the sandbox is gone whatever they find.
    bool left = ::GetFileAttributesW(wide(in + "\\A.DOC").c_str()) != INVALID_FILE_ATTRIBUTES;
    ::DeleteFileW(wide(in + "\\A.DOC").c_str());
    ::RemoveDirectoryW(wide(in).c_str());
    EXPECT_EQ(r.out, crlf("A.DOC        ---> out\\DOC\\NEW\\A.DOC\n"));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_FALSE(left);
    EXPECT_EQ(sb.read_file("work/out/DOC/NEW/A.DOC"), "a doc");
    // Across volumes the file is written anew, so its time stamp has to be carried over
    // explicitly.
    EXPECT_EQ(mtime_ns(sb.path("work/out/DOC/NEW/A.DOC")), stamp);
}

TEST(batch_mkdir_windows, the_script_makes_each_folder_once_and_cmd_sorts_the_folder) {
    sandbox sb;
    sb.write_config("other_path = R&D\r\nA:.DOC = DOC\r\n");
    // A plain name, one with a blank and a percent sign, and one with an ampersand, which cmd.exe
    // reads as a command separator unless it is quoted.
    const std::vector<std::string> names = {"A.DOC", "My 100%.DOC", "R&D.TXT"};
    for (const std::string& n : names) sb.write_file("work/in/" + n, "bytes of " + n);
    program_result r = sb.run({"in\\*.*", "/B", "--mkdir", "/Hmy sorted"});
    ASSERT_EQ(r.status, 0) << r.err;
    // Two files go to DOC but only the first brings an md line. Quotes appear just where a path
    // needs them, and % is doubled because cmd.exe reads %% in a script as one %. The folder given
    // with /H precedes DOC, not the other_path folder.
    EXPECT_EQ(sb.read_file("work/HAKOBE.BAT"),
              crlf("if not exist \"my sorted\\DOC\\\" md \"my sorted\\DOC\"\n"
                   "COPY in\\A.DOC \"my sorted\\DOC\\A.DOC\"\n"
                   "COPY \"in\\My 100%%.DOC\" \"my sorted\\DOC\\My 100%%.DOC\"\n"
                   "if not exist \"R&D\\\" md \"R&D\"\n"
                   "COPY \"in\\R&D.TXT\" \"R&D\\R&D.TXT\"\n"));

    // The script's paths are relative, so cmd.exe has to start in the work folder.
    program_result cmd =
        run_process("C:\\windows\\system32\\cmd.exe", {"/c", "HAKOBE.BAT"}, {}, sb.path("work"));
    EXPECT_EQ(cmd.status, 0) << cmd.out << cmd.err;
    EXPECT_EQ(sb.read_file("work/my sorted/DOC/A.DOC"), "bytes of A.DOC");
    EXPECT_EQ(sb.read_file("work/my sorted/DOC/My 100%.DOC"), "bytes of My 100%.DOC");
    EXPECT_EQ(sb.read_file("work/R&D/R&D.TXT"), "bytes of R&D.TXT");
}

}  // namespace
