/*
 * Computes on the caller's rectangles alone and keeps no state between calls; only moving a
 * rectangle needs the wrapping add, since an intersection just picks among existing edges.
 */
#include "platform/rect.h"

#include <algorithm>

namespace zq::platform {

namespace {

// Win32 adds without overflow checks; wrap the same way without undefined
// behaviour.
std::int32_t WrapAdd(std::int32_t a, std::int32_t b)
{
    // 2147483647 + 1 gives -2147483648.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}

}  // namespace

void SetRect(Rect* rect, std::int32_t left, std::int32_t top, std::int32_t right,
             std::int32_t bottom)
{
    *rect = Rect{left, top, right, bottom};
}

bool IntersectRect(Rect* dest, const Rect* a, const Rect* b)
{
    // Edges that merely touch do not overlap: a right of 10 against a left of 10 gives the zero
    // rectangle.
    if (IsEmpty(*a) || IsEmpty(*b) || a->left >= b->right || b->left >= a->right ||
        a->top >= b->bottom || b->top >= a->bottom) {
        *dest = Rect{0, 0, 0, 0};
        return false;
    }
    *dest = Rect{std::max(a->left, b->left), std::max(a->top, b->top), std::min(a->right, b->right),
                 std::min(a->bottom, b->bottom)};
    return true;
}

void OffsetRect(Rect* rect, std::int32_t dx, std::int32_t dy)
{
    // Each edge wraps on its own, so a move past the range can invert the rectangle: left 0, right
    // 2147483647 and dx 1 give 1 and -2147483648.
    rect->left = WrapAdd(rect->left, dx);
    rect->right = WrapAdd(rect->right, dx);
    rect->top = WrapAdd(rect->top, dy);
    rect->bottom = WrapAdd(rect->bottom, dy);
}

}  // namespace zq::platform
