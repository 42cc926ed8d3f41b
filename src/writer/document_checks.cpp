// Documents PSD version 1 cannot hold are refused before the first byte is
// written, so that a refusal leaves an empty file rather than a broken one.
#include "writer/layer_record.h"
#include "writer/packbits.h"
#include "writer/psd_save.h"

#include <algorithm>

namespace zq {

namespace {

constexpr std::int64_t kLargestSide = 30000;
constexpr std::size_t kMostLayers = 32767;  // the count is a signed 16-bit field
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
    const std::int64_t width = std::int64_t{canvas.right} - canvas.left;
    const std::int64_t height = std::int64_t{canvas.bottom} - canvas.top;
    if (width < 1 || height < 1 || width > kLargestSide || height > kLargestSide) {
        throw CException{ZQPSD_ERR_UNREPRESENTABLE};
    }
    if (layers_.size() > kMostLayers) throw CException{ZQPSD_ERR_UNREPRESENTABLE};
    for (const PsdSaveLayer& layer : layers_) {
        const RECT& r = layer.info.bounds;
        if (r.right < r.left || r.bottom < r.top) throw CException{ZQPSD_ERR_UNREPRESENTABLE};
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
    std::uint64_t bound = kFixed;
    for (const PsdSaveLayer& layer : layers_) {
        const std::uint32_t channels = ChannelCount(layer);
        bound += LayerRecordSize(channels, LayerNameLength(layer.info));
        const std::uint64_t w = RectWidth(layer.info.bounds);
        const std::uint64_t h = RectHeight(layer.info.bounds);
        if (w == 0 || h == 0) {
            bound += 8;
            continue;
        }
        const std::uint64_t raw = Capped(2 + w * h);
        bound += transparencyFromAlpha_ ? raw : Capped(ConstantPlanesSize(w, h, 1));
        bound += (channels - 1) * raw;
    }
    if (bound <= kLimit) return;

    std::uint64_t exact = kFixed;
    const std::size_t offsets[5] = {3, 2, 1, 0, 3};
    for (const PsdSaveLayer& layer : layers_) {
        const std::uint32_t channels = ChannelCount(layer);
        exact += LayerRecordSize(channels, LayerNameLength(layer.info));
        const std::uint64_t w = RectWidth(layer.info.bounds);
        const std::uint64_t h = RectHeight(layer.info.bounds);
        if (w == 0 || h == 0) {
            exact += 8;
            continue;
        }
        for (std::uint32_t entry = 0; entry < channels && exact <= kLimit; ++entry) {
            if (entry == 0 && !transparencyFromAlpha_) {
                exact += Capped(ConstantPlanesSize(w, h, 1));
                continue;
            }
            const PlaneSizing sizing = SizePlanes(layer.pixels, w, h, &offsets[entry], 1);
            exact += Capped(2 + (ChooseRle(sizing, w, h, 1) ? 2 * h + sizing.encoded : w * h));
        }
        if (exact > kLimit) break;
    }
    if (exact > kLimit) throw CException{ZQPSD_ERR_UNREPRESENTABLE};
}

}  // namespace zq
