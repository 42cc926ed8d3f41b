// Pixel data: every layer's channels in the order of its record's entries,
// each length patched into the record where the stored size differs from
// the provisional one, and the merged image at the end of the file.
#include "writer/layer_record.h"
#include "writer/psd_save.h"

namespace zq {

namespace {

// Byte of each pixel that each record entry stores: transparency (alpha),
// red, green, blue, user mask (alpha again).
constexpr std::size_t kLayerChannelBytes[5] = {3, 2, 1, 0, 3};
// The merged image: red, green, blue, then the merged transparency.
constexpr std::size_t kMergedChannelBytes[4] = {2, 1, 0, 3};

}  // namespace

std::uint64_t CZqPsdSave::WriteLayerChannels(std::size_t index)
{
    const PsdSaveLayer& layer = layers_[index];
    const std::uint64_t w = RectWidth(layer.info.bounds);
    const std::uint64_t h = RectHeight(layer.info.bounds);
    if (w == 0 || h == 0) {
        // Four raw tags with no samples, as the provisional lengths say.
        static constexpr std::uint8_t kEmpty[8] = {};
        return Put(kEmpty, sizeof kEmpty);
    }

    const std::uint32_t channels = ChannelCount(layer);
    std::uint64_t written = 0;
    for (std::uint32_t entry = 1; entry <= channels; ++entry) {
        const std::uint64_t length =
            entry == 1 && !transparencyFromAlpha_
                ? WriteConstantPlanes(255, w, h, 1)
                : WritePlanes(layer.pixels, w, h, &kLayerChannelBytes[entry - 1], 1);
        written += length;
        if (length != ProvisionalChannelLength(layer.info.bounds, entry)) {
            PatchU32(layer.channelInfoPos + 6 * (entry - 1), static_cast<std::uint32_t>(length));
        }
    }
    return written;
}

std::uint64_t CZqPsdSave::WriteMergedImage()
{
    const std::uint64_t w = RectWidth(composite_.info.bounds);
    const std::uint64_t h = RectHeight(composite_.info.bounds);
    // Without composite pixels the merged image is opaque white.
    if (composite_.pixels == nullptr) return WriteConstantPlanes(255, w, h, 4);
    return WritePlanes(composite_.pixels, w, h, kMergedChannelBytes, 4);
}

}  // namespace zq
