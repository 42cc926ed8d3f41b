// One layer record of the layer info, built in a fixed buffer, and the sizes
// the writer works out for records and channels before writing them.
#pragma once

#include "format/psd_format.h"
#include "writer/fixed_blocks.h"
#include "writer/psd_save.h"

#include <cstddef>
#include <cstdint>

namespace zq {

// The channels of a written layer, in record order: the transparency, red,
// green and blue, and the user mask when the layer has one. An entry index
// counts from 0 in this order everywhere in the writer.
inline constexpr std::int16_t kLayerChannelIds[] = {psd::kChannelTransparency, psd::kChannelRed,
                                                    psd::kChannelGreen, psd::kChannelBlue,
                                                    psd::kChannelUserMask};
inline constexpr std::uint32_t kChannelsWithoutMask = 4;
inline constexpr std::uint32_t kChannelsWithMask = 5;
inline constexpr std::size_t kTransparencyEntry = 0;

// The layer mask data: 20 bytes when the layer carries a user mask.
inline constexpr std::uint32_t MaskDataLength(std::uint32_t channels)
{
    return channels == kChannelsWithMask ? psd::kMaskDataLength : 0;
}

// The Pascal name: length byte, text, zeros up to a multiple of 4.
inline constexpr std::uint32_t PaddedNameSize(std::uint32_t nameLength)
{
    constexpr auto kPadding = static_cast<std::uint32_t>(psd::kNamePadding);
    return nameLength / kPadding * kPadding + kPadding;
}

// The extra data of a record: mask data, blending ranges and the name, each
// with its length field where it has one.
inline constexpr std::uint32_t ExtraDataSize(std::uint32_t channels, std::uint32_t nameLength)
{
    return 4 + MaskDataLength(channels) + BlendingRangesSize(channels) + PaddedNameSize(nameLength);
}

// Rectangle, channel count, the channel entries (id and length), then the
// blend signature, key, opacity, clipping, flags, filler and the extra data
// length, then the extra data.
inline constexpr std::size_t LayerRecordSize(std::uint32_t channels, std::uint32_t nameLength)
{
    return 16 + 2 + 6 * channels + 16 + ExtraDataSize(channels, nameLength);
}

inline constexpr std::size_t kLargestLayerRecord =
    LayerRecordSize(kChannelsWithMask, psd::kMaxNameLength);

// Bytes of the name text: up to its NUL, and at most 67, so that a name
// field without a NUL is taken as its first 67 bytes.
std::uint32_t LayerNameLength(const PsdLayerInfo& info);

// The length a channel entry holds until the channel is written: the
// transparency entry the size of a constant RLE channel, the others the size
// of raw data; 2 for every entry of an empty layer.
std::uint64_t ProvisionalChannelLength(const RECT& bounds, std::size_t entry);

// Builds the record of layer with the given channel count into out, a
// buffer of capacity bytes (kLargestLayerRecord always suffices), and
// returns its size.
std::size_t BuildLayerRecord(const PsdSaveLayer& layer, std::uint32_t channels, std::uint8_t* out,
                             std::size_t capacity);

// The size of a channel group whose samples are all one value, as the
// writer stores it: one tag, then RLE rows of constant runs, or raw rows
// when such a row would not fit its 16-bit table entry.
std::uint64_t ConstantPlanesSize(std::uint64_t width, std::uint64_t height, std::uint64_t planes);

}  // namespace zq
