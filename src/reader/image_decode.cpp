#include "reader/image_decode.h"

#include "platform/system.h"
#include "reader/pixel_placement.h"
#include "reader/plane_decode.h"
#include "reader/plane_rows.h"
#include "reader/plane_walk.h"

#include <cstring>
#include <memory>
#include <optional>

namespace zq::reader {

namespace {

// How far a decode got: the plane under way, and whether it has already
// placed rows into the host's pixels.
struct DecodeProgress {
    std::size_t plane = 0;
    bool placedRows = false;
};

void MakeWhite(const PixelTarget& target, const Rect& rect)
{
    if (target.whiteBytes != 0) {
        std::memset(target.pixels, 0xFF, target.whiteBytes);
        return;
    }
    if (!rect.HasPixels()) return;
    for (std::int64_t row = 0; row < rect.Height(); ++row) {
        std::memset(target.Row(row), 0xFF, static_cast<std::size_t>(4 * rect.Width()));
    }
}

void DecodeMerged(const CZqByteCursor& file, const model::Document& doc, std::uint16_t compression,
                  const PixelTarget& target, std::uint8_t* rowBuffer, std::size_t planes,
                  DecodeProgress& progress)
{
    const model::Header& header = doc.header;
    const PlaneExtent extent{header.width, header.height};
    // One compression code for all planes; for RLE the row counts of every
    // plane come first, then the rows of every plane.
    const std::int64_t data = doc.merged.stored.Offset() + 2;
    if (CZqByteCursor(file.Data(), file.Size(), data).Remaining() <
        header.channels * MinEncodedSize(compression, extent)) {
        CZqByteCursor(file.Data(), file.Size(),
                      data + header.channels * MinEncodedSize(compression, extent))
            .Fail();
    }
    PlaneCursor cursor{data, data + 2 * std::int64_t{header.channels} * extent.height};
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

void DecodeLayer(const CZqByteCursor& file, const model::Layer& layer, const PixelTarget& target,
                 std::uint8_t* rowBuffer, std::size_t planes, DecodeProgress& progress)
{
    const MaskFields maskFields = MaskOf(layer);
    const bool maskEnabled = target.applyUserMask && (maskFields.flags & psd::kMaskDisabled) == 0;
    const CZqMaskOverLayer mask(layer.bounds, maskFields.rect);

    // Default-colour scalings outside the mask rectangle not yet applied; a
    // transparency plane overwrites what they would have scaled.
    std::int64_t pendingDefaults = 0;
    const auto applyDefaults = [&] {
        ApplyMaskDefault(target.pixels, target.stride, layer.bounds, maskFields.rect,
                         maskFields.defaultColor, pendingDefaults);
        pendingDefaults = 0;
    };

    try {
        WalkLayerPlanes(file, layer, planes, [&](const PlaneAt& at) {
            progress = DecodeProgress{at.index, false};
            PlaneCursor cursor = at.cursor;
            switch (at.id) {
                case psd::kChannelRed:
                case psd::kChannelGreen:
                case psd::kChannelBlue:
                case psd::kChannelTransparency: {
                    const std::size_t byte = target.ByteOf(at.id);
                    DecodePlane(file, at.compression, cursor, at.extent,
                                ColumnSpan{0, at.extent.width}, rowBuffer,
                                [&](std::int64_t row, const std::uint8_t* samples) {
                                    if (samples == nullptr) return;
                                    PlaceSamples(target.Row(row), samples, at.extent.width, byte);
                                    progress.placedRows = true;
                                });
                    if (at.id == psd::kChannelTransparency) pendingDefaults = 0;
                    break;
                }
                case psd::kChannelUserMask:
                    if (maskEnabled) {
                        DecodePlane(file, at.compression, cursor, at.extent, mask.Columns(),
                                    rowBuffer, [&](std::int64_t row, const std::uint8_t* samples) {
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
                    DecodePlane(file, at.compression, cursor, at.extent, ColumnSpan{0, 0},
                                rowBuffer, [](std::int64_t, const std::uint8_t*) {});
                    break;
            }
            // Done with this plane: a failure to find the next one takes
            // nothing back.
            progress = DecodeProgress{at.index + 1, false};
            platform::YieldProcessor();
        });
    } catch (...) {
        // The planes before the failing one stay placed, masks included.
        applyDefaults();
        throw;
    }
    applyDefaults();
}

}  // namespace

Rect ImageRect(const model::Document& document, std::int32_t index)
{
    if (index < 0) return document.header.Canvas();
    if (static_cast<std::size_t>(index) >= document.layers.size()) {
        ZQ_FAIL(ZQPSD_ERR_BAD_INDEX, "layer %d of %zu", index, document.layers.size());
    }
    return document.layers[static_cast<std::size_t>(index)].bounds;
}

void DecodeImage(const model::Source& source, const model::Document& document, std::int32_t index,
                 const PixelTarget& target, const std::function<void()>& checkTarget)
{
    const Rect rect = ImageRect(document, index);
    const model::Layer* layer =
        index < 0 ? nullptr : &document.layers[static_cast<std::size_t>(index)];
    const std::size_t planes = layer != nullptr ? layer->channels.size() : document.header.channels;
    // Every piece of memory the decode uses lives here, outside the fault
    // guard.
    std::unique_ptr<std::uint8_t[]> rowBuffer;
    DecodeScratch scratch;
    const CZqByteCursor file = source.At(0);

    const auto decode = [&](std::uint16_t compression, std::size_t planeCount,
                            DecodeProgress& progress) {
        MakeWhite(target, rect);
        if (layer != nullptr) {
            DecodeLayer(file, *layer, target, rowBuffer.get(), planeCount, progress);
        } else {
            DecodeMerged(file, document, compression, target, rowBuffer.get(), planeCount,
                         progress);
        }
    };
    // Everything that reads the document runs under the fault guard, and no
    // exception is being handled while it reads.
    source.Read([&] {
        const std::uint16_t compression =
            layer == nullptr ? source.At(document.merged.stored.Offset()).U16() : 0;
        if (checkTarget) checkTarget();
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
                done = layer != nullptr
                           ? DecodeLayerInOnePass(source, *layer, target, scratch)
                           : DecodeMergedInOnePass(source, document, compression, target, scratch);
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
    });
}

}  // namespace zq::reader
