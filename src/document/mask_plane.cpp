// The user mask of a layer alone, as an 8-bit plane: the layer's planes are
// walked in stored order from its first channel's data, as the decoder walks
// them, and the first user mask plane is kept.
#include "document/document.h"
#include "platform/fault_guard.h"
#include "reader/plane_decode.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace zq {

void DecodeUserMask(const CZqPsdLoad& reader, const PsdLayerRecord& record, std::uint8_t* plane,
                    std::int64_t stride)
{
    const RECT& rect = record.maskBounds;
    const std::int64_t width = ZqPsd_RectWidth(&rect);
    const std::int64_t height = ZqPsd_RectHeight(&rect);
    const bool hasPixels = width > 0 && height > 0;
    if (hasPixels) {
        for (std::int64_t row = 0; row < height; ++row) {
            std::memset(plane + row * stride, record.maskDefaultColor,
                        static_cast<std::size_t>(width));
        }
    }
    // One row of samples: the mask's, or none for the planes passed over.
    const std::unique_ptr<std::uint8_t[]> rowBuffer(
        new std::uint8_t[static_cast<std::size_t>(hasPixels ? width : 1)]);

    const auto work = [&] {
        const CZqByteCursor file = reader.At(0);
        std::int64_t position = record.channelData;
        for (const PsdChannelEntry& entry : record.channelList) {
            const auto extent = GetPlaneExtent(record.PlaneRect(entry.id));
            if (!extent) Fail(ZQPSD_ERR_INVALID);
            CZqByteCursor code = reader.At(position);
            const std::uint16_t compression = code.U16();
            if (code.Remaining() < MinEncodedSize(compression, *extent)) CZqByteCursor::Fail();
            PlaneCursor cursor{position + 2, position + 2 + 2 * extent->height};
            const bool keep = entry.id == psd::kChannelUserMask;
            const ColumnSpan columns{0, keep ? extent->width : 0};
            DecodePlane(file, compression, cursor, *extent, columns, rowBuffer.get(),
                        [&](std::int64_t row, const std::uint8_t* samples) {
                            if (!keep || samples == nullptr || !hasPixels) return;
                            std::memcpy(plane + row * stride, samples,
                                        static_cast<std::size_t>(width));
                        });
            if (keep) break;
            // The next plane starts where this one's data ended.
            position = cursor.rows;
        }
    };
    if (!platform::GuardMappedReads(reader.Data(), reader.Size(), work)) {
        Fail(ZQPSD_ERR_OUT_OF_BOUNDS);
    }
}

}  // namespace zq
