/*
 * Builds one layer's record in memory before its channel data is written. The channel count and
 * the name length settle the record's size, because they decide the mask block, the blending
 * ranges and the name padding. Channel lengths are forecasts at this point, computed from the
 * layer's bounds alone.
 */
#include "writer/layer_record.h"

#include "writer/byte_writer.h"
#include "writer/packbits.h"

#include <cstring>

namespace zq {

std::uint32_t LayerNameLength(const PsdLayerInfo& info)
{
    const void* end = std::memchr(info.name, 0, psd::kMaxNameLength);
    return end == nullptr ? static_cast<std::uint32_t>(psd::kMaxNameLength)
                          : static_cast<std::uint32_t>(static_cast<const char*>(end) - info.name);
}

std::uint64_t ConstantPlanesSize(std::uint64_t width, std::uint64_t height, std::uint64_t planes)
{
    const std::uint64_t row = ConstantRowLength(width);
    if (row > psd::kLongestRleRow) return 2 + planes * width * height;
    return 2 + planes * height * (2 + row);
}

std::uint64_t ProvisionalChannelLength(const RECT& bounds, std::size_t entry)
{
    const std::uint64_t w = RectWidth(bounds);
    const std::uint64_t h = RectHeight(bounds);
    if (w == 0 || h == 0) return 2;
    // For a 300 x 10 layer, a constant row packs to 6 bytes, so transparency gets 2 + 10 * (2 + 6)
    // = 82 and the other entries 2 + 3000 = 3002.
    return entry == kTransparencyEntry ? ConstantPlanesSize(w, h, 1) : 2 + w * h;
}

std::size_t BuildLayerRecord(const PsdSaveLayer& layer, std::uint32_t channels, std::uint8_t* out,
                             std::size_t capacity)
{
    const PsdLayerInfo& info = layer.info;
    const std::uint32_t nameLength = LayerNameLength(info);

    CZqByteWriter record(out, capacity);
    record.Rect(info.bounds);
    record.U16(static_cast<std::uint16_t>(channels));
    // channels must not exceed 5, the number of ids in kLayerChannelIds.
    for (std::size_t entry = 0; entry < channels; ++entry) {
        record.I16(kLayerChannelIds[entry]);
        // Patched once the channel is written, where it differs.
        record.U32(static_cast<std::uint32_t>(ProvisionalChannelLength(info.bounds, entry)));
    }

    record.Bytes(psd::kBlockSignature, 4);
    record.Bytes(info.blendMode, 4);
    record.U8(static_cast<std::uint8_t>(info.opacity));
    record.U8(0);  // clipping: base
    // The flag marks a hidden layer, so the sense is inverted: a visible value other than 1 hides
    // it.
    record.U8(info.visible == 1 ? 0 : psd::kLayerHidden);
    record.U8(0);  // filler
    // Must equal the bytes written from here on, the mask length field included.
    record.U32(ExtraDataSize(channels, nameLength));

    const std::uint32_t maskLength = MaskDataLength(channels);
    record.U32(maskLength);
    if (maskLength != 0) {
        // The user mask covers exactly the layer; outside it nothing is
        // masked (default colour 255).
        record.Rect(info.bounds);
        record.U8(255);
        record.U8(info.maskEnabled == 1 ? 0 : psd::kMaskDisabled);
        record.U16(0);
    }

    PutBlendingRanges(record, channels);

    record.U8(static_cast<std::uint8_t>(nameLength));
    record.Bytes(info.name, nameLength);
    // Cannot wrap below zero, as the padded size is at least nameLength + 1: a name of 5 pads to 8
    // and takes 2 zeros, one of 3 takes none.
    record.Zeros(PaddedNameSize(nameLength) - 1 - nameLength);
    return record.Offset();
}

}  // namespace zq
