// Reads of a file's mapping fault when another program truncates the file
// while the reader holds it: the pages past the new end are gone, and on
// POSIX touching them raises SIGBUS. GuardMappedReads runs a piece of the
// library's work so that such a fault, at an address inside the guarded
// range, ends the work and makes the call return false; every other fault
// goes on to the handler the host had (or to the default action, which ends
// the process as it would have without the library).
//
// The jump out of a faulting read skips the frames between the guard and the
// fault: the work must not create objects with destructors in them (it may
// use any it was handed, and may throw, which passes through the guard).
#pragma once

#include <cstddef>
#include <cstdint>

namespace zq::platform {

bool GuardMappedReads(const std::uint8_t* begin, std::size_t size, void (*work)(void*),
                      void* context);

template <typename Work>
bool GuardMappedReads(const std::uint8_t* begin, std::size_t size, const Work& work)
{
    return GuardMappedReads(
        begin, size, [](void* context) { (*static_cast<const Work*>(context))(); },
        const_cast<void*>(static_cast<const void*>(&work)));
}

}  // namespace zq::platform
