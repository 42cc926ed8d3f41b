// What every timed job of the comparison benchmark reports: one JSON line on
// standard output with the job's seconds, the process's peak resident memory
// and the bytes the job produced or wrote, which bench/compare collects.
#ifndef ZQPSD_BENCH_COMPARE_REPORT_H
#define ZQPSD_BENCH_COMPARE_REPORT_H

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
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

// The largest resident set the process has had so far, in KiB: VmHWM of
// /proc/self/status, which starts anew at exec. (getrusage's ru_maxrss would
// also count the memory of the parent that forked the process before exec.)
inline long PeakRssKib()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    }
    return -1;
}

inline void Report(double seconds, std::uint64_t bytes)
{
    std::printf("{\"seconds\": %.6f, \"peak_rss_kib\": %ld, \"bytes\": %llu}\n", seconds,
                PeakRssKib(), static_cast<unsigned long long>(bytes));
}

}  // namespace bench

#endif  // ZQPSD_BENCH_COMPARE_REPORT_H
