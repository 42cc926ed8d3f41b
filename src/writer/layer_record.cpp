#include "writer/layer_record.h"

#include "writer/byte_writer.h"
#include "writer/packbits.h"
#include "writer/psd_save_resource.h"

#include <cstring>

namespace zq {

namespace {

constexpr std::uint32_t kMaskDataLength = 20;
constexpr std::uint8_t kHidden = 2;        // layer flags bit 1
constexpr std::uint8_t kMaskDisabled = 2;  // mask flags bit 1

std::uint32_t MaskDataLength(std::uint32_t channels)
{
    return channels == 5 ? kMaskDataLength : 0;
}

// The Pascal string: length byte, text, zeros up to a multiple of 4.
std::uint32_t PaddedNameSize(std::uint32_t nameLength)
{
    return nameLength / 4 * 4 + 4;
}

}  // namespace

std::uint32_t LayerNameLength(const PsdLayerInfo& info)
{
    const void* end = std::memchr(info.name, 0, sizeof info.name - 1);
    return end == nullptr ? sizeof info.name - 1
                          : static_cast<std::uint32_t>(static_cast<const char*>(end) - info.name);
}

std::size_t LayerRecordSize(std::uint32_t channels, std::uint32_t nameLength)
{
    return 42 + 6 * channels + MaskDataLength(channels) + 8 * channels + PaddedNameSize(nameLength);
}

std::uint64_t ConstantPlanesSize(std::uint64_t width, std::uint64_t height, std::uint64_t planes)
{
    const std::uint64_t row = ConstantRowLength(width);
    if (row > kMaxEncodedRow) return 2 + planes * width * height;
    return 2 + planes * height * (2 + row);
}

std::uint64_t ProvisionalChannelLength(const RECT& bounds, std::uint32_t entry)
{
    const std::uint64_t w = RectWidth(bounds);
    const std::uint64_t h = RectHeight(bounds);
    if (w == 0 || h == 0) return 2;
    return entry == 1 ? ConstantPlanesSize(w, h, 1) : 2 + w * h;
}

std::size_t BuildLayerRecord(const PsdSaveLayer& layer, std::uint32_t channels, std::uint8_t* out)
{
    static constexpr std::int16_t kChannelIds[5] = {-1, 0, 1, 2, -2};
    const PsdLayerInfo& info = layer.info;
    const std::uint32_t maskLength = MaskDataLength(channels);
    const std::uint32_t nameLength = LayerNameLength(info);
    const std::uint32_t nameSize = PaddedNameSize(nameLength);

    CZqByteWriter record(out);
    record.I32(info.bounds.top);
    record.I32(info.bounds.left);
    record.I32(info.bounds.bottom);
    record.I32(info.bounds.right);
    record.U16(static_cast<std::uint16_t>(channels));
    for (std::uint32_t entry = 1; entry <= channels; ++entry) {
        record.I16(kChannelIds[entry - 1]);
        // Patched once the channel is written, where it differs.
        record.U32(static_cast<std::uint32_t>(ProvisionalChannelLength(info.bounds, entry)));
    }

    record.Bytes("8BIM", 4);
    record.Bytes(info.blendMode, 4);
    record.U8(static_cast<std::uint8_t>(info.opacity));
    record.U8(0);  // clipping: base
    record.U8(info.visible == 1 ? 0 : kHidden);
    record.U8(0);                                                  // filler
    record.U32((4 + maskLength) + (4 + 8 * channels) + nameSize);  // extra data

    record.U32(maskLength);
    if (maskLength != 0) {
        // The user mask covers exactly the layer; outside it nothing is
        // masked (default colour 255).
        record.I32(layer.maskRect.top);
        record.I32(layer.maskRect.left);
        record.I32(layer.maskRect.bottom);
        record.I32(layer.maskRect.right);
        record.U8(255);
        record.U8(info.maskEnabled == 1 ? 0 : kMaskDisabled);
        record.U16(0);
    }

    record.Skip(CZqPsdSaveResource().BuildBlendingRanges(channels, record.Here()));

    record.U8(static_cast<std::uint8_t>(nameLength));
    record.Bytes(info.name, nameLength);
    record.Zeros(nameSize - 1 - nameLength);
    return record.Offset();
}

}  // namespace zq
