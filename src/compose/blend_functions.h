// The blend modes' colour functions B(backdrop, source) on runs of pixels,
// colour 0..1 in a plane per channel of the colour model. Compositing with
// alpha is composite_kernels.h.
#pragma once

#include "compose/blend_mode.h"
#include "compose/color_model.h"

#include <cstddef>

namespace zq::compose {

// The colour planes of a run of pixels: the first `channels` of c (3 for
// RGB and Lab, 1 for grey, 4 for CMYK).
struct ColorRun {
    float* c[kMaxColorChannels];
    int channels = 3;
};
struct ConstColorRun {
    const float* c[kMaxColorChannels];
    int channels = 3;
};

// Whether a mode takes a fill opacity below full into its formula before
// the result is clamped, instead of fading its clamped result: the modes
// whose formulas leave 0..1 (the burns, dodges and lights, hard mix) and
// difference.
bool FillActsBeforeClamping(BlendMode mode);

// How the formulas are taken.
struct BlendStyle {
    // Results left as the formula gives them (within +-kUnclampedLimit)
    // instead of clamped to 0..1, for FillActsBeforeClamping.
    bool unclamped = false;
    // 8-bit documents: the light modes that treat a source's upper half
    // apart (vivid, linear and pin light) count it from level 128, twice the
    // source less 256 levels, as the application's 8-bit arithmetic does.
    bool eightBit = false;
    // How the non-separable modes take the channels.
    ColorModel model = ColorModel::kRgb;
};

// out = B(backdrop, source) for n pixels, out.channels planes; out overlaps
// neither input. Dissolve and pass-through blend as normal.
void BlendColors(BlendMode mode, BlendStyle style, ConstColorRun backdrop, ConstColorRun source,
                 ColorRun out, std::size_t n);

inline constexpr float kUnclampedLimit = 64.0f;

// Luminosity of the non-separable modes.
inline float Luminosity(float r, float g, float b)
{
    return 0.3f * r + 0.59f * g + 0.11f * b;
}

}  // namespace zq::compose
