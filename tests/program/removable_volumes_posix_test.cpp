// Sorting onto the file systems of sticks and cards, mounted for real:
// exFAT through exfat-fuse on a loop device, and FAT through fusefat on an
// image file. Both fold letter case, give one file another number under
// another spelling or once the kernel has forgotten it, and have no unnamed
// files, no rename that never replaces and no hard links. The kernel's caches
// are dropped all through each run. Mounting needs root, as the test command
// runs; without it, or without the tools, the cases are skipped.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/sandbox.h"

namespace {

enum class volume_kind { exfat, fat };

const char* name_of(volume_kind k) {
    return k == volume_kind::exfat ? "exFAT (exfat-fuse)" : "FAT (fusefat)";
}

bool sh(const std::string& cmd) {
    return std::system((cmd + " </dev/null >/dev/null 2>&1").c_str()) == 0;
}

std::string sh_out(const std::string& cmd) {
    std::string out;
    if (FILE* p = ::popen((cmd + " 2>/dev/null").c_str(), "r")) {
        char buf[256];
        while (std::fgets(buf, sizeof buf, p)) out += buf;
        ::pclose(p);
    }
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

/// Why the volumes cannot be mounted here; empty when they can.
std::string missing_facility(volume_kind k) {
    if (::geteuid() != 0) return "mounting a volume needs root";
    if (::access("/dev/fuse", R_OK | W_OK) != 0) return "no /dev/fuse";
    const char* tools = k == volume_kind::exfat
                            ? "command -v mkfs.exfat && command -v mount.exfat-fuse && "
                              "command -v losetup"
                            : "command -v mkfs.fat && command -v fusefat";
    if (!sh(tools)) return std::string("the tools of ") + name_of(k) + " are not installed";
    return {};
}

/// A fresh volume of `k` mounted at work/stick of the sandbox, unmounted
/// (and its loop device detached) when it goes.
class stick {
  public:
    stick(const sandbox& sb, volume_kind k)
        : image_(sb.path("stick.img")), at_(sb.path("work/stick")) {
        sb.make_dir("work/stick");
        if (!sh("truncate -s 96M '" + image_ + "'")) return;
        if (k == volume_kind::exfat) {
            if (!sh("mkfs.exfat '" + image_ + "'")) return;
            loop_ = sh_out("losetup -f --show '" + image_ + "'");
            if (loop_.empty()) return;
            mounted_ = sh("mount.exfat-fuse '" + loop_ + "' '" + at_ + "'");
        } else {
            if (!sh("mkfs.fat '" + image_ + "'")) return;
            mounted_ = sh("fusefat -o rw+ '" + image_ + "' '" + at_ + "'");
        }
        struct stat a, b;
        mounted_ = mounted_ && ::stat(sb.path("work").c_str(), &a) == 0 &&
                   ::stat(at_.c_str(), &b) == 0 && a.st_dev != b.st_dev;
    }
    ~stick() {
        if (mounted_ && !sh("umount '" + at_ + "' || fusermount -u '" + at_ + "'"))
            ADD_FAILURE() << "cannot unmount " << at_;
        if (!loop_.empty() && !sh("losetup -d '" + loop_ + "'"))
            ADD_FAILURE() << "cannot detach " << loop_;
    }
    stick(const stick&) = delete;
    stick& operator=(const stick&) = delete;
    bool mounted() const { return mounted_; }

  private:
    std::string image_, at_, loop_;
    bool mounted_ = false;
};

/// Drops the kernel's caches of pages, entries and files again and again
/// while it lives, so that FUSE file systems renumber what they serve.
class cache_pressure {
  public:
    cache_pressure()
        : thread_([this] {
              while (!stop_) {
                  int fd = ::open("/proc/sys/vm/drop_caches", O_WRONLY | O_CLOEXEC);
                  if (fd >= 0) {
                      [[maybe_unused]] ssize_t n = ::write(fd, "3", 1);
                      ::close(fd);
                  }
                  ::usleep(2000);
              }
          }) {}
    ~cache_pressure() {
        stop_ = true;
        thread_.join();
    }

  private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

const char* const rules = "head_path = stick\nother_path = stick/ETC\nA:.DOC = DOC\n";
const std::string log_header = crlf("---- Hakowake.EXE - Error infomation LOG ----\n");
const std::string sorted_earlier =
    "同名のファイルをこの実行で先に振り分けたので、コピーしませんでした";

// REPORT.DOC and report.doc in one folder, moved with /SO onto a volume that
// takes both names for one: the first is sorted, the second meets it and
// is kept back as a name this run sorted already, whatever number the volume
// gives the copy by then. No bytes are lost, serially and with workers.
TEST(removable_volumes, two_spellings_of_one_name_keep_both_files) {
    for (volume_kind k : {volume_kind::exfat, volume_kind::fat}) {
        if (std::string why = missing_facility(k); !why.empty()) GTEST_SKIP() << why;
        for (const char* jobs : {"--jobs=1", "--jobs=8"}) {
            SCOPED_TRACE(std::string(name_of(k)) + ", " + jobs);
            sandbox sb;
            stick s(sb, k);
            ASSERT_TRUE(s.mounted()) << "cannot mount " << name_of(k);
            sb.write_config(rules);
            sb.write_file("work/in/REPORT.DOC", "the first report\n");
            sb.write_file("work/in/report.doc", "the second report\n");
            program_result r;
            {
                cache_pressure pressure;
                r = sb.run({"in/*.*", "--move", "/SO", jobs});
            }
            EXPECT_EQ(r.out, crlf("REPORT.DOC   ---> stick/DOC/REPORT.DOC\n"
                                  "report.doc   ---> stick/DOC/report.doc\n"));
            EXPECT_EQ(r.err, dos(sorted_earlier + "\n"));
            EXPECT_EQ(r.status, 0);
            EXPECT_EQ(sb.read_file("work/HAKOWAKE.ERR"),
                      log_header + dos("ERROR:in/report.doc（" + sorted_earlier + "）\n"));
            EXPECT_EQ(tree(sb.path("work/stick")),
                      (std::vector<std::string>{"DOC/", "DOC/REPORT.DOC"}));
            EXPECT_EQ(sb.read_file("work/stick/DOC/REPORT.DOC"), "the first report\n");
            EXPECT_EQ(tree(sb.path("work/in")), std::vector<std::string>{"report.doc"});
            EXPECT_EQ(sb.read_file("work/in/report.doc"), "the second report\n");
        }
    }
}

// With workers and the journal, the first file goes into a folder the stick
// does not hold yet and the rest into one it holds: copies that workers made
// of the later files while the pass makes the first one's folder go, and are
// made again. Every copy comes whole under its own name, no temporary stays,
// and the undo brings every file back. On exFAT: fusefat stamps a file again
// when it is read and renumbers it under cache pressure, so a move there may
// keep a source, or an undo a copy, both whole and said, now and then.
TEST(removable_volumes, copies_dropped_while_a_folder_is_made_come_whole_and_go_back) {
    constexpr int files = 40;
    auto bytes_of = [](int i) { return std::to_string(i) + std::string(50000 + i * 1000, 'b'); };
    for (volume_kind k : {volume_kind::exfat}) {
        if (std::string why = missing_facility(k); !why.empty()) GTEST_SKIP() << why;
        SCOPED_TRACE(name_of(k));
        sandbox sb;
        stick s(sb, k);
        ASSERT_TRUE(s.mounted()) << "cannot mount " << name_of(k);
        sb.write_config(std::string(rules) + "A:.TXT = TXT\n");
        sb.make_dir("work/stick/DOC");
        sb.write_file("work/in/F00.TXT", bytes_of(0));
        for (int i = 1; i < files; ++i)
            sb.write_file("work/in/F" + std::to_string(10 + i) + ".DOC", bytes_of(i));
        program_result r;
        {
            cache_pressure pressure;
            r = sb.run({"in/*.*", "--move", "--jobs=8", "--journal=j"});
        }
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        std::vector<std::string> expected = {"DOC/", "TXT/", "TXT/F00.TXT"};
        for (int i = 1; i < files; ++i) expected.push_back("DOC/F" + std::to_string(10 + i) + ".DOC");
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(tree(sb.path("work/stick")), expected);
        EXPECT_TRUE(sb.read_file("work/stick/TXT/F00.TXT") == bytes_of(0));
        for (int i = 1; i < files; ++i)
            EXPECT_TRUE(sb.read_file("work/stick/DOC/F" + std::to_string(10 + i) + ".DOC") ==
                        bytes_of(i))
                << i << " is not a whole copy";
        EXPECT_TRUE(tree(sb.path("work/in")).empty());

        program_result undo = sb.run({"--undo=j", "--lang=en"});
        EXPECT_EQ(undo.status, 0) << undo.err;
        EXPECT_EQ(tree(sb.path("work/in")).size(), static_cast<std::size_t>(files))
            << undo.out << undo.err;
        EXPECT_TRUE(sb.read_file("work/in/F00.TXT") == bytes_of(0));
        for (int i = 1; i < files; ++i)
            EXPECT_TRUE(sb.read_file("work/in/F" + std::to_string(10 + i) + ".DOC") == bytes_of(i))
                << i << " is not back whole";
        for (const std::string& rel : tree(sb.path("work/stick")))
            EXPECT_EQ(rel.back(), '/') << "left on the stick after the undo: " << rel << "\n"
                                       << undo.out << undo.err;
    }
}

// A run killed at any moment (kill -9) leaves under every final name a
// whole copy of its source, with its stamp, serially and with workers; only
// the program's private temporaries may be left besides, and the next run
// that writes into the folder removes them and sorts the rest.
TEST(removable_volumes, a_killed_run_leaves_only_whole_files_under_their_names) {
    constexpr int files = 60;
    const std::string source(600000, 's');
    auto bytes_of = [&](int i) { return std::to_string(i) + source; };
    int kills = 0;
    for (volume_kind k : {volume_kind::exfat, volume_kind::fat}) {
        if (std::string why = missing_facility(k); !why.empty()) GTEST_SKIP() << why;
        for (const char* jobs : {"--jobs=1", "--jobs=8"}) {
            for (int delay_ms : {40, 250}) {
                SCOPED_TRACE(std::string(name_of(k)) + ", " + jobs + ", killed after " +
                             std::to_string(delay_ms) + " ms");
                sandbox sb;
                stick s(sb, k);
                ASSERT_TRUE(s.mounted()) << "cannot mount " << name_of(k);
                sb.write_config(rules);
                for (int i = 0; i < files; ++i) {
                    std::string rel = "work/in/F" + std::to_string(10 + i) + ".DOC";
                    sb.write_file(rel, bytes_of(i));
                    set_mtime_ns(sb.path(rel), 1600000000LL * 1000000000LL + i * 2000000000LL);
                }
                pid_t pid = ::fork();
                if (pid == 0) {
                    int null = ::open("/dev/null", O_RDWR);
                    for (int fd = 0; fd < 3; ++fd) ::dup2(null, fd);
                    if (::chdir(sb.path("work").c_str()) != 0) ::_exit(126);
                    ::execl(sb.program().c_str(), sb.program().c_str(), "in/*.*", jobs,
                            static_cast<char*>(nullptr));
                    ::_exit(127);
                }
                {
                    cache_pressure pressure;
                    ::usleep(static_cast<useconds_t>(delay_ms) * 1000);
                    ::kill(pid, SIGKILL);
                    int ws = 0;
                    ::waitpid(pid, &ws, 0);
                    if (WIFSIGNALED(ws)) ++kills;
                }
                auto check_named = [&](bool all) -> int {
                    int whole = 0;
                    for (const std::string& rel : tree(sb.path("work/stick"))) {
                        if (rel.back() == '/') continue;
                        std::string leaf = rel.substr(rel.rfind('/') + 1);
                        if (leaf.rfind(".hk", 0) == 0) {
                            EXPECT_FALSE(all) << "a temporary stays after a whole run: " << rel;
                            continue;
                        }
                        EXPECT_EQ(rel.substr(0, 5), "DOC/F") << rel;
                        if (rel.substr(0, 5) != "DOC/F") continue;
                        int i = std::stoi(leaf.substr(1)) - 10;
                        // The stamp first: fusefat stamps a file again when
                        // it is merely read and closed. It also forgets a
                        // renamed file's stamp under cache pressure, which
                        // the program gives again by name right after the
                        // rename: a kill between the two leaves a whole file
                        // with the time of its copy there.
                        if (!all && k == volume_kind::exfat) {
                            EXPECT_EQ(mtime_ns(sb.path("work/stick/" + rel)),
                                      mtime_ns(sb.path("work/in/" + leaf)))
                                << rel;
                        }
                        EXPECT_TRUE(sb.read_file("work/stick/" + rel) == bytes_of(i))
                            << rel << " is not a whole copy";
                        ++whole;
                    }
                    return whole;
                };
                check_named(false);
                // The run again: the rest is sorted, what the killed one left
                // under its own names is met as files that exist (kept, /SI).
                program_result again = sb.run({"in/*.*", "/SI", jobs});
                EXPECT_EQ(again.status, 0) << again.err;
                EXPECT_EQ(check_named(true), files);
            }
        }
    }
    std::printf("removable volumes: %d runs killed with SIGKILL, every final name whole\n", kills);
}

}  // namespace
