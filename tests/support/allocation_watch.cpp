/*
 * Replaces the plain global operator new and delete so that tests can measure and sabotage
 * allocations. Allocate updates the shared atomic counters and hides the block's size in front of
 * it; Release reads that size to lower the live total. Reset takes the current live total as the
 * base from which PeakLive measures.
 */
#include "support/allocation_watch.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<std::size_t> g_largest{0};
std::atomic<std::size_t> g_live{0};
std::atomic<std::size_t> g_base{0};
std::atomic<std::size_t> g_peak{0};
std::atomic<long> g_allocationsLeft{-1};

// Every block carries its size in front, so that a delete knows what it gives
// back; the header keeps the block aligned for any type.
constexpr std::size_t kHeader = alignof(std::max_align_t);

void* Allocate(std::size_t size)
{
    std::size_t seen = g_largest.load();
    // A failed exchange reloads seen, so the loop also ends when another thread has stored a
    // larger size.
    while (size > seen && !g_largest.compare_exchange_weak(seen, size)) {
    }
    // After FailAfter(2) two calls pass, the third finds 0 and throws, and the counter drops to
    // -1, which disarms it.
    if (g_allocationsLeft >= 0 && g_allocationsLeft-- == 0) throw std::bad_alloc();
    auto* block = static_cast<unsigned char*>(std::malloc(size + kHeader));
    if (block == nullptr) throw std::bad_alloc();
    *reinterpret_cast<std::size_t*>(block) = size;
    const std::size_t live = g_live += size;
    std::size_t peak = g_peak.load();
    while (live > peak && !g_peak.compare_exchange_weak(peak, live)) {
    }
    return block + kHeader;
}

void Release(void* p) noexcept
{
    if (p == nullptr) return;
    unsigned char* block = static_cast<unsigned char*>(p) - kHeader;
    g_live -= *reinterpret_cast<std::size_t*>(block);
    std::free(block);
}

}  // namespace

void* operator new(std::size_t size)
{
    return Allocate(size);
}
void* operator new[](std::size_t size)
{
    return Allocate(size);
}
void operator delete(void* p) noexcept
{
    Release(p);
}
void operator delete[](void* p) noexcept
{
    Release(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    Release(p);
}
void operator delete[](void* p, std::size_t) noexcept
{
    Release(p);
}

namespace zqtest {

void AllocationWatch::Reset()
{
    g_largest = 0;
    g_base = g_live.load();
    g_peak = g_base.load();
}

std::size_t AllocationWatch::Largest()
{
    return g_largest;
}

std::size_t AllocationWatch::PeakLive()
{
    // Reset starts the peak at the base and it only rises from there, so the difference cannot
    // wrap below zero.
    return g_peak - g_base;
}

void AllocationWatch::FailAfter(long count)
{
    g_allocationsLeft = count;
}

}  // namespace zqtest
