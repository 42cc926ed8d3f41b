#include "platform/rect.h"

#include <windows.h>

namespace zq::platform {

void SetRect(RECT* rect, std::int32_t left, std::int32_t top, std::int32_t right,
             std::int32_t bottom)
{
    ::SetRect(rect, left, top, right, bottom);
}

bool IntersectRect(RECT* dest, const RECT* a, const RECT* b)
{
    // user32 leaves (0, 0, 0, 0) in dest when the rectangles do not overlap.
    return ::IntersectRect(dest, a, b) != FALSE;
}

void OffsetRect(RECT* rect, std::int32_t dx, std::int32_t dy)
{
    ::OffsetRect(rect, dx, dy);
}

}  // namespace zq::platform
