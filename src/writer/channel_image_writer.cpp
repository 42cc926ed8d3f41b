// Pixel data: every layer's channels in the order of its record's entries,
// each length patched into the record where the stored size differs from
// the provisional one, and the merged image at the end of the file.
#include "format/psd_format.h"
#include "writer/layer_record.h"
#include "writer/psd_save.h"

namespace zq {

namespace {

// The merged image: red, green, blue, then the merged transparency.
constexpr std::size_t kMergedChannelBytes[psd::kWrittenChannels] = {
    psd::PixelByteOfChannel(psd::kChannelRed), psd::PixelByteOfChannel(psd::kChannelGreen),
    psd::PixelByteOfChannel(psd::kChannelBlue), psd::PixelByteOfChannel(psd::kChannelTransparency)};

}  // namespace

std::uint64_t CZqPsdSave::WriteLayerChannels(const PsdSaveLayer& layer)
{
    const std::uint64_t w = RectWidth(layer.info.bounds);
    const std::uint64_t h = RectHeight(layer.info.bounds);
    if (w == 0 || h == 0) {
        // Four raw tags with no samples, as the provisional lengths say.
        static constexpr std::uint8_t kEmpty[2 * kChannelsWithoutMask] = {};
        return Put(kEmpty, sizeof kEmpty);
    }

    const std::uint32_t channels = ChannelCount(layer);
    std::uint64_t written = 0;
    for (std::size_t entry = 0; entry < channels; ++entry) {
        const std::size_t byte = psd::PixelByteOfChannel(kLayerChannelIds[entry]);
        const std::uint64_t length = entry == kTransparencyEntry && !transparencyFromAlpha_
                                         ? WriteConstantPlanes(255, w, h, 1)
                                         : WritePlanes(layer.pixels, w, h, &byte, 1);
        written += length;
        if (length != ProvisionalChannelLength(layer.info.bounds, entry)) {
            PatchU32(layer.channelInfoPos + 6 * static_cast<std::int64_t>(entry),
                     static_cast<std::uint32_t>(length));
        }
    }
    return written;
}

std::uint64_t CZqPsdSave::WriteMergedImage()
{
    const std::uint64_t w = RectWidth(composite_.info.bounds);
    const std::uint64_t h = RectHeight(composite_.info.bounds);
    // Without composite pixels the merged image is opaque white.
    if (composite_.pixels == nullptr) return WriteConstantPlanes(255, w, h, psd::kWrittenChannels);
    return WritePlanes(composite_.pixels, w, h, kMergedChannelBytes, psd::kWrittenChannels);
}

}  // namespace zq
