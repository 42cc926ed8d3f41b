// Running a piece of a test in a child process (POSIX): for resource limits,
// signals and hangs that must not reach the test program itself.
#pragma once

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace zqtest {

// How a child ended: its exit code, or the signal that killed it.
struct ChildEnd {
    int exitCode = -1;  // -1 when a signal ended it
    int signal = 0;
};

// Runs body in a child process, which alarmSeconds end if it has not
// finished by then (a hang shows as SIGALRM).
template <typename Body>
ChildEnd RunInChild(Body body, unsigned alarmSeconds = 60)
{
    const pid_t child = fork();
    if (child == 0) {
        alarm(alarmSeconds);
        _exit(body());
    }
    int status = 0;
    waitpid(child, &status, 0);
    ChildEnd end;
    if (WIFEXITED(status)) end.exitCode = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) end.signal = WTERMSIG(status);
    return end;
}

// Runs body in a child process and returns its exit code, 255 when it did not
// exit normally.
template <typename Body>
int InChild(Body body)
{
    const ChildEnd end = RunInChild(body);
    return end.exitCode < 0 ? 255 : end.exitCode;
}

}  // namespace zqtest
