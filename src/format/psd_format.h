// The vocabulary of the PSD file format as this library reads and writes it:
// signatures, header values, section and record layouts, channel ids, flag
// bits and the size limits. Every number of the format that the reader or
// the writer needs is named here once.
#pragma once

#include "zqpsd.h"

#include <cstddef>
#include <cstdint>

namespace zq::psd {

// ---- File header (26 bytes) ----

inline constexpr char kFileSignature[] = "8BPS";
inline constexpr std::uint16_t kVersion = 1;
inline constexpr std::uint16_t kDepth8 = 8;
inline constexpr std::uint16_t kModeRgb = 3;
inline constexpr std::int64_t kHeaderSize = 26;
// The reader refuses a header that declares this many channels or more.
inline constexpr std::uint16_t kChannelLimit = ZQPSD_MAX_CHANNELS + 1;
// What the writer declares: red, green, blue and the merged transparency.
inline constexpr std::uint16_t kWrittenChannels = 4;

// ---- Size limits ----

// The reader's largest width and height (the host's maxSize may lower it).
inline constexpr std::uint32_t kReaderLargestSide = ZQPSD_READER_MAX_SIDE;
// The writer stores documents of 1 to this many pixels a side.
inline constexpr std::int64_t kWriterLargestSide = ZQPSD_WRITER_MAX_SIDE;
// The layer count is a signed 16-bit field.
inline constexpr std::size_t kMostLayers = ZQPSD_MAX_LAYERS;
// Bytes of layer name text kept; PsdLayerInfo.name holds them and a zero.
inline constexpr std::size_t kMaxNameLength = ZQPSD_MAX_NAME_LENGTH;

// ---- Image resources ----

// Resource blocks and additional layer information blocks both start so.
inline constexpr char kBlockSignature[] = "8BIM";
// Layer group information: one 16-bit group id per layer.
inline constexpr std::uint16_t kLayerGroupsResource = 1026;

// ---- Layer records ----

// Additional layer information key of the layer's Unicode name.
inline constexpr char kUnicodeNameKey[] = "luni";
// Layer record flags: bit 1 set means the layer is hidden.
inline constexpr std::uint8_t kLayerHidden = 2;
// Layer mask flags: bit 1 set means the user mask is disabled.
inline constexpr std::uint8_t kMaskDisabled = 2;
// Layer mask data: rectangle, default colour and flags in its first 18
// bytes (20 with padding, what the writer stores); from 36 bytes on it also
// holds the real user mask's rectangle, at byte 20.
inline constexpr std::uint32_t kMaskDataLength = 20;
inline constexpr std::int64_t kMaskDataWithRealMask = 36;
inline constexpr std::int64_t kRealMaskRectOffset = 20;
// A Pascal name with its length byte is padded to a multiple of this.
inline constexpr std::int64_t kNamePadding = 4;

// ---- Channels ----

// Channel ids as the format numbers them.
enum ChannelId : std::int16_t {
    kChannelRed = 0,
    kChannelGreen = 1,
    kChannelBlue = 2,
    kChannelTransparency = -1,
    kChannelUserMask = -2,
    kChannelRealUserMask = -3,
};

// Compression codes of channel and merged image data.
enum Compression : std::uint16_t {
    kCompressionRaw = 0,
    kCompressionRle = 1,
};

// PackBits: a run holds 1 to 128 bytes; header 128 is a no-op that ends a
// row early. Row byte counts are signed 16-bit in the table, so an encoded
// row longer than this cannot be stored in it.
inline constexpr std::int64_t kLongestRun = 128;
inline constexpr std::uint8_t kRleNoOp = 128;
inline constexpr std::size_t kLongestRleRow = 32767;

// ---- Pixels ----

// A pixel of the host's buffers is four bytes: blue, green, red, alpha in
// memory order.
inline constexpr std::size_t kBytesPerPixel = 4;
enum PixelByte : std::size_t { kBlueByte, kGreenByte, kRedByte, kAlphaByte };

// The pixel byte a channel's samples belong to: red, green and blue their
// colour byte, the transparency and the user mask the alpha byte.
constexpr std::size_t PixelByteOfChannel(std::int16_t id)
{
    switch (id) {
        case kChannelRed: return kRedByte;
        case kChannelGreen: return kGreenByte;
        case kChannelBlue: return kBlueByte;
        default: return kAlphaByte;
    }
}

}  // namespace zq::psd
