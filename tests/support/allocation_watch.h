// Watches every allocation of the test program through a replaced global
// operator new: the largest single allocation, the most bytes live at once,
// and allocations made to fail on purpose. A test program that uses it
// compiles support/allocation_watch.cpp itself.
#pragma once

#include <cstddef>

namespace zqtest {

struct AllocationWatch {
    // Starts a new window: the largest allocation and the live peak count
    // from now on.
    static void Reset();
    static std::size_t Largest();
    static std::size_t PeakLive();  // above what was live at Reset
    // From now on, the next `count` allocations succeed and the one after
    // fails with std::bad_alloc; a negative count stops the failures.
    static void FailAfter(long count);
};

}  // namespace zqtest
