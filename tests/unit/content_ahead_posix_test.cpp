// The looks at contents made ahead of the pass (--content): a file's facts
// made by a thread are the pass's answer, with no second look, while the
// file stays as it was looked at; a file that changes after its look and
// before its turn is looked at again and goes where it is now sent. The
// opens of every file are counted as the kernel reports them (inotify).
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "platform/posix_services.h"
#include "support/fault_services.h"
#include "support/in_process_run.h"
#include "support/sandbox.h"

namespace {

const std::string pdf = "%PDF-1.4\n1 0 obj\n<< >>\nendobj\ntrailer\n<< >>\n%%EOF\n";
const std::string png("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x01\0\0\0\x01\x08\x02\0\0\0\x90wS\xde",
                      33);
const std::string changing = "u20";

// The opens and the closes after reading of the files of one folder. The
// closes after writing are asked for too, so that the kernel never folds an
// open that follows a write into the write's open.
class folder_opens {
  public:
    explicit folder_opens(const std::string& dir) {
        fd_ = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
        if (fd_ >= 0)
            ::inotify_add_watch(fd_, dir.c_str(), IN_OPEN | IN_CLOSE_NOWRITE | IN_CLOSE_WRITE);
    }
    ~folder_opens() {
        if (fd_ >= 0) ::close(fd_);
    }
    bool watching() const { return fd_ >= 0; }
    /// Takes in what the kernel has reported, waiting at most `ms` for more.
    void take(int ms) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, ms) <= 0) return;
        alignas(inotify_event) char buf[8192];
        for (;;) {
            ssize_t n = ::read(fd_, buf, sizeof buf);
            if (n <= 0) return;
            for (ssize_t i = 0; i < n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(buf + i);
                if (e->len != 0) {
                    if (e->mask & IN_OPEN) ++opens[e->name];
                    if (e->mask & IN_CLOSE_NOWRITE) ++read_closes[e->name];
                }
                i += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
            }
        }
    }
    std::map<std::string, int> opens, read_closes;

  private:
    int fd_ = -1;
};

// At the changing file's turn (the pass's first look at its entry), once a
// thread has looked at it when `looked_first`, its PNG becomes a PDF.
class changes_at_turn : public fault_services {
  public:
    changes_at_turn(dos_services& inner, const std::string& root, folder_opens& opens,
                    bool looked_first)
        : fault_services(inner), root_(root), opens_(opens), looked_first_(looked_first) {}
    link_kind link_at(std::string_view path, std::optional<file_identity>* entry) override {
        if (entry != nullptr && path == "in/" + changing && !changed_) {
            changed_ = true;
            // The thread's look has ended when it closes the file; five
            // seconds is far beyond it on any machine.
            for (int waited = 0; looked_first_ && opens_.read_closes[changing] == 0 && waited < 50;
                 ++waited)
                opens_.take(100);
            EXPECT_TRUE(!looked_first_ || opens_.read_closes[changing] == 1)
                << "no thread looked at the file before its turn";
            spit(root_ + "/in/" + changing, pdf);
            set_mtime_ns(root_ + "/in/" + changing, 1700000000000000000LL);
        }
        return fault_services::link_at(path, entry);
    }

  private:
    std::string root_;
    folder_opens& opens_;
    bool looked_first_;
    bool changed_ = false;
};

struct run_view {
    int status = -1;
    std::string out, err, script;
    std::map<std::string, int> opens;
};

run_view run_with(const std::string& jobs) {
    scratch_dir dir;
    const std::string root = dir.path();
    spit(root + "/prog.CFG", "other_path = ETC\r\nA:.PDF = PDF\r\nB:.PNG = PIC\r\n");
    EXPECT_EQ(::mkdir((root + "/in").c_str(), 0755), 0);
    for (int i = 10; i < 40; ++i) {
        std::string n = "u";  // not "u" + a string, which GCC 12 warns of in a Release build
        n += std::to_string(i);
        spit(root + "/in/" + n, png);
        spit(root + "/in/" + n + ".PNG", pdf);  // its name's rule wins
    }
    run_view v;
    folder_opens opens(root + "/in");
    EXPECT_TRUE(opens.watching());
    char cwd[4096];
    if (::getcwd(cwd, sizeof cwd) == nullptr || ::chdir(root.c_str()) != 0) return v;
    {
        posix_services host;
        changes_at_turn sys(host, root, opens, jobs != "--jobs=1");
        std::vector<std::string> args = {root + "/prog", "in/*.*", "--config=prog.CFG",
                                         "--content", "/B", jobs};
        v.status = run_main_over(sys, args);
        v.out = sys.out;
        v.err = sys.err;
    }
    if (::chdir(cwd) != 0) v.status = -1;
    opens.take(0);
    v.script = slurp(root + "/HAKOBE.BAT");
    v.opens = opens.opens;
    return v;
}

TEST(content_ahead, a_look_made_ahead_is_the_answer_while_the_file_stays_as_it_was) {
    struct jobs_case {
        const char* jobs;
        int changing_opens;  ///< the opens of the file that changes at its turn
    };
    // One look at a time: the test's write, then the pass's look. Ahead: the
    // thread's look, the write, and the pass's look again.
    const jobs_case cases[] = {{"--jobs=1", 2}, {"--jobs=3", 3}};
    std::string serial_out, serial_script;
    for (const jobs_case& c : cases) {
        SCOPED_TRACE(c.jobs);
        run_view v = run_with(c.jobs);
        EXPECT_EQ(v.status, 0) << v.err;
        // The file that changed goes where it is sent now, as a PDF.
        EXPECT_NE(v.script.find("COPY in/" + changing + " PDF/" + changing + "\r\n"),
                  std::string::npos)
            << v.script;
        EXPECT_NE(v.script.find("COPY in/u19 PIC/u19\r\n"), std::string::npos) << v.script;
        // Every other file is opened once, by whoever looked at it; no file
        // that a rule names is opened.
        for (int i = 10; i < 40; ++i) {
            std::string n = "u";  // not "u" + a string, which GCC 12 warns of in a Release build
        n += std::to_string(i);
            EXPECT_EQ(v.opens[n], n == changing ? c.changing_opens : 1) << n;
            EXPECT_EQ(v.opens[n + ".PNG"], 0) << n;
        }
        if (serial_out.empty()) {
            serial_out = v.out;
            serial_script = v.script;
        }
        EXPECT_EQ(v.out, serial_out);
        EXPECT_EQ(v.script, serial_script);
    }
}

}  // namespace
