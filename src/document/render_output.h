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

// An sRGB colour (0..1, as the settings of fills and effects give them) in
// the scene's samples: linear light at 32 bits; grey its luminosity; CMYK
// as 1 - ink with the most black (each colour's 1 - ink its share of the
// brightest); Lab through D50. The inverse of the conversion above, up to
// what a mode cannot hold.
void SceneColor(const RenderOutput& output, const float srgb[3],
                float color[compose::kMaxColorChannels]);

}  // namespace zq
