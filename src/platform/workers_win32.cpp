#include "platform/workers.h"

#include <condition_variable>
#include <mutex>
#include <windows.h>

namespace zq::platform {

namespace {

// Set while this thread runs a task of a job: a job started from inside one
// runs on this thread alone.
thread_local bool tInsideTask = false;

// One job's shared state: indexes handed out in turn, and the callbacks
// still running.
struct Job {
    void (*task)(void*, std::size_t);
    void* context;
    std::size_t count;
    std::size_t next = 0;
    std::size_t running = 0;  // taking part and not finished, the caller included
    std::mutex mutex;
    std::condition_variable done;

    void Work()
    {
        std::unique_lock<std::mutex> lock(mutex);
        while (next < count) {
            const std::size_t index = next++;
            lock.unlock();
            tInsideTask = true;
            task(context, index);
            tInsideTask = false;
            lock.lock();
        }
        if (--running == 0) done.notify_all();
    }
};

void CALLBACK RunJob(PTP_CALLBACK_INSTANCE, void* job)
{
    static_cast<Job*>(job)->Work();
}

}  // namespace

// The threads are the system thread pool's: a DLL must not wait for threads
// of its own to end while it is being unloaded, and the system's pool needs
// no ending. Between jobs nothing of the library runs on them.
void RunOnWorkers(std::size_t count, void (*task)(void*, std::size_t), void* context)
{
    if (count <= 1 || tInsideTask) {
        for (std::size_t index = 0; index < count; ++index) task(context, index);
        return;
    }
    Job job{task, context, count};
    std::size_t submitted = 0;
    {
        const std::lock_guard<std::mutex> lock(job.mutex);
        for (std::size_t k = 1; k < count; ++k) {
            if (TrySubmitThreadpoolCallback(RunJob, &job, nullptr)) ++submitted;
        }
        // Callbacks not yet started count as running, so the wait below
        // covers them too; they cannot start before this lock is let go.
        job.running = 1 + submitted;
    }
    job.Work();
    std::unique_lock<std::mutex> lock(job.mutex);
    job.done.wait(lock, [&] { return job.running == 0; });
}

}  // namespace zq::platform
