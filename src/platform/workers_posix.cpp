#include "platform/workers.h"

#include <condition_variable>
#include <csignal>
#include <mutex>
#include <pthread.h>
#include <unistd.h>
#include <vector>

namespace zq::platform {

namespace {

// Set while this thread runs a task of a job: a job started from inside one
// runs on this thread alone (the pool has one job at a time).
thread_local bool tInsideTask = false;

// The pool: up to WorkerCount() - 1 threads that wait for a job, take
// indexes of it until none are left, and wait again. One job at a time.
class Pool {
public:
    // As many threads as can be made: where the system gives fewer, or
    // none, the caller's thread takes what they would have.
    explicit Pool(std::size_t threads) : owner_(getpid())
    {
        // Whatever signals the thread that makes the pool blocks, a worker
        // must take a fault of its own reads (a file cut short under its
        // mapping) as the fault guard expects; blocked, the kernel would end
        // the process instead.
        sigset_t faults;
        sigemptyset(&faults);
        for (const int fault : {SIGBUS, SIGSEGV, SIGFPE, SIGILL}) sigaddset(&faults, fault);
        sigset_t inherited;
        pthread_sigmask(SIG_UNBLOCK, &faults, &inherited);
        threads_.reserve(threads);
        for (std::size_t k = 0; k < threads; ++k) {
            pthread_t thread;
            if (pthread_create(&thread, nullptr, &Pool::Start, this) != 0) break;
            threads_.push_back(thread);
        }
        pthread_sigmask(SIG_SETMASK, &inherited, nullptr);
    }
    ~Pool()
    {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        for (const pthread_t thread : threads_) pthread_join(thread, nullptr);
    }

    // False in a forked child, which has the pool's memory but not its
    // threads.
    bool Owned() const { return getpid() == owner_; }
    bool Usable() const { return Owned() && !threads_.empty(); }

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
            tInsideTask = true;
            task_(context_, index);
            tInsideTask = false;
            lock.lock();
            --running_;
        }
        if (next_ >= count_ && running_ == 0) done_.notify_all();
    }

    static void* Start(void* pool)
    {
        static_cast<Pool*>(pool)->Serve();
        return nullptr;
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
    const pid_t owner_;
    std::vector<pthread_t> threads_;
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
    // Made on first use; when the library is unloaded, its threads are
    // stopped and joined. A forked child leaves it alone: its mutexes and
    // condition variables count waiters that the child does not have, and
    // destroying them would wait for those forever.
    struct Holder {
        Pool* pool;
        ~Holder()
        {
            if (pool->Owned()) delete pool;
        }
    };
    static const Holder holder{new Pool(WorkerCount() - 1)};
    if (!holder.pool->Usable() || tInsideTask) {
        for (std::size_t index = 0; index < count; ++index) task(context, index);
        return;
    }
    holder.pool->Run(count, task, context);
}

}  // namespace zq::platform
