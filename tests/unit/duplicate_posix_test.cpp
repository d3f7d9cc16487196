// The same-name decision when a running program holds the destination.
#include "transfer/duplicate.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "same_name_fixture.h"
#include "transfer/copy.h"

namespace {

// A program running from the destination holds it: it cannot be opened for
// writing, so it is left alone rather than renamed over.
TEST_F(same_name, a_destination_held_by_a_running_program_is_left_alone) {
    prepare(two_later, base);
    std::filesystem::copy_file("/bin/sleep", at("out/SRC.DAT"),
                               std::filesystem::copy_options::overwrite_existing);
    ::chmod(at("out/SRC.DAT").c_str(), 0755);
    std::string held = slurp(at("out/SRC.DAT"));
    pid_t pid = ::fork();
    if (pid == 0) {
        ::execl(at("out/SRC.DAT").c_str(), "sleep", "30", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ASSERT_GT(pid, 0);
    // Wait until the program runs from the file.
    for (int i = 0; i < 200; ++i) {
        int fd = ::open(at("out/SRC.DAT").c_str(), O_WRONLY);
        if (fd < 0) break;
        ::close(fd);
        ::usleep(10000);
    }
    rs.settings.dup_policy = 'O';
    outcome got = copy();
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    EXPECT_EQ(got, outcome_code::read_only);
    EXPECT_TRUE(slurp(at("out/SRC.DAT")) == held);
    EXPECT_EQ(sys.calls(svc_call::create_temp), 0);
}

}  // namespace
