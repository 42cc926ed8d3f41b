#include "platform/rect.h"

#include <windows.h>

namespace zq::platform {

namespace {

// The library's rectangle and the Win32 one hold the same four fields in the
// same order.
static_assert(sizeof(Rect) == sizeof(RECT), "Rect and RECT agree");

RECT ToWin32(const Rect& r)
{
    return RECT{r.left, r.top, r.right, r.bottom};
}
Rect FromWin32(const RECT& r)
{
    return Rect{r.left, r.top, r.right, r.bottom};
}

}  // namespace

void SetRect(Rect* rect, std::int32_t left, std::int32_t top, std::int32_t right,
             std::int32_t bottom)
{
    RECT r;
    ::SetRect(&r, left, top, right, bottom);
    *rect = FromWin32(r);
}

bool IntersectRect(Rect* dest, const Rect* a, const Rect* b)
{
    // user32 leaves (0, 0, 0, 0) in dest when the rectangles do not overlap.
    RECT out;
    const RECT ra = ToWin32(*a);
    const RECT rb = ToWin32(*b);
    const bool overlap = ::IntersectRect(&out, &ra, &rb) != FALSE;
    *dest = FromWin32(out);
    return overlap;
}

void OffsetRect(Rect* rect, std::int32_t dx, std::int32_t dy)
{
    RECT r = ToWin32(*rect);
    ::OffsetRect(&r, dx, dy);
    *rect = FromWin32(r);
}

}  // namespace zq::platform
