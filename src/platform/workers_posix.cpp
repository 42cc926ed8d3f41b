#include "platform/workers.h"

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace zq::platform {

namespace {

// The pool: WorkerCount() - 1 threads that wait for a job, take indexes of it
// until none are left, and wait again. One job at a time.
class Pool {
public:
    explicit Pool(std::size_t threads)
    {
        for (std::size_t k = 0; k < threads; ++k) threads_.emplace_back([this] { Serve(); });
    }
    ~Pool()
    {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        for (std::thread& thread : threads_) thread.join();
    }

    void Run(std::size_t count, void (*task)(void*, std::size_t), void* context)
    {
        const std::lock_guard<std::mutex> oneJob(jobMutex_);
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            task_ = task;
            context_ = context;
            count_ = count;
            next_ = 0;
            running_ = 0;
            ++generation_;
        }
        wake_.notify_all();
        Work();
        std::unique_lock<std::mutex> lock(mutex_);
        done_.wait(lock, [this] { return next_ >= count_ && running_ == 0; });
        task_ = nullptr;
    }

private:
    // Takes indexes of the current job until none are left.
    void Work()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        while (task_ != nullptr && next_ < count_) {
            const std::size_t index = next_++;
            ++running_;
            lock.unlock();
            task_(context_, index);
            lock.lock();
            --running_;
        }
        if (next_ >= count_ && running_ == 0) done_.notify_all();
    }

    void Serve()
    {
        std::size_t seen = 0;
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            wake_.wait(lock, [&] { return stopping_ || generation_ != seen; });
            if (stopping_) return;
            seen = generation_;
            lock.unlock();
            Work();
            lock.lock();
        }
    }

    std::mutex jobMutex_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    std::vector<std::thread> threads_;
    void (*task_)(void*, std::size_t) = nullptr;
    void* context_ = nullptr;
    std::size_t count_ = 0;
    std::size_t next_ = 0;
    std::size_t running_ = 0;
    std::size_t generation_ = 0;
    bool stopping_ = false;
};

}  // namespace

void RunOnWorkers(std::size_t count, void (*task)(void*, std::size_t), void* context)
{
    if (count <= 1) {
        if (count == 1) task(context, 0);
        return;
    }
    // Made on first use; its destructor, when the library is unloaded,
    // stops and joins the threads.
    static Pool pool(WorkerCount() - 1);
    pool.Run(count, task, context);
}

}  // namespace zq::platform
