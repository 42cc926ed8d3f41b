// How a document's render, in the colour of its own mode, becomes the
// caller's RGB: converted once, at the end, as the library's 8-bit RGBA of
// each mode converts (convert/to_rgba8.h) for 8-bit pixels, and by the same
// formulas without rounding for 16-bit and float ones. The float pixels of
// 32-bit RGB and grey documents are their linear light as they store it;
// every other pixel's colour is sRGB-encoded.
#pragma once

#include "compose/renderer.h"

#include <cstdint>

namespace zq {

struct RenderOutput {
    compose::ColorModel model = compose::ColorModel::kRgb;
    std::uint16_t mode = 0;   // psd::ColorMode
    std::uint16_t depth = 8;  // of the document's samples: 8, 16 or 32
};

// Sets target's store for output (none where the compositor's own gives the
// same: RGB and grey of 8 and 16 bits). output must outlive the render.
void UseRenderOutput(const RenderOutput& output, compose::RenderTarget& target);

}  // namespace zq
