// The two in-place pixel utilities. Both work on a buffer of the library's
// pixel layout (4 bytes per pixel, blue, green, red, alpha; rows packed from
// the top) and the RECT that places it; both pack their result at the start
// of the same buffer and leave every byte after it as it was. A null pointer
// leaves everything as it was.
#pragma once

#include "zqpsd.h"

namespace zq {

// Cuts the image of *rect to its part inside *clip. *rect becomes that part,
// or (0, 0, 0, 0) when nothing remains. An inverted *rect (right below left
// or bottom above top) describes no buffer and is left alone.
void UnderScan(void* pixels, RECT* rect, const RECT* clip) noexcept;

// Trims the image of *rect to the smallest rectangle holding every pixel of
// alpha 2 or more. Content spanning fewer than two columns or fewer than two
// rows, and an inverted or empty *rect, leave everything unchanged.
void Minimize(void* pixels, RECT* rect) noexcept;

}  // namespace zq
