// The Win32 rectangle operations. Elsewhere they are our own, with the same
// results: an empty or disjoint intersection is (0, 0, 0, 0).
#pragma once

#include "common/rect.h"

#include <cstdint>

namespace zq::platform {

void SetRect(Rect* rect, std::int32_t left, std::int32_t top, std::int32_t right,
             std::int32_t bottom);
// Returns false, with *dest = (0, 0, 0, 0), when the rectangles do not
// overlap or either is empty.
bool IntersectRect(Rect* dest, const Rect* a, const Rect* b);
void OffsetRect(Rect* rect, std::int32_t dx, std::int32_t dy);

}  // namespace zq::platform
