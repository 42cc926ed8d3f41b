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

// The smallest rectangle holding both.
constexpr Rect Union(const Rect& a, const Rect& b)
{
    return Rect{a.left < b.left ? a.left : b.left, a.top < b.top ? a.top : b.top,
                a.right > b.right ? a.right : b.right, a.bottom > b.bottom ? a.bottom : b.bottom};
}

// The overlap of two rectangles; (0, 0, 0, 0) when they do not overlap or
// either is empty.
constexpr Rect Intersect(const Rect& a, const Rect& b)
{
    const Rect r{a.left > b.left ? a.left : b.left, a.top > b.top ? a.top : b.top,
                 a.right < b.right ? a.right : b.right, a.bottom < b.bottom ? a.bottom : b.bottom};
    return r.left < r.right && r.top < r.bottom && a.HasPixels() && b.HasPixels() ? r : Rect{};
}

}  // namespace zq
