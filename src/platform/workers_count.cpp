#include "platform/workers.h"

#include <cstdlib>

namespace zq::platform {

std::size_t WorkerCount()
{
    // Read once, on first use; anything but a number above 1 means one.
    static const std::size_t count = [] {
        const char* text = std::getenv("ZQPSD_THREADS");
        if (text == nullptr) return std::size_t{1};
        char* end = nullptr;
        const long asked = std::strtol(text, &end, 10);
        if (end == text || *end != '\0' || asked <= 1) return std::size_t{1};
        return static_cast<std::size_t>(asked > 64 ? 64 : asked);
    }();
    return count;
}

}  // namespace zq::platform
