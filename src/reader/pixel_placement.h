// Placing decoded samples into the host's BGRA pixels: a channel's samples
// into one byte of every pixel, a user mask's samples and its default colour
// as scalings of the alpha byte.
#pragma once

#include "reader/pixel_target.h"
#include "reader/plane_decode.h"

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
void ApplyMaskDefault(std::uint8_t* pixels, std::int64_t stride, const Rect& layer,
                      const Rect& mask, std::uint8_t defaultColor, std::int64_t times);

// Where a user mask lands on its layer: the mask covers the layer where the
// two rectangles overlap; its rows and columns elsewhere are decoded and
// dropped.
class CZqMaskOverLayer {
public:
    CZqMaskOverLayer(const Rect& layer, const Rect& mask);

    // The columns of a mask row that lie over the layer.
    const ColumnSpan& Columns() const { return columns_; }
    // Scales the alpha of the pixels under mask row `row` by its kept
    // samples; returns whether the row lies over the layer at all.
    bool Place(const PixelTarget& target, std::int64_t row, const std::uint8_t* samples) const;

private:
    ColumnSpan columns_{0, 0};
    std::int64_t toLayerRow_ = 0;
    std::int64_t top_ = 0;
    std::int64_t bottom_ = 0;
    std::int64_t left_ = 0;
};

}  // namespace zq
