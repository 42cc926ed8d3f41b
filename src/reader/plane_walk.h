// The one walk over the planes of a layer, in stored order, that every
// decode of a layer shares: its pixels, its pixels in one pass, its mask
// alone. Each plane starts where the one before it ends, which its size (raw)
// or its row counts (RLE) give without decoding it; the record's stored
// lengths are not consulted for them. A ZIP plane, whose end only its
// stored length tells, ends there.
#pragma once

#include "model/document_model.h"
#include "reader/plane_decode.h"

#include <cstddef>
#include <cstdint>

namespace zq::reader {

// How a document's planes are stored: the bits of a sample, and the bytes of
// an RLE row count (2, or 4 in PSB). The legacy exports read 8-bit PSD only.
struct PlaneForm {
    std::uint16_t depth = psd::kDepth8;
    std::int64_t countBytes = 2;

    // The bytes of a row of `width` samples.
    std::int64_t RowBytes(std::int64_t width) const
    {
        if (depth == psd::kDepth1) return (width + 7) / 8;
        return width * (depth / 8);
    }
};
PlaneForm FormOf(const model::Header& header);

// One plane where the walk found it.
struct PlaneAt {
    std::size_t index = 0;
    std::int16_t id = 0;
    PlaneExtent extent{0, 0};  // in samples
    PlaneExtent bytes{0, 0};   // in bytes: the rows as the file stores them
    std::uint16_t compression = 0;
    // Offset of the compression code, and where the samples or row counts
    // begin.
    std::int64_t start = 0;
    PlaneCursor cursor{0, 0};
    // The stored length of the channel, for the decoders of ZIP planes.
    std::uint64_t storedLength = 0;
};

// Visits planes [0, count) of layer: visit(plane) for each, in stored order.
// A plane whose rectangle has no extent raises 301, one whose data cannot be
// in the file 303, and the walk past a plane with a negative row count 310.
// `file` is the cursor over the whole document; runs under its guard.
template <typename Visit>
void WalkLayerPlanes(const CZqByteCursor& file, const model::Layer& layer, std::size_t count,
                     Visit&& visit, const PlaneForm& form = {});

// Where the plane after `plane` begins.
std::int64_t PlaneEnd(const CZqByteCursor& file, const PlaneAt& plane, const PlaneForm& form = {});
// Finds plane k at `start`; raises as WalkLayerPlanes does.
PlaneAt PlaneAtStart(const CZqByteCursor& file, const model::Layer& layer, std::size_t k,
                     std::int64_t start, const PlaneForm& form = {});

// Where a layer's first plane begins.
inline std::int64_t FirstPlaneStart(const model::Layer& layer)
{
    return layer.channels.empty() ? 0 : layer.channels.front().stored.Offset();
}

template <typename Visit>
void WalkLayerPlanes(const CZqByteCursor& file, const model::Layer& layer, std::size_t count,
                     Visit&& visit, const PlaneForm& form)
{
    std::int64_t start = FirstPlaneStart(layer);
    for (std::size_t k = 0; k < count; ++k) {
        const PlaneAt plane = PlaneAtStart(file, layer, k, start, form);
        visit(plane);
        if (k + 1 < count) start = PlaneEnd(file, plane, form);
    }
}

}  // namespace zq::reader
