// A transfer test's body in a forked child, for the POSIX tests of the
// copy engine: limits and privileges set there never touch the test runner.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include "support/sandbox.h"

/// Runs `body` in a child process (for limits and privileges that must
/// not touch the test runner) and returns its exit status, -1 when it
/// did not exit normally.
inline int in_child(const std::function<int()>& body) {
    pid_t pid = ::fork();
    if (pid == 0) ::_exit(body());
    int status = 0;
    if (pid < 0) return -1;
    status = await_child(pid, "the copy under test", 120);
    if (!WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}
