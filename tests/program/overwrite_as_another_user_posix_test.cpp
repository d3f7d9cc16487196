// An overwrite by a user who may write the destination file but not its
// folder: the folder refuses the temporary, so the copy goes in place, never
// through a link to a file outside the tree. Run for real as another user
// (nobody), over a folder owned by root.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "support/sandbox.h"

namespace {

constexpr uid_t nobody = 65534;
const char* const setpriv = "/usr/bin/setpriv";

TEST(overwrite_as_another_user, a_writable_file_in_a_folder_that_refuses_new_entries) {
    if (::geteuid() != 0 || ::access(setpriv, X_OK) != 0)
        GTEST_SKIP() << "needs root and setpriv to run the program as another user";
    struct user_case {
        const char* name;
        int dst_mode;
        std::string message;  // the outcome's message, or "" when copied
        bool link = false;    // the destination is a link to a file outside the tree
    };
    const user_case cases[] = {
        {"a file every user may write: overwritten in place", 0666, ""},
        {"a file only root may write: refused, nothing changed", 0644,
         "同名ファイルがリードオンリーです。コピーしませんでした"},
        {"a link to a file every user may write: refused, nothing written through it", 0666,
         "同名ファイルがリードオンリーです。コピーしませんでした", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sandbox sb;
        sb.write_config("head_path = out\r\nother_path = out/ETC\r\nC:.DAT = DAT\r\n");
        sb.write_file("work/in/A.DAT", "the newer one");
        set_mtime_ns(sb.path("work/in/A.DAT"), local_ns(2024, 5, 6, 16, 0, 0));
        const std::string file = c.link ? "outside.DAT" : "work/out/DAT/A.DAT";
        sb.write_file(file, "old");
        const std::int64_t old_time = local_ns(2024, 5, 6, 15, 59, 58);
        set_mtime_ns(sb.path(file), old_time);
        if (c.link) {
            sb.make_dir("work/out/DAT");
            std::filesystem::create_symlink("../../../outside.DAT", sb.path("work/out/DAT/A.DAT"));
        }
        // The user's own working folder and source; root's destination
        // folder (0755) with the file in it.
        for (const char* d : {"", "bin", "work/out", "work/out/DAT"})
            ASSERT_EQ(::chmod(sb.path(d).c_str(), 0755), 0) << d;
        for (const char* p : {"work", "work/in", "work/in/A.DAT"})
            ASSERT_EQ(::chown(sb.path(p).c_str(), nobody, nobody), 0) << p;
        ASSERT_EQ(::chmod(sb.path(file).c_str(), c.dst_mode), 0);

        const std::int64_t started =
            (static_cast<std::int64_t>(std::time(nullptr)) - 1) * 1000000000;
        program_result r = run_process(
            setpriv,
            {"--reuid=65534", "--regid=65534", "--clear-groups", sb.program(), "in/A.DAT", "/SO"},
            {}, sb.path("work"));
        bool copied = c.message.empty();
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, dos("A.DAT        ---> out/DAT/A.DAT\n"
                             "同名のファイルがあります  --SIZE--  ---DATE---  --TIME--\n"
                             "  コピー元ファイル ･････        13  2024-05-06  16:00:00\n"
                             "  コピー先ファイル ･････         3  2024-05-06  15:59:58\n"));
        EXPECT_EQ(r.err, copied ? "" : dos(c.message + "\n"));
        EXPECT_EQ(sb.read_file("work/out/DAT/A.DAT"), copied ? "the newer one" : "old");
        EXPECT_EQ(mode_bits(sb.path("work/out/DAT/A.DAT")), c.dst_mode);
        EXPECT_EQ(tree(sb.path("work/out")), (std::vector<std::string>{"DAT/", "DAT/A.DAT"}));
        const std::string header = "---- Hakowake.EXE - Error infomation LOG ----\n";
        if (copied) {
            // Only a file's owner may set its times, so the copy keeps the
            // time it was written at; the source is not marked.
            EXPECT_GT(mtime_ns(sb.path("work/out/DAT/A.DAT")), started);
            EXPECT_EQ(sb.read_file("work/HAKOWAKE.ERR"), dos(header));
            EXPECT_EQ(mode_bits(sb.path("work/in/A.DAT")), 0644);
        } else {
            EXPECT_EQ(mtime_ns(sb.path("work/out/DAT/A.DAT")), old_time);
            EXPECT_EQ(sb.read_file("work/HAKOWAKE.ERR"),
                      dos(header + "ERROR:in/A.DAT    （" + c.message + "）\n"));
            EXPECT_EQ(mode_bits(sb.path("work/in/A.DAT")), 0444);
        }
    }
}

}  // namespace
