#include "reader/plane_walk.h"

#include "reader/document_reader.h"

namespace zq::reader {

PlaneAt PlaneAtStart(const CZqByteCursor& file, const model::Layer& layer, std::size_t k,
                     std::int64_t start)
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
    plane.compression = code.U16();
    plane.start = start;
    plane.storedLength = channel.storedLength;
    if (plane.compression <= psd::kCompressionRle &&
        code.Remaining() < MinEncodedSize(plane.compression, plane.extent)) {
        CZqByteCursor(file.Data(), file.Size(),
                      start + 2 + MinEncodedSize(plane.compression, plane.extent))
            .Fail();
    }
    plane.cursor = PlaneCursor{start + 2, start + 2 + 2 * plane.extent.height};
    return plane;
}

std::int64_t PlaneEnd(const CZqByteCursor& file, const PlaneAt& plane)
{
    switch (plane.compression) {
        case psd::kCompressionRaw:
            return plane.start + 2 + (plane.extent.HasSamples() ? plane.extent.Samples() : 0);
        case psd::kCompressionRle: {
            const std::int64_t height = plane.extent.height > 0 ? plane.extent.height : 0;
            CZqByteCursor counts(file);
            counts.Seek(plane.cursor.rowCounts);
            std::int64_t end = plane.cursor.rows;
            for (std::int64_t y = 0; y < height; ++y) {
                const std::int64_t count = counts.I16();
                if (count < 0) ZQ_FAIL(ZQPSD_ERR_BAD_RLE, "a negative run-length row count");
                end += count;
            }
            return end;
        }
        default: return plane.start + static_cast<std::int64_t>(plane.storedLength);
    }
}

}  // namespace zq::reader
