// Worker threads, on request only. By default the library runs on the
// caller's thread alone and creates no thread. When the environment variable
// ZQPSD_THREADS is a number above 1 (read once), large jobs are split among
// that many threads: the caller's and those of a pool made on first use,
// which ends when the library is unloaded.
#pragma once

#include <cstddef>

namespace zq::platform {

// How many threads a large job may use: 1 unless ZQPSD_THREADS asks for more.
std::size_t WorkerCount();

// Runs task(context, i) for every i in [0, count) on the pool's threads and
// the caller's, and returns once all have finished. Tasks must not throw.
// count is at most WorkerCount(). Called from a task, it runs the tasks on
// the calling thread.
void RunOnWorkers(std::size_t count, void (*task)(void* context, std::size_t index), void* context);

template <typename Task>
void RunOnWorkers(std::size_t count, const Task& task)
{
    RunOnWorkers(
        count,
        [](void* context, std::size_t index) { (*static_cast<const Task*>(context))(index); },
        const_cast<void*>(static_cast<const void*>(&task)));
}

}  // namespace zq::platform
