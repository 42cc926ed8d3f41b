// Encodes PNG files on worker threads while the caller goes on decoding the
// next image with the library (which stays on the caller's thread).
#pragma once

#include "failure.h"
#include "temp_file.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace zqtool {

class PngPool {
public:
    struct Job {
        std::size_t slot = 0;              // the caller's number for the image
        std::string target;                // the PNG file it becomes
        std::vector<std::uint8_t> pixels;  // PngPixels' samples, width x height
        std::int32_t width = 0;
        std::int32_t height = 0;
        int depth = 8;
        bool linear = false;
    };
    // The encoded file, not yet committed, or why there is none.
    struct Result {
        std::size_t slot = 0;
        TempFile file;
        std::optional<Failure> failure;
    };
    // Called on a worker thread, one call at a time.
    using Done = std::function<void(Result)>;

    // Starts `threads` workers that encode at zlib level `level`.
    PngPool(int threads, int level, Done done);
    // Drops the jobs not started and waits for the rest.
    ~PngPool();
    PngPool(const PngPool&) = delete;
    PngPool& operator=(const PngPool&) = delete;

    // Queues a job; waits while every worker has one queued behind it or the
    // pixels in hand pass the memory budget.
    void Submit(Job job);
    // Waits until every queued job is done.
    void Finish();
    // Whether a job has failed so far.
    bool Failed() const;

    static int DefaultThreads();

private:
    void Work();

    const int level_;
    const Done done_;
    mutable std::mutex lock_;
    std::condition_variable changed_;
    std::deque<Job> queue_;
    std::size_t threads_ = 0;
    std::size_t running_ = 0;
    std::uint64_t bytesInHand_ = 0;
    bool stopping_ = false;
    bool failed_ = false;
    std::vector<std::thread> workers_;
};

}  // namespace zqtool
