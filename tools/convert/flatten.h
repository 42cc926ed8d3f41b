// The composite that `create` makes when none is given: the visible layers
// stacked in order with normal alpha blending and each layer's opacity.
#pragma once

#include "png_io.h"
#include "zqpsd.h"

#include <cstdint>

namespace zqtool {

// A canvas of width x height pixels, transparent white.
Bitmap BlankCanvas(std::int32_t width, std::int32_t height);

// Draws `layer` (4 x width x height bytes of `bounds`, in the library's
// layout, not premultiplied) over the canvas, whose rectangle is
// (0, 0, canvas.width, canvas.height); parts outside the canvas are cut.
void BlendNormal(Bitmap& canvas, const std::uint8_t* layer, const RECT& bounds,
                 std::int32_t opacity);

}  // namespace zqtool
