#include "reader/pixel_placement.h"

#include "format/psd_format.h"

#include <algorithm>

namespace zq {

namespace {

std::uint8_t Scale(std::uint8_t alpha, std::uint8_t factor)
{
    return static_cast<std::uint8_t>(alpha * factor / 255);
}

// Maps the alpha of each of `count` pixels through a table of 256 entries.
void MapAlpha(std::uint8_t* pixels, std::int64_t count, const std::uint8_t* table)
{
    std::uint8_t* alpha = pixels + psd::kAlphaByte;
    for (std::int64_t k = 0; k < count; ++k) alpha[4 * k] = table[alpha[4 * k]];
}

}  // namespace

void PlaceSamples(std::uint8_t* pixels, const std::uint8_t* samples, std::int64_t count,
                  std::size_t offset)
{
    std::uint8_t* target = pixels + offset;
    for (std::int64_t k = 0; k < count; ++k) target[4 * k] = samples[k];
}

void ScaleAlpha(std::uint8_t* pixels, const std::uint8_t* factors, std::int64_t count)
{
    std::uint8_t* alpha = pixels + psd::kAlphaByte;
    for (std::int64_t k = 0; k < count; ++k) alpha[4 * k] = Scale(alpha[4 * k], factors[k]);
}

// Only default scalings and the transparency plane touch the pixels outside
// the mask rectangle, so several user mask planes are applied in one pass,
// with the same result as one pass each: the cost follows the layer, not the
// number of planes a file repeats.
void ApplyMaskDefault(std::uint8_t* pixels, std::int64_t stride, const Rect& layer,
                      const Rect& mask, std::uint8_t defaultColor, std::int64_t times)
{
    const std::int64_t layerWidth = layer.Width();
    const std::int64_t layerHeight = layer.Height();
    // Scaling by 255 keeps every alpha; a layer without pixels may still
    // claim billions of rows.
    if (defaultColor == 255 || times == 0 || layerWidth <= 0 || layerHeight <= 0) return;
    std::uint8_t table[256];
    for (int a = 0; a < 256; ++a) table[a] = static_cast<std::uint8_t>(a);
    // Below 255 every scaling lowers a non-zero alpha, so after 255 of them
    // all are 0 and more change nothing.
    for (std::int64_t k = 0; k < std::min<std::int64_t>(times, 255); ++k) {
        for (std::uint8_t& entry : table) entry = Scale(entry, defaultColor);
    }

    const Rect overlap = Intersect(layer, mask);
    std::int64_t top = 0, bottom = 0, left = 0, right = 0;
    if (overlap.HasPixels()) {
        top = std::int64_t{overlap.top} - layer.top;
        bottom = std::int64_t{overlap.bottom} - layer.top;
        left = std::int64_t{overlap.left} - layer.left;
        right = std::int64_t{overlap.right} - layer.left;
    }
    for (std::int64_t y = 0; y < layerHeight; ++y) {
        std::uint8_t* row = pixels + y * stride;
        if (y < top || y >= bottom) {
            MapAlpha(row, layerWidth, table);
        } else {
            MapAlpha(row, left, table);
            MapAlpha(row + right * 4, layerWidth - right, table);
        }
    }
}

CZqMaskOverLayer::CZqMaskOverLayer(const Rect& layer, const Rect& mask)
{
    const Rect overlap = Intersect(mask, layer);
    columns_ =
        ColumnSpan{std::int64_t{overlap.left} - mask.left, std::int64_t{overlap.right} - mask.left};
    toLayerRow_ = std::int64_t{mask.top} - layer.top;
    top_ = std::int64_t{overlap.top} - layer.top;
    bottom_ = std::int64_t{overlap.bottom} - layer.top;
    left_ = std::int64_t{overlap.left} - layer.left;
}

bool CZqMaskOverLayer::Place(const PixelTarget& target, std::int64_t row,
                             const std::uint8_t* samples) const
{
    const std::int64_t y = row + toLayerRow_;
    if (samples == nullptr || y < top_ || y >= bottom_) return false;
    ScaleAlpha(target.Row(y) + left_ * 4, samples, columns_.Width());
    return true;
}

}  // namespace zq
