// Compositing of runs of pixels held as planes of straight colour and
// alpha, 0..1: a source blended over a backdrop, one image faded towards
// another, and the 8-bit grid.
#pragma once

#include "compose/blend_functions.h"

#include <cstddef>
#include <cstdint>

namespace zq::compose {

// A run of straight pixels in planes: `channels` colour planes (as
// ColorRun) and alpha.
struct PixelRun {
    float* c[kMaxColorChannels];
    float* a;
    int channels = 3;
};
struct ConstPixelRun {
    const float* c[kMaxColorChannels];
    const float* a;
    int channels = 3;
};

inline ConstColorRun Colors(const PixelRun& run)
{
    return {{run.c[0], run.c[1], run.c[2], run.c[3]}, run.channels};
}
inline ConstColorRun Colors(const ConstPixelRun& run)
{
    return {{run.c[0], run.c[1], run.c[2], run.c[3]}, run.channels};
}
inline ColorRun ColorOf(const PixelRun& run)
{
    return {{run.c[0], run.c[1], run.c[2], run.c[3]}, run.channels};
}
inline ConstPixelRun Const(const PixelRun& run)
{
    return {{run.c[0], run.c[1], run.c[2], run.c[3]}, run.a, run.channels};
}

// Source (colour sourceColor, alpha alpha) over backdrop with the blended
// colours B(backdrop, source), into out (may be backdrop):
//   a = as + ab - as ab
//   c = ((1 - as) ab cb + as (1 - ab) cs + as ab B) / a, clamped to 0..1,
// with eightBit rounded to the nearest of the 8-bit levels k / 255.
void CompositeOver(ConstPixelRun backdrop, ConstColorRun sourceColor, const float* alpha,
                   ConstColorRun blended, PixelRun out, std::size_t n, bool eightBit);

// The common case of CompositeOver fused with reading the source: 8-bit
// RGBA source pixels in normal mode, alpha x strength, over target in place
// (three colour planes).
void CompositeBytesOver(PixelRun target, const std::uint8_t* rgba, float strength, std::size_t n,
                        bool eightBit);

// Whether all n 8-bit RGBA pixels are opaque; drawn at full strength in
// normal mode they replace what lies under them (CopyBytes).
bool AllOpaque(const std::uint8_t* rgba, std::size_t n);
void CopyBytes(PixelRun target, const std::uint8_t* rgba, std::size_t n);  // three planes

// base moves towards top by amount x weight (weight null: 1), colour
// premultiplied: the fade of a group's opacity and mask, or of a knockout.
void FadeTowards(PixelRun base, ConstPixelRun top, float amount, const float* weight, std::size_t n,
                 bool eightBit);

// Rounds colour and alpha to the nearest of the 8-bit levels k / 255.
void RoundToEightBit(PixelRun run, std::size_t n);

// Inside a clipping group: alpha relative to the base's shape (divided by
// it, at most 1) before the members blend, and back (multiplied) after.
void AlphaToShapeUnits(float* alpha, const float* shape, std::size_t n);
void AlphaFromShapeUnits(float* alpha, const float* shape, std::size_t n);

// Dissolve: each pixel drawn fully or not at all, with its alpha as the
// chance, by a noise of its canvas position (x, y) onwards.
void Dissolve(float* alpha, std::size_t n, std::int32_t x, std::int32_t y);

}  // namespace zq::compose
