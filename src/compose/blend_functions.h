// The blend modes' colour functions B(backdrop, source) on runs of pixels,
// colour 0..1 in three planes. Compositing with alpha is composite_kernels.h.
#pragma once

#include "compose/blend_mode.h"

#include <cstddef>

namespace zq::compose {

// Three colour planes of a run of pixels.
struct ColorRun {
    float* c[3];
};
struct ConstColorRun {
    const float* c[3];
};

// Whether a mode takes a fill opacity below full into its formula before
// the result is clamped, instead of fading its clamped result: the modes
// whose formulas leave 0..1 (the burns, dodges and lights, hard mix) and
// difference.
bool FillActsBeforeClamping(BlendMode mode);

// out = B(backdrop, source) for n pixels; out may be source. Results are
// clamped to 0..1, or with unclamped left as the formula gives them (within
// +-kUnclampedLimit), for FillActsBeforeClamping. Dissolve and pass-through
// blend as normal.
void BlendColors(BlendMode mode, bool unclamped, ConstColorRun backdrop, ConstColorRun source,
                 ColorRun out, std::size_t n);

inline constexpr float kUnclampedLimit = 64.0f;

// Luminosity of the non-separable modes.
inline float Luminosity(float r, float g, float b)
{
    return 0.3f * r + 0.59f * g + 0.11f * b;
}

}  // namespace zq::compose
