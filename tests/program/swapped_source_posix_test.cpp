// A listed file that is no ordinary file when its turn comes: a FIFO put in
// its place while the program waits at the same-name question of the file
// before it. The open must not wait for a writer that never comes; the file
// is reported and marked as any source that cannot be read, and the run
// goes on with the next file. A file to copy says it is no ordinary file; an
// LZH archive, as an archive of the other formats says it, cannot be read.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/sandbox.h"

namespace fs = std::filesystem;

namespace {

struct swap_case {
    const char* what;
    const char* swapped;   ///< the file that becomes a FIFO
    std::string its_line;  ///< its name line
    std::string message;   ///< its outcome's message
};

TEST(swapped_source, a_fifo_in_a_files_place_is_reported_and_the_run_goes_on) {
    const std::string question =
        dos("同名のファイルがあります  --SIZE--  ---DATE---  --TIME--\n"
            "  コピー元ファイル ･････         7  2020-01-01  12:00:00\n"
            "  コピー先ファイル ･････         4  2020-01-01  12:00:00\n"
            "[I]コピーしない  [N]新しい方をコピー  [O]上書きする ?I\n");
    const swap_case cases[] = {
        {"a file to copy", "B.DOC", crlf("B.DOC        ---> doc/B.DOC \n"),
         "通常のファイルではないので、読みませんでした"},
        {"an archive to scan", "B.LZH", "B.LZH        " + archive_note() + "\r\n",
         "ファイルが読めません"},
    };
    for (const swap_case& c : cases) {
        SCOPED_TRACE(c.what);
        sandbox sb;
        sb.write_config("O=etc\r\nA:.DOC=doc\r\n");
        const std::int64_t noon = local_ns(2020, 1, 1, 12, 0, 0);
        for (const char* name : {"A.DOC", "C.DOC"}) {
            sb.write_file(std::string("work/in/") + name, "source\n");
            set_mtime_ns(sb.path(std::string("work/in/") + name), noon);
        }
        sb.write_file(std::string("work/in/") + c.swapped, "a file\n");
        sb.write_file("work/doc/A.DOC", "old\n");
        set_mtime_ns(sb.path("work/doc/A.DOC"), noon);
        const std::string swapped = sb.path(std::string("work/in/") + c.swapped);

        run_options opt;
        opt.stdin_data = "I";
        opt.before_input = [&](int pid) {
            // The search has listed the file; while the program waits for
            // the key of the file before it, a FIFO takes its name.
            await_asleep(pid, 1, in_read_of(0));
            fs::remove(swapped);
            ASSERT_EQ(::mkfifo(swapped.c_str(), 0644), 0);
        };
        program_result r = sb.run({"in/*.*"}, opt);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, crlf("A.DOC        ---> doc/A.DOC \n") + question + c.its_line +
                             crlf("C.DOC        ---> doc/C.DOC \n"));
        EXPECT_EQ(r.err, dos("コピーしませんでした\n" + c.message + "\n"));
        EXPECT_EQ(sb.read_file("work/HAKOWAKE.ERR"),
                  dos("---- Hakowake.EXE - Error infomation LOG ----\n"
                      "ERROR:in/A.DOC    （コピーしませんでした）\n"
                      "ERROR:in/" +
                      std::string(c.swapped) + "    （" + c.message + "）\n"));
        // The FIFO is marked like any source that failed; the run went on.
        EXPECT_TRUE(fs::is_fifo(swapped));
        EXPECT_EQ(mode_bits(swapped) & 0222, 0);
        EXPECT_EQ(sb.read_file("work/doc/C.DOC"), "source\n");
        EXPECT_EQ(sb.read_file("work/doc/A.DOC"), "old\n");
        EXPECT_EQ(tree(sb.path("work/doc")), (std::vector<std::string>{"A.DOC", "C.DOC"}));
    }
}

}  // namespace
