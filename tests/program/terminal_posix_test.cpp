// The program on a pseudo-terminal: what it shows there with --encoding and
// --progress, against what it writes when standard output is not a terminal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <filesystem>
#include <functional>
#include <mutex>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "platform/posix_services.h"
#include "run/run_main.h"
#include "support/lzh_build.h"
#include "support/sandbox.h"
#include "support/trace_services.h"

namespace {

struct shown {
    std::string bytes;  ///< what reached the terminal (or the pipe)
    int status = -1;
};

// Runs `body` in a child whose standard streams are a new pseudo-terminal
// (or, with on_terminal false, one pipe), and returns what it wrote and its
// exit status. The terminal passes bytes as written: no CR is added.
shown run_child(bool on_terminal, const std::function<int()>& body) {
    int fd = -1, pipe_fds[2] = {-1, -1};
    pid_t pid;
    if (on_terminal) {
        pid = ::forkpty(&fd, nullptr, nullptr, nullptr);
    } else {
        if (::pipe(pipe_fds) != 0) return {};
        pid = ::fork();
        fd = pipe_fds[0];
    }
    if (pid < 0) return {};
    if (pid == 0) {
        for (int sig : {SIGINT, SIGTERM, SIGHUP}) ::signal(sig, SIG_DFL);
        if (on_terminal) {
            struct termios t;
            if (::tcgetattr(STDOUT_FILENO, &t) == 0) {
                t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
                ::tcsetattr(STDOUT_FILENO, TCSANOW, &t);
            }
        } else {
            int null_in = ::open("/dev/null", O_RDONLY);
            ::dup2(null_in, 0);
            ::dup2(pipe_fds[1], 1);
            ::dup2(pipe_fds[1], 2);
            ::close(pipe_fds[0]);
            ::close(pipe_fds[1]);
        }
        ::_exit(body());
    }
    if (!on_terminal) ::close(pipe_fds[1]);
    shown r;
    char buf[65536];
    bool quiet = false;
    for (;;) {
        struct pollfd p = {fd, POLLIN, 0};
        if (::poll(&p, 1, child_time_limit_s * 1000) == 0) {
            quiet = true;  // stuck: ended below
            break;
        }
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0) {
            r.bytes.append(buf, static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        break;  // end of the pipe; EIO once the terminal's last user is gone
    }
    ::close(fd);
    const int ws = await_child(pid, "the run on a terminal", quiet ? 1 : child_time_limit_s);
    r.status = WIFEXITED(ws) ? WEXITSTATUS(ws) : -1;
    return r;
}

// The built program in a sandbox, with the given locale.
shown run_program(const sandbox& sb, bool on_terminal, const char* locale,
                  std::vector<std::string> args) {
    return run_child(on_terminal, [&] {
        if (::chdir(sb.path("work").c_str()) != 0) return 126;
        ::setenv("LC_ALL", locale, 1);
        std::string program = sb.program();
        std::vector<char*> argv = {program.data()};
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execv(program.c_str(), argv.data());
        return 127;
    });
}

TEST(terminal, output_in_utf8_reaches_a_utf8_terminal_as_it_is) {
    sandbox sb;
    std::string rule;
    for (int i = 0; i < 38; ++i) rule += "─";
    const std::string banner =
        crlf(" < Hakowake.EXE >  LZHファイル自動分類ツール for MS-DOS  Version 1.21\n\x1b[36m" +
             rule + "\x1b[0m\n書式 : Hakowake filename [/options] ...\n");
    // Code page 932 is shown as UTF-8 there; UTF-8 output is not converted
    // a second time.
    shown cp932 = run_program(sb, true, "C.UTF-8", {"/?"});
    shown utf8 = run_program(sb, true, "C.UTF-8", {"--encoding=utf-8", "/?"});
    EXPECT_EQ(cp932.bytes.substr(0, banner.size()), banner);
    EXPECT_EQ(utf8.bytes, cp932.bytes);
    EXPECT_EQ(utf8.status, 0);

    // A terminal without a UTF-8 locale gets the bytes as they are written
    // anywhere else.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"/?"}, {"--encoding=utf-8", "/?"}, {"--lang=en", "/?"}}) {
        SCOPED_TRACE(args[0]);
        EXPECT_EQ(run_program(sb, true, "C", args).bytes, sb.run(args).out);
    }
    EXPECT_EQ(run_program(sb, true, "C", {"--encoding=utf-8", "/?"}).bytes, utf8.bytes);
}

TEST(terminal, a_short_copy_shows_no_progress) {
    sandbox sb;
    sb.write_config("O=out/etc\r\nA:.DOC=out/doc\r\n");
    sb.write_file("work/in/A.DOC", std::string(100000, 'a'));
    shown with = run_program(sb, true, "C", {"in/*.*", "--progress"});
    std::filesystem::remove_all(sb.path("work/out"));
    shown without = run_program(sb, true, "C", {"in/*.*"});
    EXPECT_EQ(with.bytes, without.bytes);
    EXPECT_EQ(with.bytes, crlf("A.DOC        ---> " + joined({"out/doc", "A.DOC"}) + "\n"));
    EXPECT_EQ(with.status, 0);
}

/// The real services with a clock that moves 10 ms on at every read, so that
/// a copy of a few megabytes takes seconds, and a kernel that copies 30000
/// bytes a call, as a server may.
class slow_clock_services : public trace_services {
  public:
    using trace_services::trace_services;
    std::int64_t clock_ms() override { return now_ += 10; }
    kernel_copy_result kernel_copy(dos_handle from, dos_handle to, std::int64_t most) override {
        return trace_services::kernel_copy(from, to, most < 30000 ? most : 30000);
    }

  private:
    std::int64_t now_ = 0;
};

TEST(terminal, the_progress_of_a_long_copy_is_shown_there_and_erased) {
    scratch_dir root;
    const std::string dir = root.path();
    std::filesystem::create_directories(dir + "/bin");
    spit(dir + "/bin/prog.CFG", "O=out/etc\r\nA:.DOC=out/doc\r\n");
    std::filesystem::create_directories(dir + "/in");
    spit(dir + "/in/A.DOC", std::string(130 * 30000, 'a'));
    spit(dir + "/in/B.DOC", "b");
    auto sort = [&](bool on_terminal) {
        std::filesystem::remove_all(dir + "/out");
        return run_child(on_terminal, [&] {
            if (::chdir(dir.c_str()) != 0) return 126;
            std::string program = dir + "/bin/prog";
            std::vector<std::string> args = {program, "in/*.*", "--progress", "--lang=en"};
            std::vector<char*> argv;
            for (std::string& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            posix_services host;
            slow_clock_services sys(host, program);
            return run_main(sys, static_cast<int>(args.size()), argv.data());
        });
    };
    const std::string a = crlf("A.DOC        ---> out/doc/A.DOC\n");
    const std::string b = crlf("B.DOC        ---> out/doc/B.DOC\n");
    const std::string first = " 76%  3.0 MB of 3.9 MB  3.0 MB/s  0:01 left";
    const std::string second = " 96%  3.7 MB of 3.9 MB  3.0 MB/s  0:01 left";
    shown terminal = sort(true);
    EXPECT_EQ(terminal.bytes,
              a + "\r" + first + "\r" + second + "\r" + std::string(first.size(), ' ') + "\r" + b);
    EXPECT_EQ(terminal.status, 0);
    // Redirected, the same run writes what it writes without the option.
    shown redirected = sort(false);
    EXPECT_EQ(redirected.bytes, a + b);
    EXPECT_EQ(redirected.status, 0);
    EXPECT_EQ(std::filesystem::file_size(dir + "/out/doc/A.DOC"), 130u * 30000);
}

/// The real services arranged so that the pass's meter shows, the same every
/// time: the first file's name waits until all four copies have begun (each
/// by a worker, the first file's too), each copy's first bytes wait for the
/// first meter line, and the clock, which only the pass reads, moves 600 ms
/// at every read. The kernel copies 30000 bytes a call.
class gated_copy_services : public trace_services {
  public:
    using trace_services::trace_services;
    dos_error create_unnamed(std::string_view p, dos_handle& h) override {
        dos_error e = trace_services::create_unnamed(p, h);
        std::lock_guard<std::mutex> hold(lock_);
        if (e == dos_error::none) copies_.insert(h);
        return e;
    }
    kernel_copy_result kernel_copy(dos_handle from, dos_handle to, std::int64_t most) override {
        at_gate(to);
        return trace_services::kernel_copy(from, to, most < 30000 ? most : 30000);
    }
    long write(dos_handle h, const void* buf, std::size_t n) override {
        at_gate(h);
        return trace_services::write(h, buf, n);
    }
    void console_write(console_stream s, std::string_view bytes) override {
        std::unique_lock<std::mutex> hold(lock_);
        if (bytes.find("A.DOC") != std::string_view::npos)
            changed_.wait_for(hold, std::chrono::seconds(10), [this] { return begun_ == 4; });
        if (bytes.size() > 1 && bytes[0] == '\r' && bytes[1] != '\n' && bytes[1] != ' ') {
            drawn_ = true;
            changed_.notify_all();
        }
        hold.unlock();
        trace_services::console_write(s, bytes);
    }
    std::int64_t clock_ms() override { return now_ += 600; }

  private:
    // The first transfer into a new file: its copy has begun, and waits.
    void at_gate(dos_handle to) {
        std::unique_lock<std::mutex> hold(lock_);
        if (copies_.erase(to) == 0) return;
        ++begun_;
        changed_.notify_all();
        changed_.wait_for(hold, std::chrono::seconds(10), [this] { return drawn_; });
    }

    std::mutex lock_;
    std::condition_variable changed_;
    std::set<dos_handle> copies_;  ///< new files not yet written to
    int begun_ = 0;
    bool drawn_ = false;
    std::int64_t now_ = 0;
};

/// The meter lines of terminal output, each drawn as CR and its text and
/// blanked with CR, blanks, CR, taken out of it.
struct meter_lines {
    std::vector<std::string> lines;  ///< as drawn, without their CR or padding
    std::string rest;                ///< everything else
    bool erased = true;              ///< every run of lines blanked over its widest
};

meter_lines take_meter(const std::string& bytes) {
    meter_lines m;
    std::size_t i = 0;
    while (i < bytes.size()) {
        if (bytes[i] != '\r' || (i + 1 < bytes.size() && bytes[i + 1] == '\n')) {
            m.rest += bytes[i++];
            continue;
        }
        std::size_t widest = 0;
        for (;;) {
            std::size_t end = bytes.find('\r', i + 1);
            if (end == std::string::npos) {
                m.erased = false;
                return m;
            }
            std::string piece = bytes.substr(i + 1, end - i - 1);
            i = end;
            if (piece.find_first_not_of(' ') == std::string::npos) {
                m.erased = m.erased && piece.size() == widest;
                ++i;
                break;
            }
            widest = std::max(widest, piece.size());
            m.lines.push_back(piece.substr(0, piece.find_last_not_of(' ') + 1));
        }
    }
    return m;
}

TEST(terminal, four_workers_show_one_meter_for_the_pass_and_erase_it) {
    scratch_dir root;
    const std::string dir = root.path();
    std::filesystem::create_directories(dir + "/bin");
    spit(dir + "/bin/prog.CFG", "O=out/etc\r\nA:.DOC=out/doc\r\n");
    std::filesystem::create_directories(dir + "/in");
    // The folder is there: no copy waits for the pass to make it.
    std::filesystem::create_directories(dir + "/out/doc");
    std::string arrows;
    for (const char* name : {"A.DOC", "B.DOC", "C.DOC", "D.DOC"}) {
        spit(dir + "/in/" + name, std::string(130 * 30000, name[0]));
        arrows += crlf(std::string(name) + "        ---> out/doc/" + name + "\n");
    }
    shown terminal = run_child(true, [&] {
        if (::chdir(dir.c_str()) != 0) return 126;
        std::string program = dir + "/bin/prog";
        std::vector<std::string> args = {program, "in/*.*", "--progress", "--lang=en", "--jobs=4"};
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_services host;
        gated_copy_services sys(host, program);
        return run_main(sys, static_cast<int>(args.size()), argv.data());
    });
    EXPECT_EQ(terminal.status, 0);
    // The pass waits on the first file's copy while all four have begun: the
    // line gives the pass's figures, not one copy's, and is gone at the end.
    meter_lines m = take_meter(terminal.bytes);
    EXPECT_EQ(m.rest, arrows);
    EXPECT_TRUE(m.erased) << terminal.bytes;
    ASSERT_FALSE(m.lines.empty()) << terminal.bytes;
    EXPECT_EQ(m.lines.front(), "0 of 4 files    0%  0.0 kB of 15.6 MB  0.0 kB/s  -:-- left");
    // Once the copies go on, the lines that follow depend on their pace.
    const std::regex line(
        "[0-3] of 4 files +[0-9]+%  [0-9.]+ [kM]B of 15.6 MB  [0-9.]+ [kM]B/s  "
        "([0-9]+:[0-9][0-9]|-:--) left");
    for (const std::string& l : m.lines) EXPECT_TRUE(std::regex_match(l, line)) << l;
    for (const char* name : {"A.DOC", "B.DOC", "C.DOC", "D.DOC"})
        EXPECT_EQ(std::filesystem::file_size(dir + "/out/doc/" + name), 130u * 30000);
}

// A name cannot drive the terminal: its control characters are shown as
// '?' on the name line, the arrow line, the member listing and in messages.
// Redirected, the log and the script keep every byte.
TEST(terminal, control_characters_of_names_are_shown_as_question_marks) {
    sandbox sb;
    sb.write_config("other_path = ETC\nA:.DOC = DOC\nB:.C = SRC\n");
    const std::string title = "T\x1b]0;owned\x07\x1b[31m.DOC";
    sb.write_file(
        "work/C\xc2\x9b"
        "31m.DOC",
        "c");
    sb.write_file("work/" + title, "t");
    sb.write_file("work/\x83\x7e\x81\x80.DOC", "p");  // code page 932 pairs
    sb.write_file("work/\x9b.DOC", "l");              // a lone C1 byte
    sb.write_file("work/Z.LZH", lzh_archive({{.name = "M\x1b[2J.C"}}));
    const std::vector<std::string> args = {"*.*", "/V", "/B"};
    shown terminal = run_program(sb, true, "C", args);
    EXPECT_EQ(terminal.bytes, crlf("C?31m.DOC    ---> DOC/C?31m.DOC\n"
                                   "T?]0;owned??[31m.DOC ---> DOC/T?]0;owned??[31m.DOC\n"
                                   "Z.LZH        ") +
                                  archive_note() + member_heading() +
                                  crlf("M?[2J.C             3 No.02  B\n") + member_rule() +
                                  crlf("---> SRC/Z.LZH \n"
                                       "\x83\x7e\x81\x80.DOC     ---> DOC/\x83\x7e\x81\x80.DOC\n"
                                       "?.DOC        ---> DOC/?.DOC \n"));
    EXPECT_EQ(terminal.status, 0);
    const std::string script = slurp(sb.path("work/HAKOBE.BAT"));

    program_result redirected = sb.run(args);
    EXPECT_EQ(redirected.out, crlf("C\xc2\x9b"
                                   "31m.DOC   ---> DOC/C\xc2\x9b"
                                   "31m.DOC\n" +
                                   title + " ---> DOC/" + title + "\nZ.LZH        ") +
                                  archive_note() + member_heading() +
                                  crlf("M\x1b[2J.C             3 No.02  B\n") + member_rule() +
                                  crlf("---> SRC/Z.LZH \n"
                                       "\x83\x7e\x81\x80.DOC     ---> DOC/\x83\x7e\x81\x80.DOC\n"
                                       "\x9b.DOC        ---> DOC/\x9b.DOC \n"));
    EXPECT_EQ(slurp(sb.path("work/HAKOBE.BAT")), script);
    EXPECT_NE(script.find("'DOC/" + title + "'"), std::string::npos);

    // In a message, and in the log, which keeps the name as it is.
    shown message = run_program(sb, true, "C", {"*.DOC", "x\x1b[2J"});
    EXPECT_EQ(message.bytes, crlf("Can't load two files.(*.DOC),(x?[2J)\n"));
    EXPECT_EQ(message.status, 1);
    sb.write_file("work/in/" + title, "new");
    sb.write_file("work/DOC/" + title, "old");
    shown kept = run_program(sb, true, "C", {"in/*.*", "/SI"});
    EXPECT_EQ(kept.status, 0);
    EXPECT_NE(kept.bytes.find("T?]0;owned??[31m.DOC"), std::string::npos);
    EXPECT_EQ(kept.bytes.find('\x1b'), std::string::npos);
    EXPECT_NE(slurp(sb.path("work/HAKOWAKE.ERR")).find("ERROR:in/" + title), std::string::npos);
}

}  // namespace

namespace {

// Under --modern the archive note, with its backspaces, is for a person
// watching: a pipe gets the lines alone.
TEST(terminal, the_archive_note_under_modern_is_drawn_on_a_terminal_alone) {
    for (bool on_terminal : {true, false}) {
        SCOPED_TRACE(on_terminal ? "a terminal" : "a pipe");
        sandbox sb;
        sb.write_config("head_path = out\nother_path = out/ETC\nA:.TXT = TXT\n");
        sb.write_file("work/in/A.LZH", lzh_archive({{"B.TXT"}}));
        shown r = run_program(sb, on_terminal, "C.UTF-8", {"in/A.LZH", "--modern"});
        const std::string note = on_terminal ? "... searching" + std::string(13, '\b') : "";
        EXPECT_EQ(r.bytes, "A.LZH        " + note + "---> out/TXT/A.LZH\n");
        EXPECT_EQ(r.status, 0);
    }
}

}  // namespace
