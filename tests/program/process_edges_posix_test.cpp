// The edges of the process, each made real before the start: standard
// streams closed, standard streams on a pipe that nobody reads, and a file
// size limit with SIGXFSZ at its default.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/sandbox.h"

namespace {

const std::string log_header = crlf("---- Hakowake.EXE - Error infomation LOG ----\n");

bool read_only(const std::string& p) {
    return (mode_bits(p) & 0222) == 0;
}

std::string arrow(const char* name, const char* dest) {
    std::string line = name;
    line.resize(13, ' ');
    return line + crlf("---> " + std::string(dest) + "\n");
}

// in/A.DOC and in/C.TXT are copied; in/B.DOC meets a newer out/DOC/B.DOC,
// which /SI keeps: one line on standard error, one in the log, and the
// source marked read-only.
struct three_files : sandbox {
    three_files() {
        write_config("head_path = out\r\nother_path = out/ETC\r\nA:.DOC = DOC\r\n");
        for (const char* name : {"A.DOC", "B.DOC", "C.TXT"}) {
            write_file(std::string("work/in/") + name, name);
            set_mtime_ns(path(std::string("work/in/") + name), local_ns(2024, 5, 6, 16, 0, 0));
        }
        write_file("work/out/DOC/B.DOC", "newer");
        set_mtime_ns(path("work/out/DOC/B.DOC"), local_ns(2030, 1, 1, 0, 0, 0));
    }

    const std::string comparison =
        dos("同名のファイルがあります  --SIZE--  ---DATE---  --TIME--\n"
            "  コピー元ファイル ･････         5  2024-05-06  16:00:00\n"
            "  コピー先ファイル ･････         5  2030-01-01  00:00:00\n");
    const std::string question = dos("[I]コピーしない  [N]新しい方をコピー  [O]上書きする ?");
    const std::string out_si = arrow("A.DOC", "out/DOC/A.DOC") + arrow("B.DOC", "out/DOC/B.DOC") +
                               comparison + arrow("C.TXT", "out/ETC/C.TXT");
    const std::string skipped = dos("コピーしませんでした\n");
    const std::string log_skipped =
        log_header + dos("ERROR:in/B.DOC    （コピーしませんでした）\n");
    const std::string batch = crlf(
        "COPY in/A.DOC out/DOC/A.DOC\nCOPY in/B.DOC out/DOC/B.DOC\nCOPY in/C.TXT out/ETC/C.TXT\n");

    /// The tree a copy run leaves: A and C copied, the newer B kept.
    void expect_copied() const {
        EXPECT_EQ(
            tree(path("work/out")),
            (std::vector<std::string>{"DOC/", "DOC/A.DOC", "DOC/B.DOC", "ETC/", "ETC/C.TXT"}));
        EXPECT_EQ(read_file("work/out/DOC/A.DOC"), "A.DOC");
        EXPECT_EQ(read_file("work/out/DOC/B.DOC"), "newer");
        EXPECT_EQ(read_file("work/out/ETC/C.TXT"), "C.TXT");
        EXPECT_FALSE(read_only(path("work/in/A.DOC")));
        EXPECT_TRUE(read_only(path("work/in/B.DOC")));
        EXPECT_FALSE(read_only(path("work/in/C.TXT")));
    }
};

struct stream_case {
    const char* what;
    std::vector<std::string> args;
    bool close_stdin;
    stream_end out, err;
};

// A closed standard stream is opened on /dev/null at the start, so neither
// the error log nor the batch script nor a copy takes its descriptor and
// receives the console's lines.
TEST(process_edges, closed_standard_streams_leave_the_files_alone) {
    const stream_case cases[] = {
        {"output closed", {"in/*", "/SI"}, false, stream_end::closed, stream_end::captured},
        {"output closed, batch", {"in/*", "/B"}, false, stream_end::closed, stream_end::captured},
        {"error closed", {"in/*", "/SI"}, false, stream_end::captured, stream_end::closed},
        {"all closed, the question gets no key",
         {"in/*"},
         true,
         stream_end::closed,
         stream_end::closed},
        {"all closed, batch", {"in/*", "/B"}, true, stream_end::closed, stream_end::closed},
    };
    for (const stream_case& c : cases) {
        SCOPED_TRACE(c.what);
        three_files f;
        run_options opt;
        opt.close_stdin = c.close_stdin;
        opt.out = c.out;
        opt.err = c.err;
        bool batch = c.args.back() == "/B";
        program_result r = f.run(c.args, opt);
        EXPECT_EQ(r.signal, 0);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, c.out == stream_end::captured ? f.out_si : "");
        EXPECT_EQ(r.err, c.err == stream_end::captured && !batch ? f.skipped : "");
        if (batch) {
            EXPECT_EQ(f.read_file("work/HAKOBE.BAT"), f.batch);
            EXPECT_EQ(f.read_file("work/HAKOWAKE.ERR"), log_header);
            EXPECT_EQ(tree(f.path("work/out")), (std::vector<std::string>{"DOC/", "DOC/B.DOC"}));
        } else {
            EXPECT_FALSE(f.exists("work/HAKOBE.BAT"));
            EXPECT_EQ(f.read_file("work/HAKOWAKE.ERR"), f.log_skipped);
            f.expect_copied();
        }
    }
}

// SIGPIPE is ignored: a console write to a pipe that nobody reads fails
// unnoticed, and the pass goes on with its copies, log lines and marks.
TEST(process_edges, a_pipe_nobody_reads_ends_nothing) {
    const stream_case cases[] = {
        {"output", {"in/*", "/SI"}, false, stream_end::broken_pipe, stream_end::captured},
        {"error", {"in/*", "/SI"}, false, stream_end::captured, stream_end::broken_pipe},
        {"both", {"in/*", "/SI"}, false, stream_end::broken_pipe, stream_end::broken_pipe},
    };
    for (const stream_case& c : cases) {
        SCOPED_TRACE(c.what);
        three_files f;
        run_options opt;
        opt.out = c.out;
        opt.err = c.err;
        program_result r = f.run(c.args, opt);
        EXPECT_EQ(r.signal, 0);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, c.out == stream_end::captured ? f.out_si : "");
        EXPECT_EQ(r.err, c.err == stream_end::captured ? f.skipped : "");
        EXPECT_EQ(f.read_file("work/HAKOWAKE.ERR"), f.log_skipped);
        f.expect_copied();
    }
}

// SIGXFSZ is ignored: a copy that reaches the file size limit fails as a
// full disk, its half copy or temporary is removed, and the run goes on.
TEST(process_edges, the_file_size_limit_is_a_full_disk) {
    for (bool overwrite : {false, true}) {
        SCOPED_TRACE(overwrite ? "overwrite" : "new copy");
        sandbox sb;
        sb.write_config("head_path = out\r\nother_path = out/ETC\r\nC:.DAT = DAT\r\n");
        const std::string big(300000, 'b');
        sb.write_file("work/in/B.DAT", big);
        set_mtime_ns(sb.path("work/in/B.DAT"), local_ns(2024, 5, 6, 16, 0, 0));
        sb.write_file("work/in/C.DAT", "small");
        sb.make_dir("work/out/DAT");
        std::string out = arrow("B.DAT", "out/DAT/B.DAT");
        std::vector<std::string> args = {"in/*.DAT"};
        if (overwrite) {
            sb.write_file("work/out/DAT/B.DAT", "old");
            set_mtime_ns(sb.path("work/out/DAT/B.DAT"), local_ns(2001, 9, 9, 1, 46, 40));
            args.emplace_back("/SO");
            out +=
                dos("同名のファイルがあります  --SIZE--  ---DATE---  --TIME--\n"
                    "  コピー元ファイル ･････    300000  2024-05-06  16:00:00\n"
                    "  コピー先ファイル ･････         3  2001-09-09  01:46:40\n");
        }
        run_options opt;
        opt.fsize_limit = 102400;
        program_result r = sb.run(args, opt);
        EXPECT_EQ(r.signal, 0);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, out + arrow("C.DAT", "out/DAT/C.DAT"));
        EXPECT_EQ(r.err, dos("ディスクが一杯です\n"));
        EXPECT_EQ(sb.read_file("work/HAKOWAKE.ERR"),
                  log_header + dos("ERROR:in/B.DAT    （ディスクが一杯です）\n"));
        std::vector<std::string> left = {"C.DAT"};
        if (overwrite) left.insert(left.begin(), "B.DAT");
        EXPECT_EQ(tree(sb.path("work/out/DAT")), left);
        EXPECT_EQ(sb.read_file("work/out/DAT/B.DAT"), overwrite ? "old" : "");
        EXPECT_EQ(sb.read_file("work/out/DAT/C.DAT"), "small");
        EXPECT_TRUE(sb.read_file("work/in/B.DAT") == big);
        EXPECT_TRUE(read_only(sb.path("work/in/B.DAT")));
    }
}

}  // namespace
