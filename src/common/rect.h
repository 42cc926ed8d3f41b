// A rectangle in document pixels: left, top, right, bottom, right and bottom
// exclusive, as the format stores them (in the order top, left, bottom,
// right). Sides are 64-bit so that no difference of two coordinates wraps.
#pragma once

#include <cstdint>

namespace zq {

struct Rect {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;

    constexpr std::int64_t Width() const { return std::int64_t{right} - left; }
    constexpr std::int64_t Height() const { return std::int64_t{bottom} - top; }
    // Neither side negative.
    constexpr bool Upright() const { return right >= left && bottom >= top; }
    constexpr bool HasPixels() const { return Width() > 0 && Height() > 0; }
    friend constexpr bool operator==(const Rect&, const Rect&) = default;
};

// A rectangle without pixels.
constexpr bool IsEmpty(const Rect& r)
{
    return r.left >= r.right || r.top >= r.bottom;
}

// The overlap of two rectangles; (0, 0, 0, 0) when they do not overlap or
// either is empty.
constexpr Rect Intersect(const Rect& a, const Rect& b)
{
    const Rect r{a.left > b.left ? a.left : b.left, a.top > b.top ? a.top : b.top,
                 a.right < b.right ? a.right : b.right, a.bottom < b.bottom ? a.bottom : b.bottom};
    return IsEmpty(r) ? Rect{} : r;
}

// The smallest rectangle holding both; an empty one adds nothing.
constexpr Rect Union(const Rect& a, const Rect& b)
{
    if (IsEmpty(a)) return b;
    if (IsEmpty(b)) return a;
    return Rect{a.left < b.left ? a.left : b.left, a.top < b.top ? a.top : b.top,
                a.right > b.right ? a.right : b.right, a.bottom > b.bottom ? a.bottom : b.bottom};
}

}  // namespace zq
