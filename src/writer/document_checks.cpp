// Documents PSD version 1 cannot hold are refused before the first byte is
// written, so that a refusal leaves an empty file rather than a broken one.
#include "format/psd_format.h"
#include "writer/layer_record.h"
#include "writer/psd_save.h"

#include <algorithm>

namespace zq {

namespace {

// Above this, a sum is too large for any 32-bit field whatever it exactly
// is; capping the terms keeps the sums from wrapping.
constexpr std::uint64_t kBeyond32Bits = std::uint64_t{1} << 40;

std::uint64_t Capped(std::uint64_t value)
{
    return std::min(value, kBeyond32Bits);
}

}  // namespace

void CZqPsdSave::CheckShape() const
{
    const RECT& canvas = composite_.info.bounds;
    const std::int64_t width = ZqPsd_RectWidth(&canvas);
    const std::int64_t height = ZqPsd_RectHeight(&canvas);
    if (width < 1 || height < 1 || width > psd::kWriterLargestSide ||
        height > psd::kWriterLargestSide) {
        Fail(ZQPSD_ERR_UNREPRESENTABLE);
    }
    if (layers_.size() > psd::kMostLayers) Fail(ZQPSD_ERR_UNREPRESENTABLE);
    for (const PsdSaveLayer& layer : layers_) {
        const RECT& r = layer.info.bounds;
        if (r.right < r.left || r.bottom < r.top) Fail(ZQPSD_ERR_UNREPRESENTABLE);
    }
}

void CZqPsdSave::CheckLengths()
{
    // The layer and mask section length, which counts the layer info, its
    // own length field and the global layer mask info, must fit 32 bits.
    // Stored channels are never larger than raw, so the raw sizes bound it;
    // only when that bound is too large are the channels sized exactly.
    constexpr std::uint64_t kFixed = 2 + 1 + 4 + 18;  // count, padding, length, global mask info
    constexpr std::uint64_t kLimit = UINT32_MAX;
    const auto total = [&](bool exact) {
        std::uint64_t sum = kFixed;
        for (const PsdSaveLayer& layer : layers_) {
            const std::uint32_t channels = ChannelCount(layer);
            sum += LayerRecordSize(channels, LayerNameLength(layer.info));
            const std::uint64_t w = RectWidth(layer.info.bounds);
            const std::uint64_t h = RectHeight(layer.info.bounds);
            for (std::size_t entry = 0; entry < channels && sum <= kLimit; ++entry) {
                if (w == 0 || h == 0 || (entry == kTransparencyEntry && !transparencyFromAlpha_)) {
                    sum += Capped(ProvisionalChannelLength(layer.info.bounds, entry));
                } else if (exact) {
                    const std::size_t byte = psd::PixelByteOfChannel(kLayerChannelIds[entry]);
                    sum += Capped(StoredPlanesSize(layer.pixels, w, h, &byte, 1));
                } else {
                    sum += Capped(2 + w * h);
                }
            }
            if (sum > kLimit && exact) break;
        }
        return sum;
    };
    if (total(false) <= kLimit) return;
    if (total(true) > kLimit) Fail(ZQPSD_ERR_UNREPRESENTABLE);
}

}  // namespace zq
