// Decoding a layer or the composite into the host's BGRA pixels: each plane
// in stored order goes to its colour or alpha byte, and an enabled user mask
// scales the alpha. Opacity, blend mode and visibility are not applied.
#include "platform/fault_guard.h"
#include "platform/rect.h"
#include "platform/system.h"
#include "reader/pixel_placement.h"
#include "reader/plane_decode.h"
#include "reader/psd_load.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>

namespace zq {

void CZqPsdLoad::GetImage(std::int32_t index, void* pixelsArg, std::uint32_t size, RECT* rect) const
{
    auto* pixels = static_cast<std::uint8_t*>(pixelsArg);
    const PsdLayerRecord* layer = nullptr;
    RECT target = Canvas();
    if (index >= 0) {
        if (static_cast<std::size_t>(index) >= layers_.size()) Fail(ZQPSD_ERR_BAD_INDEX);
        layer = &layers_[static_cast<std::size_t>(index)];
        target = layer->bounds;
    }
    const std::size_t planes = layer != nullptr ? layer->channelList.size() : header_.channels;
    std::unique_ptr<std::uint8_t[]> rowBuffer;

    const auto decode = [&](std::uint16_t compression, std::size_t planeCount,
                            DecodeProgress& progress) {
        if (size != 0) std::memset(pixels, 0xFF, size);
        if (layer != nullptr) {
            DecodeLayer(*layer, pixels, rowBuffer.get(), planeCount, progress);
        } else {
            DecodeComposite(compression, pixels, rowBuffer.get(), planeCount, progress);
        }
    };
    // Everything that reads the document runs under the fault guard, and no
    // exception is being handled while it reads.
    const auto work = [&] {
        // The composite's one compression code is read before the buffer is
        // checked, so that a file cut short there is refused as such.
        const std::uint16_t compression = layer == nullptr ? At(imageDataPos_).U16() : 0;
        const std::int64_t required = ZqPsd_ImageSize(&target);
        if (required < 0 || size < required || rect == nullptr ||
            (pixels == nullptr && size != 0)) {
            Fail(ZQPSD_ERR_COMPRESSION_OR_SIZE);
        }
        // One row of samples is all the memory a decode needs: a mask
        // plane's rows are cut to the layer's columns.
        rowBuffer.reset(new std::uint8_t[static_cast<std::size_t>(
            std::max<std::int64_t>(1, ZqPsd_RectWidth(&target)))]);

        DecodeProgress progress;
        std::optional<CZqError> failure;
        try {
            decode(compression, planes, progress);
        } catch (const CZqError& error) {
            failure = error;
        }
        if (!failure) return;
        // A plane that fails after placing some of its rows is taken back:
        // the pixels are made again from the planes before it, so that a
        // failed call leaves exactly those planes placed.
        if (progress.placedRows) {
            DecodeProgress replay;
            decode(compression, progress.plane, replay);
        }
        throw *failure;
    };
    if (!platform::GuardMappedReads(data_, size_, work)) {
        // The file was cut short under the mapping.
        Fail(ZQPSD_ERR_OUT_OF_BOUNDS);
    }
    *rect = target;
}

void CZqPsdLoad::DecodeComposite(std::uint16_t compression, std::uint8_t* pixels,
                                 std::uint8_t* rowBuffer, std::size_t planes,
                                 DecodeProgress& progress) const
{
    const CZqByteCursor file = At(0);
    const PlaneExtent extent{header_.columns, header_.rows};
    const std::int64_t rowPixels = extent.width * 4;
    // One compression code for all planes; for RLE the row counts of every
    // plane come first, then the rows of every plane.
    const std::int64_t data = imageDataPos_ + 2;
    if (At(data).Remaining() < header_.channels * MinEncodedSize(compression, extent)) {
        CZqByteCursor::Fail();
    }
    PlaneCursor cursor{data, data + 2 * std::int64_t{header_.channels} * extent.height};
    for (std::size_t plane = 0; plane < planes; ++plane) {
        progress = DecodeProgress{plane, false};
        // Red, green, blue, then every further plane into the alpha byte.
        const std::size_t byte =
            plane < 3 ? psd::PixelByteOfChannel(static_cast<std::int16_t>(plane)) : psd::kAlphaByte;
        DecodePlane(file, compression, cursor, extent, ColumnSpan{0, extent.width}, rowBuffer,
                    [&](std::int64_t row, const std::uint8_t* samples) {
                        if (samples == nullptr) return;
                        PlaceSamples(pixels + row * rowPixels, samples, extent.width, byte);
                        progress.placedRows = true;
                    });
        platform::YieldProcessor();
    }
}

void CZqPsdLoad::DecodeLayer(const PsdLayerRecord& record, std::uint8_t* pixels,
                             std::uint8_t* rowBuffer, std::size_t planes,
                             DecodeProgress& progress) const
{
    const CZqByteCursor file = At(0);
    const RECT& layer = record.bounds;
    const std::int64_t layerWidth = ZqPsd_RectWidth(&layer);
    const bool maskEnabled = (record.maskFlags & psd::kMaskDisabled) == 0;

    // The user mask covers the layer where the two rectangles overlap; its
    // rows and columns elsewhere are decoded and dropped.
    RECT overlap;
    platform::IntersectRect(&overlap, &record.maskBounds, &layer);
    const std::int64_t maskToLayerRow = std::int64_t{record.maskBounds.top} - layer.top;
    const std::int64_t overlapTop = std::int64_t{overlap.top} - layer.top;
    const std::int64_t overlapBottom = std::int64_t{overlap.bottom} - layer.top;
    const std::int64_t overlapLeft = std::int64_t{overlap.left} - layer.left;
    const ColumnSpan maskColumns{std::int64_t{overlap.left} - record.maskBounds.left,
                                 std::int64_t{overlap.right} - record.maskBounds.left};

    // Default-colour scalings outside the mask rectangle not yet applied; a
    // transparency plane overwrites what they would have scaled.
    std::int64_t pendingDefaults = 0;
    const auto applyDefaults = [&] {
        ApplyMaskDefault(pixels, layer, record.maskBounds, record.maskDefaultColor,
                         pendingDefaults);
        pendingDefaults = 0;
    };

    std::int64_t position = record.channelData;
    try {
        for (std::size_t plane = 0; plane < planes; ++plane) {
            progress = DecodeProgress{plane, false};
            const std::int16_t id = record.channelList[plane].id;
            const auto extent = GetPlaneExtent(record.PlaneRect(id));
            if (!extent) Fail(ZQPSD_ERR_INVALID);
            CZqByteCursor code = At(position);
            const std::uint16_t compression = code.U16();
            if (code.Remaining() < MinEncodedSize(compression, *extent)) CZqByteCursor::Fail();
            PlaneCursor cursor{position + 2, position + 2 + 2 * extent->height};

            switch (id) {
                case psd::kChannelRed:
                case psd::kChannelGreen:
                case psd::kChannelBlue:
                case psd::kChannelTransparency: {
                    const std::size_t byte = psd::PixelByteOfChannel(id);
                    DecodePlane(file, compression, cursor, *extent, ColumnSpan{0, extent->width},
                                rowBuffer, [&](std::int64_t row, const std::uint8_t* samples) {
                                    if (samples == nullptr) return;
                                    PlaceSamples(pixels + row * layerWidth * 4, samples,
                                                 extent->width, byte);
                                    progress.placedRows = true;
                                });
                    if (id == psd::kChannelTransparency) pendingDefaults = 0;
                    break;
                }
                case psd::kChannelUserMask:
                    if (maskEnabled) {
                        DecodePlane(
                            file, compression, cursor, *extent, maskColumns, rowBuffer,
                            [&](std::int64_t row, const std::uint8_t* samples) {
                                const std::int64_t y = row + maskToLayerRow;
                                if (samples == nullptr || y < overlapTop || y >= overlapBottom) {
                                    return;
                                }
                                ScaleAlpha(pixels + (y * layerWidth + overlapLeft) * 4, samples,
                                           maskColumns.Width());
                                progress.placedRows = true;
                            });
                        ++pendingDefaults;
                        break;
                    }
                    [[fallthrough]];  // a disabled mask is decoded, not shown
                default:
                    // Decoded to find the next plane, not shown.
                    DecodePlane(file, compression, cursor, *extent, ColumnSpan{0, 0}, rowBuffer,
                                [](std::int64_t, const std::uint8_t*) {});
                    break;
            }
            // The next channel starts where this one's data ended; the stored
            // lengths are not consulted.
            position = cursor.rows;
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
