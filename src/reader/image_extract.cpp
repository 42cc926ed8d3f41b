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
#include <functional>
#include <memory>
#include <optional>

namespace zq {

RECT CZqPsdLoad::ImageRect(std::int32_t index) const
{
    if (index < 0) return Canvas();
    if (static_cast<std::size_t>(index) >= layers_.size()) Fail(ZQPSD_ERR_BAD_INDEX);
    return layers_[static_cast<std::size_t>(index)].bounds;
}

void CZqPsdLoad::GetImage(std::int32_t index, void* pixels, std::uint32_t size, RECT* rect) const
{
    const RECT target = ImageRect(index);
    PixelTarget into;
    into.pixels = static_cast<std::uint8_t*>(pixels);
    into.stride = 4 * ZqPsd_RectWidth(&target);
    into.whiteBytes = size;
    // The composite's one compression code is read before the buffer is
    // checked, so that a file cut short there is refused as such.
    Decode(index, into, [&] {
        const std::int64_t required = ZqPsd_ImageSize(&target);
        if (required < 0 || size < required || rect == nullptr ||
            (pixels == nullptr && size != 0)) {
            Fail(ZQPSD_ERR_COMPRESSION_OR_SIZE);
        }
    });
    *rect = target;
}

void CZqPsdLoad::DecodeImage(std::int32_t index, const PixelTarget& target) const
{
    Decode(index, target, [] {});
}

void CZqPsdLoad::Decode(std::int32_t index, const PixelTarget& target,
                        const std::function<void()>& checkTarget) const
{
    const RECT rect = ImageRect(index);
    const PsdLayerRecord* layer = index < 0 ? nullptr : &layers_[static_cast<std::size_t>(index)];
    const std::size_t planes = layer != nullptr ? layer->channelList.size() : header_.channels;
    // Every piece of memory the decode uses lives here, outside the fault
    // guard.
    std::unique_ptr<std::uint8_t[]> rowBuffer;
    DecodeScratch scratch;

    const auto decode = [&](std::uint16_t compression, std::size_t planeCount,
                            DecodeProgress& progress) {
        MakeWhite(target, rect);
        if (layer != nullptr) {
            DecodeLayer(*layer, target, rowBuffer.get(), planeCount, progress);
        } else {
            DecodeComposite(compression, target, rowBuffer.get(), planeCount, progress);
        }
    };
    // Everything that reads the document runs under the fault guard, and no
    // exception is being handled while it reads.
    const auto work = [&] {
        const std::uint16_t compression = layer == nullptr ? At(imageDataPos_).U16() : 0;
        checkTarget();
        // One row of samples is all the memory the plane-by-plane decode
        // needs (a mask plane's rows are cut to the layer's columns), and an
        // image without pixels needs none, however wide it claims to be.
        const auto extent = GetPlaneExtent(rect);
        rowBuffer.reset(new std::uint8_t[static_cast<std::size_t>(
            (extent && extent->HasSamples() ? extent->width : 0) + kRowSlack)]);

        // The usual layouts are decoded in one walk over the pixels. Anything
        // else, and any failure there, is left to the plane-by-plane decode
        // below, whose result is the reference.
        if (!target.planeByPlane) {
            bool done = false;
            try {
                done = layer != nullptr ? DecodeLayerInOnePass(*layer, target, scratch)
                                        : DecodeCompositeInOnePass(compression, target, scratch);
            } catch (const CZqError&) {
                done = false;
            }
            if (done) return;
        }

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
}

void CZqPsdLoad::MakeWhite(const PixelTarget& target, const RECT& rect) const
{
    if (target.whiteBytes != 0) {
        std::memset(target.pixels, 0xFF, target.whiteBytes);
        return;
    }
    const std::int64_t width = ZqPsd_RectWidth(&rect);
    const std::int64_t height = ZqPsd_RectHeight(&rect);
    if (width <= 0 || height <= 0) return;
    for (std::int64_t row = 0; row < height; ++row) {
        std::memset(target.Row(row), 0xFF, static_cast<std::size_t>(4 * width));
    }
}

void CZqPsdLoad::DecodeComposite(std::uint16_t compression, const PixelTarget& target,
                                 std::uint8_t* rowBuffer, std::size_t planes,
                                 DecodeProgress& progress) const
{
    const CZqByteCursor file = At(0);
    const PlaneExtent extent{header_.columns, header_.rows};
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
            target.ByteOf(plane < 3 ? static_cast<std::int16_t>(plane)
                                    : static_cast<std::int16_t>(psd::kChannelTransparency));
        DecodePlane(file, compression, cursor, extent, ColumnSpan{0, extent.width}, rowBuffer,
                    [&](std::int64_t row, const std::uint8_t* samples) {
                        if (samples == nullptr) return;
                        PlaceSamples(target.Row(row), samples, extent.width, byte);
                        progress.placedRows = true;
                    });
        platform::YieldProcessor();
    }
}

void CZqPsdLoad::DecodeLayer(const PsdLayerRecord& record, const PixelTarget& target,
                             std::uint8_t* rowBuffer, std::size_t planes,
                             DecodeProgress& progress) const
{
    const CZqByteCursor file = At(0);
    const RECT& layer = record.bounds;
    const bool maskEnabled = target.applyUserMask && (record.maskFlags & psd::kMaskDisabled) == 0;

    const CZqMaskOverLayer mask(layer, record.maskBounds);

    // Default-colour scalings outside the mask rectangle not yet applied; a
    // transparency plane overwrites what they would have scaled.
    std::int64_t pendingDefaults = 0;
    const auto applyDefaults = [&] {
        ApplyMaskDefault(target.pixels, target.stride, layer, record.maskBounds,
                         record.maskDefaultColor, pendingDefaults);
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
                    const std::size_t byte = target.ByteOf(id);
                    DecodePlane(file, compression, cursor, *extent, ColumnSpan{0, extent->width},
                                rowBuffer, [&](std::int64_t row, const std::uint8_t* samples) {
                                    if (samples == nullptr) return;
                                    PlaceSamples(target.Row(row), samples, extent->width, byte);
                                    progress.placedRows = true;
                                });
                    if (id == psd::kChannelTransparency) pendingDefaults = 0;
                    break;
                }
                case psd::kChannelUserMask:
                    if (maskEnabled) {
                        DecodePlane(file, compression, cursor, *extent, mask.Columns(), rowBuffer,
                                    [&](std::int64_t row, const std::uint8_t* samples) {
                                        if (mask.Place(target, row, samples)) {
                                            progress.placedRows = true;
                                        }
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
