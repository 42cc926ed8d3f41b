// Decoding a layer or the composite into the host's BGRA pixels: each plane
// in stored order goes to its colour or alpha byte, and an enabled user mask
// scales the alpha. Opacity, blend mode and visibility are not applied.
#include "platform/rect.h"
#include "platform/system.h"
#include "reader/psd_load.h"

#include <algorithm>
#include <cstring>

namespace zq {

namespace {

constexpr std::uint8_t kMaskDisabled = 2;
constexpr std::size_t kAlphaByte = 3;

std::int64_t Width(const RECT& r)
{
    return std::int64_t{r.right} - r.left;
}
std::int64_t Height(const RECT& r)
{
    return std::int64_t{r.bottom} - r.top;
}

// Bytes needed for an image of rect, or nothing when no 32-bit buffer size
// can hold it.
bool RequiredSize(const RECT& rect, std::uint32_t* required)
{
    const std::int64_t width = Width(rect);
    const std::int64_t height = Height(rect);
    *required = 0;
    if (width == 0 || height == 0) return true;
    constexpr std::int64_t kMaxPixels = UINT32_MAX / 4;
    if (width < 0 || height < 0 || height > kMaxPixels / width) return false;
    *required = static_cast<std::uint32_t>(4 * width * height);
    return true;
}

std::uint8_t Scale(std::uint8_t alpha, std::uint8_t factor)
{
    return static_cast<std::uint8_t>(alpha * factor / 255);
}

// Maps each alpha through a table of 256 entries.
void MapAlphaRun(std::uint8_t* pixels, std::int64_t count, const std::uint8_t* table)
{
    std::uint8_t* alpha = pixels + kAlphaByte;
    for (std::int64_t k = 0; k < count; ++k) alpha[4 * k] = table[alpha[4 * k]];
}

// One sample per pixel, into byte `offset` of each.
void PlaceSamples(std::uint8_t* pixels, const std::uint8_t* samples, std::int64_t count,
                  std::size_t offset)
{
    std::uint8_t* target = pixels + offset;
    for (std::int64_t k = 0; k < count; ++k) target[4 * k] = samples[k];
}

// Scales the alpha of the layer pixels under the mask rectangle by the mask
// samples. Mask rows and columns outside the layer are skipped.
void PlaceUserMask(std::uint8_t* pixels, const std::uint8_t* samples, const RECT& layer,
                   const RECT& mask)
{
    RECT overlap;
    if (!platform::IntersectRect(&overlap, &mask, &layer)) return;
    const std::int64_t layerWidth = Width(layer);
    const std::int64_t maskWidth = Width(mask);
    // Relative to the layer's first pixel; the overlap lies inside the layer.
    const std::int64_t top = std::int64_t{overlap.top} - layer.top;
    const std::int64_t left = std::int64_t{overlap.left} - layer.left;
    const std::int64_t rows = Height(overlap);
    const std::int64_t columns = Width(overlap);
    const std::int64_t maskTop = std::int64_t{mask.top} - layer.top;
    const std::int64_t maskLeft = std::int64_t{mask.left} - layer.left;

    std::uint8_t* target = pixels + (top * layerWidth + left) * 4;
    const std::uint8_t* source =
        samples + (maskTop < 0 ? -maskTop * maskWidth : 0) + (maskLeft < 0 ? -maskLeft : 0);
    for (std::int64_t y = 0; y < rows; ++y) {
        std::uint8_t* alpha = target + kAlphaByte;
        for (std::int64_t x = 0; x < columns; ++x) alpha[4 * x] = Scale(alpha[4 * x], source[x]);
        source += maskWidth;
        target += layerWidth * 4;
    }
}

// Scales the alpha of every layer pixel outside the mask rectangle by the
// mask's default colour, `times` times over. Only default scalings and the
// transparency plane touch those pixels, so several user mask planes are
// applied here in one pass, with the same result as one pass each: the cost
// follows the layer, not the number of planes a file repeats.
void ApplyMaskDefault(std::uint8_t* pixels, const RECT& layer, const RECT& mask,
                      std::uint8_t defaultColor, std::int64_t times)
{
    const std::int64_t layerWidth = Width(layer);
    const std::int64_t layerHeight = Height(layer);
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

    RECT overlap;
    std::int64_t top = 0, bottom = 0, left = 0, right = 0;
    if (platform::IntersectRect(&overlap, &layer, &mask)) {
        top = std::int64_t{overlap.top} - layer.top;
        bottom = std::int64_t{overlap.bottom} - layer.top;
        left = std::int64_t{overlap.left} - layer.left;
        right = std::int64_t{overlap.right} - layer.left;
    }
    for (std::int64_t y = 0; y < layerHeight; ++y) {
        std::uint8_t* row = pixels + y * layerWidth * 4;
        if (y < top || y >= bottom) {
            MapAlphaRun(row, layerWidth, table);
        } else {
            MapAlphaRun(row, left, table);
            MapAlphaRun(row + right * 4, layerWidth - right, table);
        }
    }
}

void PlaceChannel(std::uint8_t* pixels, const std::uint8_t* samples, std::int16_t id,
                  const RECT& layer, const RECT& mask)
{
    switch (id) {
        case kChannelRed:
        case kChannelGreen:
        case kChannelBlue:
            PlaceSamples(pixels, samples, Width(layer) * Height(layer),
                         static_cast<std::size_t>(2 - id));
            break;
        case kChannelTransparency:
            PlaceSamples(pixels, samples, Width(layer) * Height(layer), kAlphaByte);
            break;
        case kChannelUserMask: PlaceUserMask(pixels, samples, layer, mask); break;
        default: break;  // decoded to find the next plane, not shown
    }
}

}  // namespace

void CZqPsdLoad::GetImage(std::int32_t index, void* pixelsArg, std::uint32_t size, RECT* rect) const
{
    auto* pixels = static_cast<std::uint8_t*>(pixelsArg);
    RECT target;
    const PsdLayerRecord* layer = nullptr;
    std::uint16_t compositeCompression = 0;
    if (index < 0) {
        platform::SetRect(&target, 0, 0, static_cast<std::int32_t>(header_.columns),
                          static_cast<std::int32_t>(header_.rows));
        compositeCompression = At(imageDataPos_).U16();
    } else {
        if (static_cast<std::size_t>(index) >= layers_.size())
            throw CException{ZQPSD_ERR_BAD_INDEX};
        layer = &layers_[static_cast<std::size_t>(index)];
        target = layer->bounds;
    }

    std::uint32_t required;
    if (!RequiredSize(target, &required) || size < required) {
        throw CException{ZQPSD_ERR_COMPRESSION_OR_SIZE};
    }
    std::memset(pixels, 0xFF, size);

    if (layer != nullptr) {
        DecodeLayer(*layer, pixels);
    } else {
        DecodeComposite(compositeCompression, pixels);
    }
    *rect = target;
}

void CZqPsdLoad::DecodeComposite(std::uint16_t compression, std::uint8_t* pixels) const
{
    const CZqByteCursor file = At(0);
    const std::int64_t planes = header_.channels;
    const PlaneExtent extent{header_.columns, header_.rows};
    RECT target;
    platform::SetRect(&target, 0, 0, static_cast<std::int32_t>(header_.columns),
                      static_cast<std::int32_t>(header_.rows));
    // One compression code for all planes; for RLE the row counts of every
    // plane come first, then the rows of every plane.
    const std::int64_t data = imageDataPos_ + 2;
    if (At(data).Remaining() < planes * MinEncodedSize(compression, extent)) {
        CZqByteCursor::Fail();
    }
    PsdChannelCursor cursor{data, data + 2 * planes * extent.height, target};
    for (std::int64_t plane = 0; plane < planes; ++plane) {
        const auto id =
            static_cast<std::int16_t>(plane < 3 ? plane : std::int64_t{kChannelTransparency});
        const std::uint8_t* samples = decomp_.Decode(compression, cursor, extent, file);
        PlaceChannel(pixels, samples, id, target, target);
        platform::YieldProcessor();
    }
}

void CZqPsdLoad::DecodeLayer(const PsdLayerRecord& record, std::uint8_t* pixels) const
{
    const CZqByteCursor file = At(0);
    const bool maskEnabled = (record.maskFlags & kMaskDisabled) == 0;
    // Default-colour scalings outside the mask rectangle not yet applied; a
    // transparency plane overwrites what they would have scaled.
    std::int64_t pendingDefaults = 0;
    const auto applyDefaults = [&] {
        ApplyMaskDefault(pixels, record.bounds, record.maskBounds, record.maskDefaultColor,
                         pendingDefaults);
        pendingDefaults = 0;
    };

    std::int64_t position = record.channelData;
    try {
        for (const PsdChannelEntry& entry : record.channelList) {
            const RECT& planeRect = record.PlaneRect(entry.id);
            const auto extent = GetPlaneExtent(planeRect);
            if (!extent) throw CException{ZQPSD_ERR_INVALID};
            CZqByteCursor code = At(position);
            const std::uint16_t compression = code.U16();
            if (code.Remaining() < MinEncodedSize(compression, *extent)) CZqByteCursor::Fail();

            PsdChannelCursor cursor{position + 2, position + 2 + 2 * extent->height, planeRect};
            const std::uint8_t* samples = decomp_.Decode(compression, cursor, *extent, file);
            // The next channel starts where this one's data ended; the stored
            // lengths are not consulted.
            position = cursor.packedData;

            if (entry.id == kChannelUserMask) {
                if (maskEnabled) {
                    PlaceChannel(pixels, samples, entry.id, record.bounds, record.maskBounds);
                    ++pendingDefaults;
                }
            } else {
                if (entry.id == kChannelTransparency) pendingDefaults = 0;
                PlaceChannel(pixels, samples, entry.id, record.bounds, record.maskBounds);
            }
            platform::YieldProcessor();
        }
    } catch (...) {
        // The planes before the failing one stay placed, masks included.
        applyDefaults();
        throw;
    }
    applyDefaults();
}

}  // namespace zq
