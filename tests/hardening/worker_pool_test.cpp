// The worker pool in hostile surroundings: made on a thread that blocks
// signals, short of threads, and inherited by a forked child. Each case runs
// in a child process that asks for workers before its first decode.
#include "support/child_process.h"
#include "support/psd_builder.h"
#include "support/temp_file.h"
#include "zqpsd_document.h"

#include <csignal>
#include <cstdlib>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace zqtest;

constexpr std::uint32_t kSide = 1024;  // large enough to be split among workers

Bytes LargeDocument()
{
    Document doc;
    doc.width = doc.height = kSide;
    doc.compositePlanes = {Bytes(kSide * kSide, 1), Bytes(kSide * kSide, 2),
                           Bytes(kSide * kSide, 3)};
    return Build(doc);
}

std::int32_t DecodeComposite(zqpsd_document* doc)
{
    std::vector<std::uint8_t> pixels(std::size_t{4} * kSide * kSide);
    return zqpsd_read_composite(doc, pixels.data(), 4 * kSide, pixels.size(), 0);
}

// Exit codes of the children: 0 for the expected outcome, others for the
// step that went wrong.
TEST(WorkerPool, WorkersTakeTruncationFaultsWhateverThreadMadeThem)
{
    const TempFile file(LargeDocument());
    const ChildEnd end = RunInChild([&] {
        setenv("ZQPSD_THREADS", "8", 1);
        zqpsd_document* doc = nullptr;
        if (zqpsd_open_file(file.path(), &doc) != ZQPSD_OK) return 2;
        // The pool is made by a thread that blocks every signal, as a host's
        // signal-handling design may have it.
        std::int32_t first = -1;
        std::thread maker([&] {
            sigset_t all;
            sigfillset(&all);
            pthread_sigmask(SIG_BLOCK, &all, nullptr);
            first = DecodeComposite(doc);
        });
        maker.join();
        if (first != ZQPSD_OK) return 3;
        if (truncate(file.path(), 4096) != 0) return 4;
        return DecodeComposite(doc) == ZQPSD_ERR_OUT_OF_BOUNDS ? 0 : 5;
    });
    EXPECT_EQ(end.signal, 0);
    EXPECT_EQ(end.exitCode, 0);
}

TEST(WorkerPool, RunsOnTheThreadsThatCanBeMade)
{
    const TempFile file(LargeDocument());
    const ChildEnd end = RunInChild([&] {
        setenv("ZQPSD_THREADS", "64", 1);
        zqpsd_document* doc = nullptr;
        if (zqpsd_open_file(file.path(), &doc) != ZQPSD_OK) return 2;
        // Few threads for this user: root is held to the limit only as
        // another user, which the open document needs no access for.
        const rlim_t threads = geteuid() == 0 ? 3 : 1;
        const rlimit limit{threads, threads};
        if (setrlimit(RLIMIT_NPROC, &limit) != 0) return 3;
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) return 4;
        if (DecodeComposite(doc) != ZQPSD_OK) return 5;
        return DecodeComposite(doc) == ZQPSD_OK ? 0 : 6;
    });
    EXPECT_EQ(end.signal, 0);
    EXPECT_EQ(end.exitCode, 0);
}

TEST(WorkerPool, AForkedChildExitsCleanly)
{
    const TempFile file(LargeDocument());
    const ChildEnd end = RunInChild([&] {
        setenv("ZQPSD_THREADS", "8", 1);
        zqpsd_document* doc = nullptr;
        if (zqpsd_open_file(file.path(), &doc) != ZQPSD_OK) return 2;
        if (DecodeComposite(doc) != ZQPSD_OK) return 3;
        // The child has the pool's memory but none of its threads; it
        // decodes and ends through exit(), which runs the destructors.
        const pid_t child = fork();
        if (child == 0) {
            alarm(60);
            exit(DecodeComposite(doc) == ZQPSD_OK ? 0 : 7);
        }
        int status = 0;
        waitpid(child, &status, 0);
        if (!WIFEXITED(status)) return 100 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
        return WEXITSTATUS(status);
    });
    EXPECT_EQ(end.signal, 0);
    EXPECT_EQ(end.exitCode, 0);
}

}  // namespace
