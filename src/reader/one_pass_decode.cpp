// Decoding in one walk over the pixels: the colour and transparency planes
// are decoded side by side, row by row, and each row of pixels is made in
// one pass from them. This takes the usual layouts (each of red, green,
// blue and transparency at most once, user masks after them); for any other
// layout, and on any failure, it gives up and the plane-by-plane decode,
// whose result on a bad file is the one that counts, does the work.
#include "platform/fault_guard.h"
#include "platform/workers.h"
#include "reader/image_decode.h"
#include "reader/interleave.h"
#include "reader/pixel_placement.h"
#include "reader/plane_rows.h"
#include "reader/plane_walk.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

namespace zq::reader {

namespace {

// Row buffers for the planes decoded side by side, one set per band of rows,
// and a row of opaque white for the bytes no plane fills, in memory the
// caller owns.
class RowBuffers {
public:
    RowBuffers(std::vector<std::uint8_t>& storage, std::int64_t width, std::size_t bands)
        : width_(static_cast<std::size_t>(width + kRowSlack))
    {
        storage.resize((4 * bands + 1) * width_);
        storage_ = storage.data();
        std::memset(storage_, 0xFF, width_);
    }
    std::uint8_t* Plane(std::size_t band, std::size_t byte) const
    {
        return storage_ + (1 + 4 * band + byte) * width_;
    }
    const std::uint8_t* White() const { return storage_; }

private:
    std::size_t width_;
    std::uint8_t* storage_ = nullptr;
};

// Makes rows [first, end) of pixels from the planes that fill each byte,
// each already at row `first`; a byte without a plane is 255.
void MakeRows(const PixelTarget& target, std::int64_t width, std::int64_t first, std::int64_t end,
              CZqPlaneRows* const (&byPixelByte)[4], const RowBuffers& buffers, std::size_t band)
{
    for (std::int64_t y = first; y < end; ++y) {
        const std::uint8_t* samples[4];
        for (std::size_t b = 0; b < 4; ++b) {
            samples[b] = byPixelByte[b] != nullptr ? byPixelByte[b]->Next(buffers.Plane(band, b))
                                                   : buffers.White();
        }
        InterleavePixels(target.Row(y), samples, width);
    }
}

// Images of this many pixels or more are split among worker threads, when
// there are any, in bands of at least this many rows.
constexpr std::int64_t kPixelsForWorkers = std::int64_t{1} << 20;
constexpr std::int64_t kRowsPerBand = 16;

// Makes every row of pixels: on the caller's thread, or in bands of rows on
// the worker threads, each band reading its planes from its own first row
// under a fault guard of its own. Any failure in a band raises 303; the
// plane-by-plane decode then finds out what it really was.
void MakeAllRows(const PixelTarget& target, std::int64_t width, std::int64_t height,
                 CZqPlaneRows* const (&byPixelByte)[4], std::vector<std::uint8_t>& storage,
                 const std::uint8_t* data, std::size_t size)
{
    std::size_t bands = 1;
    if (platform::WorkerCount() > 1 && width * height >= kPixelsForWorkers) {
        bands = static_cast<std::size_t>(std::min<std::int64_t>(
            static_cast<std::int64_t>(platform::WorkerCount()), height / kRowsPerBand));
    }
    const RowBuffers buffers(storage, width, std::max<std::size_t>(bands, 1));
    if (bands <= 1) {
        MakeRows(target, width, 0, height, byPixelByte, buffers, 0);
        return;
    }
    std::atomic<bool> failed{false};
    platform::RunOnWorkers(bands, [&](std::size_t band) {
        const std::int64_t first =
            height * static_cast<std::int64_t>(band) / static_cast<std::int64_t>(bands);
        const std::int64_t end =
            height * static_cast<std::int64_t>(band + 1) / static_cast<std::int64_t>(bands);
        CZqPlaneRows planes[4];
        CZqPlaneRows* bandPlanes[4] = {};
        const auto work = [&] {
            try {
                for (std::size_t b = 0; b < 4; ++b) {
                    if (byPixelByte[b] == nullptr) continue;
                    planes[b] = *byPixelByte[b];
                    planes[b].Seek(first);
                    bandPlanes[b] = &planes[b];
                }
                MakeRows(target, width, first, end, bandPlanes, buffers, band);
            } catch (...) {
                failed = true;
            }
        };
        if (!platform::GuardMappedReads(data, size, work)) failed = true;
    });
    if (failed) ZQ_FAIL(ZQPSD_ERR_OUT_OF_BOUNDS, "a band of rows failed to decode");
}

// Decodes every row of a plane that nothing shows, so that a bad one is
// still found.
void CheckRows(CZqPlaneRows& plane, std::uint8_t* buffer)
{
    for (std::int64_t y = 0; y < plane.Extent().height; ++y) plane.Next(buffer);
}

// The legacy buffer contract: bytes past the image start white too.
void WhitenTail(const PixelTarget& target, std::int64_t width, std::int64_t height)
{
    const auto image = static_cast<std::size_t>(4 * width * height);
    if (target.whiteBytes > image) {
        std::memset(target.pixels + image, 0xFF, target.whiteBytes - image);
    }
}

}  // namespace

bool DecodeLayerInOnePass(const model::Source& source, const model::Layer& layer,
                          const PixelTarget& target, DecodeScratch& scratch)
{
    const auto extent = GetPlaneExtent(layer.bounds);
    if (!extent || !extent->HasSamples()) return false;
    const CZqByteCursor file = source.At(0);
    const MaskFields maskFields = MaskOf(layer);
    const bool maskEnabled = target.applyUserMask && (maskFields.flags & psd::kMaskDisabled) == 0;

    // The layout of every plane, in stored order.
    const std::size_t planes = layer.channels.size();
    std::vector<CZqPlaneRows>& rows = scratch.planes;
    std::vector<std::int64_t>& starts = scratch.starts;
    std::vector<std::size_t>& masks = scratch.masks;
    std::vector<std::size_t>& unseen = scratch.unseen;
    rows.assign(planes, CZqPlaneRows{});
    starts.assign(planes, 0);
    masks.clear();
    unseen.clear();
    CZqPlaneRows* byPixelByte[4] = {};
    bool usual = true;
    WalkLayerPlanes(file, layer, planes, [&](const PlaneAt& at) {
        const std::size_t k = at.index;
        if (!usual) return;
        if (at.compression > psd::kCompressionRle) {
            usual = false;
            return;
        }
        starts[k] = at.start;
        if (!rows[k].Prepare(file, at.compression, at.cursor.rowCounts, at.cursor.rows,
                             at.extent)) {
            usual = false;
            return;
        }
        switch (at.id) {
            case psd::kChannelRed:
            case psd::kChannelGreen:
            case psd::kChannelBlue:
            case psd::kChannelTransparency: {
                CZqPlaneRows*& slot = byPixelByte[target.ByteOf(at.id)];
                // A second plane of one byte, or one after a mask, needs the
                // planes placed one by one.
                if (slot != nullptr || !masks.empty()) usual = false;
                slot = &rows[k];
                break;
            }
            case psd::kChannelUserMask:
                if (maskEnabled) {
                    masks.push_back(k);
                    break;
                }
                [[fallthrough]];
            default: unseen.push_back(k); break;
        }
    });
    if (!usual) return false;

    const std::int64_t width = extent->width;
    const std::int64_t height = extent->height;
    MakeAllRows(target, width, height, byPixelByte, scratch.rows, source.Data(),
                static_cast<std::size_t>(source.Size()));
    const RowBuffers buffers(scratch.rows, width, 1);
    // Planes that show nothing are decoded all the same, so that a bad one is
    // still found; their rows are not kept, whatever their width.
    for (const std::size_t k : unseen) {
        PlaneAt at = PlaneAtStart(file, layer, k, starts[k]);
        DecodePlane(file, at.compression, at.cursor, at.extent, ColumnSpan{0, 0},
                    buffers.Plane(0, 0), [](std::int64_t, const std::uint8_t*) {});
    }

    // The user masks scale the alpha where they cover the layer, and their
    // default colour where they do not.
    const CZqMaskOverLayer mask(layer.bounds, maskFields.rect);
    for (const std::size_t k : masks) {
        PlaneAt at = PlaneAtStart(file, layer, k, starts[k]);
        DecodePlane(file, at.compression, at.cursor, at.extent, mask.Columns(), buffers.Plane(0, 0),
                    [&](std::int64_t row, const std::uint8_t* samples) {
                        mask.Place(target, row, samples);
                    });
    }
    ApplyMaskDefault(target.pixels, target.stride, layer.bounds, maskFields.rect,
                     maskFields.defaultColor, static_cast<std::int64_t>(masks.size()));
    WhitenTail(target, width, height);
    return true;
}

bool DecodeMergedInOnePass(const model::Source& source, const model::Document& document,
                           std::uint16_t compression, const PixelTarget& target,
                           DecodeScratch& scratch)
{
    const PlaneExtent extent{document.header.width, document.header.height};
    const std::size_t planes = document.header.channels;
    if (!extent.HasSamples()) return false;
    const std::int64_t data = document.merged.stored.Offset() + 2;
    if (source.At(data).Remaining() <
        static_cast<std::int64_t>(planes) * MinEncodedSize(compression, extent)) {
        return false;
    }

    // For RLE the row counts of every plane come first, then the rows of
    // every plane; raw planes follow one another.
    const CZqByteCursor file = source.At(0);
    std::vector<CZqPlaneRows>& rows = scratch.planes;
    rows.assign(planes, CZqPlaneRows{});
    std::int64_t encodedRows = data + 2 * static_cast<std::int64_t>(planes) * extent.height;
    std::int64_t samples = data;
    for (std::size_t p = 0; p < planes; ++p) {
        const bool rle = compression != psd::kCompressionRaw;
        const std::int64_t counts =
            rle ? data + 2 * static_cast<std::int64_t>(p) * extent.height : samples;
        if (!rows[p].Prepare(file, compression, counts, encodedRows, extent)) return false;
        (rle ? encodedRows : samples) = rows[p].End();
    }

    // Red, green and blue are the first three planes; every further plane
    // goes to the alpha byte, so the last one is what shows.
    CZqPlaneRows* byPixelByte[4] = {};
    for (std::size_t p = 0; p < planes && p < 3; ++p) {
        byPixelByte[target.ByteOf(static_cast<std::int16_t>(p))] = &rows[p];
    }
    if (planes > 3) byPixelByte[psd::kAlphaByte] = &rows[planes - 1];

    MakeAllRows(target, extent.width, extent.height, byPixelByte, scratch.rows, source.Data(),
                static_cast<std::size_t>(source.Size()));
    const RowBuffers buffers(scratch.rows, extent.width, 1);
    for (std::size_t p = 3; p + 1 < planes; ++p) CheckRows(rows[p], buffers.Plane(0, 0));
    WhitenTail(target, extent.width, extent.height);
    return true;
}

}  // namespace zq::reader
