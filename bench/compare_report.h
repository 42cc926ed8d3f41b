// What every timed job of the comparison benchmark reports: one JSON line on
// standard output with the job's seconds, the process's peak resident memory
// and the bytes the job produced or wrote, which bench/compare collects.
#ifndef ZQPSD_BENCH_COMPARE_REPORT_H
#define ZQPSD_BENCH_COMPARE_REPORT_H

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <sys/resource.h>

namespace bench {

class Stopwatch {
public:
    Stopwatch() : start_(std::chrono::steady_clock::now()) {}
    double Seconds() const
    {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    }

private:
    std::chrono::steady_clock::time_point start_;
};

// The largest resident set the process has had so far, in KiB.
inline long PeakRssKib()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

inline void Report(double seconds, std::uint64_t bytes)
{
    std::printf("{\"seconds\": %.6f, \"peak_rss_kib\": %ld, \"bytes\": %llu}\n", seconds,
                PeakRssKib(), static_cast<unsigned long long>(bytes));
}

}  // namespace bench

#endif  // ZQPSD_BENCH_COMPARE_REPORT_H
