#include "platform/system.h"

#include <windows.h>

namespace zq::platform {

void YieldProcessor()
{
    Sleep(0);
}

void PostProgress(std::uint32_t target, std::uint32_t message, std::uint32_t wParam,
                  std::int32_t lParam, FileHandle /*output: a window is never a file*/)
{
    if (target == 0) return;
    // 64-bit Windows keeps window handles within 32 bits, and a 32-bit handle
    // is widened by sign extension (what LongToHandle does). A message that
    // cannot be posted is simply lost.
    const auto narrow = static_cast<std::int32_t>(target);
    const HWND window = reinterpret_cast<HWND>(static_cast<std::intptr_t>(narrow));
    PostMessageA(window, message, static_cast<WPARAM>(wParam), static_cast<LPARAM>(lParam));
}

}  // namespace zq::platform
