#include "blocks/layer_mask.h"

#include "format/byte_writer.h"

#include <algorithm>
#include <cstring>

namespace zq::blocks {

namespace {

// Rectangle, default colour and flags; then, in data of 36 bytes or more,
// the real user mask's flags, default colour and rectangle.
constexpr std::int64_t kFixedFields = 18;
constexpr std::int64_t kWithRealMask = psd::kMaskDataWithRealMask;

}  // namespace

void ReadLayerMask(CZqByteCursor data, std::int64_t length, model::LayerMask& mask)
{
    const std::uint8_t* stored = data.Take(length);
    // The fields up to the parameters, zero where the data ends first.
    std::uint8_t fields[kWithRealMask] = {};
    std::memcpy(fields, stored, static_cast<std::size_t>(std::min(length, kWithRealMask)));
    CZqByteCursor area(fields, sizeof fields);
    mask.rect = area.Rect();
    mask.defaultColor = area.U8();
    mask.flags = area.U8();
    std::int64_t at = kFixedFields;
    if (length >= kWithRealMask) {
        mask.hasRealMask = true;
        mask.realFlags = area.U8();
        mask.realDefaultColor = area.U8();
        mask.realRect = area.Rect();
        at = kWithRealMask;
    }
    if ((mask.flags & psd::kMaskHasParameters) == 0 || at >= length) return;

    // The parameters are read only as far as the data holds them.
    CZqByteCursor parameters(stored, length, at);
    const auto has = [&](std::int64_t bytes) { return parameters.Remaining() >= bytes; };
    mask.parameters = parameters.U8();
    if ((mask.parameters & psd::kUserMaskDensity) != 0 && has(1)) {
        mask.userDensity = parameters.U8();
    }
    if ((mask.parameters & psd::kUserMaskFeather) != 0 && has(8)) {
        mask.userFeather = parameters.F64();
    }
    if ((mask.parameters & psd::kVectorMaskDensity) != 0 && has(1)) {
        mask.vectorDensity = parameters.U8();
    }
    if ((mask.parameters & psd::kVectorMaskFeather) != 0 && has(8)) {
        mask.vectorFeather = parameters.F64();
    }
}

std::vector<std::uint8_t> LayerMaskBytes(const model::LayerMask& mask)
{
    if (!mask.stored.Empty()) return mask.stored.ToVector();
    CZqByteBuilder out;
    out.Rect(mask.rect);
    out.U8(mask.defaultColor);
    out.U8(mask.flags);
    if (mask.hasRealMask) {
        out.U8(mask.realFlags);
        out.U8(mask.realDefaultColor);
        out.Rect(mask.realRect);
    }
    if ((mask.flags & psd::kMaskHasParameters) != 0) {
        out.U8(mask.parameters);
        if ((mask.parameters & psd::kUserMaskDensity) != 0) out.U8(mask.userDensity);
        if ((mask.parameters & psd::kUserMaskFeather) != 0) out.F64(mask.userFeather);
        if ((mask.parameters & psd::kVectorMaskDensity) != 0) out.U8(mask.vectorDensity);
        if ((mask.parameters & psd::kVectorMaskFeather) != 0) out.F64(mask.vectorFeather);
    }
    // Writers store at least 20 bytes, padded with zeros.
    if (out.Offset() < psd::kMaskDataLength) out.Zeros(psd::kMaskDataLength - out.Offset());
    out.PadTo(2);
    return out.Take();
}

}  // namespace zq::blocks
