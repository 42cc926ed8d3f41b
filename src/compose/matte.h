// The white matte of the merged image: readers expect its colour blended
// with white by its alpha, stored = colour x alpha + 255 x (1 - alpha).
// Un-matting inverts that: for 8-bit pixels it gives the colour nearest the
// exact inverse among those that matte back to the stored value, so that
// matte(unmatte(stored)) == stored wherever alpha > 0.
#pragma once

#include "compose/renderer.h"

#include <cstddef>
#include <cstdint>

namespace zq::compose {

// width x height pixels of format (alpha last in every format), rows
// stride bytes apart, in place.
void MatteWithWhite(void* pixels, std::size_t stride, std::int32_t width, std::int32_t height,
                    PixelFormat format);
// Colour where alpha is 0 becomes 0.
void UnmatteFromWhite(void* pixels, std::size_t stride, std::int32_t width, std::int32_t height,
                      PixelFormat format);

// One 8-bit sample.
inline std::uint8_t MatteSample(std::uint32_t color, std::uint32_t alpha)
{
    return static_cast<std::uint8_t>((color * alpha + 255 * (255 - alpha) + 127) / 255);
}
std::uint8_t UnmatteSample(std::uint32_t stored, std::uint32_t alpha);

// One row of a merged image as a reader gives it: width 8-bit pixels,
// colour first and alpha last; where alpha is 0 nothing was blended, so the
// stored colour stays, as other readers leave it.
void UnmatteStoredRow(std::uint8_t* pixels, std::int64_t width);

}  // namespace zq::compose
