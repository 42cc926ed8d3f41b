#include "platform/system.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zq::platform {

void YieldProcessor()
{
    sched_yield();
}

void PostProgress(std::uint32_t target, std::uint32_t message, std::uint32_t wParam,
                  std::int32_t lParam, FileHandle output)
{
    if (target == 0 || target > static_cast<std::uint32_t>(INT32_MAX)) return;
    const int fd = static_cast<int>(target);

    // A host that closed its progress descriptor may find the number reused
    // by the writer's own file (or a duplicate of it): records written there
    // would land in the document.
    struct stat targetStat {};
    struct stat outputStat {};
    if (fd == output || fstat(fd, &targetStat) != 0 ||
        (fstat(output, &outputStat) == 0 && targetStat.st_dev == outputStat.st_dev &&
         targetStat.st_ino == outputStat.st_ino)) {
        return;
    }

    // A record goes out only when the descriptor can take it now: a pipe that
    // reports room accepts 12 bytes (less than PIPE_BUF) atomically without
    // blocking.
    pollfd pfd{fd, POLLOUT, 0};
    if (poll(&pfd, 1, 0) != 1 || (pfd.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0 ||
        (pfd.revents & POLLOUT) == 0) {
        return;
    }

    std::uint32_t record[3];
    record[0] = message;
    record[1] = wParam;
    std::memcpy(&record[2], &lParam, sizeof lParam);

    // A reader that has gone away must not kill the host with SIGPIPE: block
    // the signal for this thread, write, and discard a SIGPIPE the write
    // raised before unblocking.
    sigset_t pipeSet;
    sigset_t oldSet;
    sigemptyset(&pipeSet);
    sigaddset(&pipeSet, SIGPIPE);
    if (pthread_sigmask(SIG_BLOCK, &pipeSet, &oldSet) != 0) return;
    sigset_t pending;
    sigemptyset(&pending);
    sigpending(&pending);
    const bool alreadyPending = sigismember(&pending, SIGPIPE) == 1;

    ssize_t written;
    do {
        written = write(fd, record, sizeof record);
    } while (written < 0 && errno == EINTR);

    if (written < 0 && errno == EPIPE && !alreadyPending) {
        const timespec zero{0, 0};
        while (sigtimedwait(&pipeSet, nullptr, &zero) < 0 && errno == EINTR) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &oldSet, nullptr);
}

}  // namespace zq::platform
