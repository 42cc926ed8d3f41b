/*
 * A bounded queue between a decoding caller and the encoding threads. Submit adds a job; Work
 * takes it, encodes it without the lock and passes the result to done_ with the lock held. One
 * mutex guards the queue, counters and flags, and one condition variable serves all waiters, so
 * each tests its own condition again. Results arrive in order of completion, hence the slot.
 */
#include "png_pool.h"

#include "png_io.h"

#include <algorithm>
#include <new>

namespace zqtool {

namespace {

// Decoded images waiting or being encoded may hold this much between them;
// one image larger than that still goes through, alone.
constexpr std::uint64_t kMemoryBudget = std::uint64_t{2} << 30;

}  // namespace

int PngPool::DefaultThreads()
{
    // hardware_concurrency returns 0 when it cannot tell; that gives 1 thread, and 64 cores give
    // 8.
    const unsigned cores = std::thread::hardware_concurrency();
    return static_cast<int>(std::clamp(cores, 1u, 8u));
}

PngPool::PngPool(int threads, int level, Done done)
    : level_(level), done_(std::move(done)), threads_(static_cast<std::size_t>(threads))
{
    for (int i = 0; i < threads; ++i) workers_.emplace_back(&PngPool::Work, this);
}

PngPool::~PngPool()
{
    {
        const std::lock_guard<std::mutex> hold(lock_);
        stopping_ = true;
        queue_.clear();
    }
    changed_.notify_all();
    for (std::thread& worker : workers_) worker.join();
}

void PngPool::Submit(Job job)
{
    const std::uint64_t bytes = job.pixels.size();
    std::unique_lock<std::mutex> hold(lock_);
    changed_.wait(hold, [&] {
        const bool idle = queue_.empty() && running_ == 0;
        // With 1.5 GiB in hand a job of 1 GiB waits for room, while one of 3 GiB waits until the
        // pool is idle.
        return idle || (queue_.size() < threads_ && bytesInHand_ + bytes <= kMemoryBudget);
    });
    bytesInHand_ += bytes;
    queue_.push_back(std::move(job));
    changed_.notify_all();
}

void PngPool::Finish()
{
    std::unique_lock<std::mutex> hold(lock_);
    changed_.wait(hold, [&] { return queue_.empty() && running_ == 0; });
}

bool PngPool::Failed() const
{
    const std::lock_guard<std::mutex> hold(lock_);
    return failed_;
}

void PngPool::Work()
{
    std::unique_lock<std::mutex> hold(lock_);
    while (true) {
        changed_.wait(hold, [&] { return stopping_ || !queue_.empty(); });
        if (stopping_) return;
        Job job = std::move(queue_.front());
        queue_.pop_front();
        ++running_;
        hold.unlock();

        Result result;
        result.slot = job.slot;
        try {
            const PngPixels pixels{job.pixels.data(), job.width, job.height, job.depth, job.linear};
            result.file = EncodePngInPlace(job.target, pixels, level_);
        } catch (const Failure& failure) {
            result.failure = failure;
        } catch (const std::bad_alloc&) {
            result.failure = Failure{kExitFailed, job.target + ": out of memory"};
        }
        const std::uint64_t bytes = job.pixels.size();
        job.pixels = {};

        hold.lock();
        failed_ = failed_ || result.failure.has_value();
        try {
            // Holding the lock keeps the calls apart; done_ must therefore not call Submit, Finish
            // or Failed, which would lock again.
            done_(std::move(result));
        } catch (...) {
            failed_ = true;  // the result, and its file, are dropped
        }
        // Counted down after done_ has returned, so that Finish cannot return before the last
        // result is delivered.
        bytesInHand_ -= bytes;
        --running_;
        changed_.notify_all();
    }
}

}  // namespace zqtool
