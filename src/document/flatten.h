// The merged image a writer stores when the host gives none: the visible
// pixel layers blended in stack order with the normal blend mode and their
// opacity, a group with an opacity below 255 blended as one image, then
// matted against white as readers expect a merged image: stored colour =
// colour x alpha + 255 x (1 - alpha), with the alpha kept.
#pragma once

#include "common/rect.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zq {

// BGRA pixels, rows packed, straight alpha.
struct Bitmap {
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::vector<std::uint8_t> bgra;
};

// Transparent (alpha 0) with white colour.
Bitmap TransparentBitmap(std::int64_t width, std::int64_t height);

// Draws the BGRA image of bounds (rows packed) over canvas, whose first
// pixel is at document (0, 0), with the normal blend mode and opacity
// 0..255.
void BlendNormal(Bitmap& canvas, const std::uint8_t* pixels, const Rect& bounds,
                 std::uint8_t opacity);

// Blends every pixel's colour with white by its alpha, in place.
void MatteWithWhite(Bitmap& image);

}  // namespace zq
