// Placing decoded samples into the host's BGRA pixels: a channel's samples
// into one byte of every pixel, a user mask's samples and its default colour
// as scalings of the alpha byte.
#pragma once

#include "zqpsd.h"

#include <cstddef>
#include <cstdint>

namespace zq {

// One sample per pixel, into byte `offset` of each of `count` pixels.
void PlaceSamples(std::uint8_t* pixels, const std::uint8_t* samples, std::int64_t count,
                  std::size_t offset);

// alpha = alpha x factor / 255, truncated, for each of `count` pixels.
void ScaleAlpha(std::uint8_t* pixels, const std::uint8_t* factors, std::int64_t count);

// Scales the alpha of every layer pixel outside the mask rectangle by the
// mask's default colour, `times` times over. Rows of the layer's pixels lie
// `stride` bytes apart.
void ApplyMaskDefault(std::uint8_t* pixels, std::int64_t stride, const RECT& layer,
                      const RECT& mask, std::uint8_t defaultColor, std::int64_t times);

}  // namespace zq
