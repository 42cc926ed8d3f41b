#include "platform/atomic_file.h"

#include <atomic>
#include <cstdio>

namespace zq::platform {

std::string TemporaryNameBeside(const std::string& target, std::size_t nameMax)
{
    static std::atomic<std::uint32_t> counter{0};
    // snprintf rather than std::to_string, whose digit table would be one
    // more symbol leaving the shared library.
    char suffix[48];
    std::snprintf(suffix, sizeof suffix, ".zqpsd-%lu-%lu.tmp",
                  static_cast<unsigned long>(ProcessId()),
                  static_cast<unsigned long>(counter.fetch_add(1)));
    const std::string tail = suffix;

    const std::size_t slash = target.find_last_of(kPathSeparators);
    const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    std::string name = target.substr(nameStart);
    if (nameMax > tail.size() && name.size() > nameMax - tail.size()) {
        std::size_t keep = nameMax - tail.size();
        // Never half a character: continuation bytes are 10xxxxxx.
        while (keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80) --keep;
        name.resize(keep);
    }
    return target.substr(0, nameStart) + name + tail;
}

}  // namespace zq::platform
