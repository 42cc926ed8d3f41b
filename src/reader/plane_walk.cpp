/*
 * Locates a layer's planes without decoding them. PlaneAtStart reads the compression code and
 * checks that the smallest possible encoding fits the file; PlaneEnd turns its result into the
 * start of the next plane. Both must be given the same form.
 */
#include "reader/plane_walk.h"

#include "reader/document_reader.h"

namespace zq::reader {

PlaneForm FormOf(const model::Header& header)
{
    return PlaneForm{header.depth, header.Large() ? 4 : 2};
}

PlaneAt PlaneAtStart(const CZqByteCursor& file, const model::Layer& layer, std::size_t k,
                     std::int64_t start, const PlaneForm& form)
{
    const model::Channel& channel = layer.channels[k];
    const auto extent = GetPlaneExtent(PlaneRect(layer, channel.id));
    if (!extent) {
        ZQ_FAIL(ZQPSD_ERR_INVALID, "channel %d: its rectangle describes no plane", channel.id);
    }
    CZqByteCursor code(file);
    code.Seek(start);
    PlaneAt plane;
    plane.index = k;
    plane.id = channel.id;
    plane.extent = *extent;
    // Ten samples take 2 bytes at depth 1 and 20 at depth 16. A width of 0 or less is kept as it
    // is.
    plane.bytes = PlaneExtent{extent->width > 0 ? form.RowBytes(extent->width) : extent->width,
                              extent->height};
    plane.compression = code.U16();
    plane.start = start;
    plane.storedLength = channel.storedLength;
    if (plane.compression <= psd::kCompressionRle) {
        // RLE tables of PSB hold 4 bytes a row.
        std::int64_t least = MinEncodedSize(plane.compression, plane.bytes);
        // MinEncodedSize allows 2 bytes for each row count, so 4-byte counts add 2 more a row: 200
        // for 100 rows.
        if (plane.compression == psd::kCompressionRle && plane.bytes.height > 0) {
            least += (form.countBytes - 2) * plane.bytes.height;
        }
        if (code.Remaining() < least) {
            CZqByteCursor(file.Data(), file.Size(), start + 2 + least).Fail();
        }
    }
    // The encoded rows follow the count table: for a start of 1000 and 50 rows with 4-byte counts,
    // the table is at 1002 and the rows at 1202.
    plane.cursor = PlaneCursor{start + 2, start + 2 + form.countBytes * plane.extent.height};
    return plane;
}

std::int64_t PlaneEnd(const CZqByteCursor& file, const PlaneAt& plane, const PlaneForm& form)
{
    switch (plane.compression) {
        case psd::kCompressionRaw:
            return plane.start + 2 + (plane.bytes.HasSamples() ? plane.bytes.Samples() : 0);
        case psd::kCompressionRle: {
            const std::int64_t height = plane.extent.height > 0 ? plane.extent.height : 0;
            CZqByteCursor counts(file);
            counts.Seek(plane.cursor.rowCounts);
            std::int64_t end = plane.cursor.rows;
            for (std::int64_t y = 0; y < height; ++y) {
                const std::int64_t count = form.countBytes == 4 ? counts.I32() : counts.I16();
                // A negative count would pull the next plane's start back over this one's data.
                if (count < 0)
                    ZQ_FAIL(ZQPSD_ERR_BAD_RLE,
                            "run-length data does not fit its rows (a negative row count)");
                end += count;
            }
            return end;
        }
        // The stored length is measured from the compression code, so unlike the raw case no 2 is
        // added.
        default: return plane.start + static_cast<std::int64_t>(plane.storedLength);
    }
}

}  // namespace zq::reader
