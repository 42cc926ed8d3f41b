// One layer record of the layer info, built in a fixed buffer.
#pragma once

#include "writer/psd_save.h"

#include <cstddef>
#include <cstdint>

namespace zq {

// Five channels, layer mask data and a name of 67 bytes.
inline constexpr std::size_t kLargestLayerRecord = 18 + 6 * 5 + 16 + 4 + 20 + 4 + 40 + 68;

// Bytes of the name text: up to its NUL, and at most 67, so that a name
// field without a NUL is taken as its first 67 bytes.
std::uint32_t LayerNameLength(const PsdLayerInfo& info);

// 42 + 6C + mask data + 8C + the name as a Pascal string padded to a
// multiple of 4.
std::size_t LayerRecordSize(std::uint32_t channels, std::uint32_t nameLength);

// The length a channel entry (1-based) holds until the channel is written:
// entry 1 the size of a constant RLE transparency channel, the others the
// size of raw data; 2 for every entry of an empty layer.
std::uint64_t ProvisionalChannelLength(const RECT& bounds, std::uint32_t entry);

// Builds the record of layer with the given channel count (4, or 5 with a
// user mask) and returns its size.
std::size_t BuildLayerRecord(const PsdSaveLayer& layer, std::uint32_t channels, std::uint8_t* out);

// The size of a channel group whose samples are all one value, as the
// writer stores it: one tag, then RLE rows of constant runs, or raw rows
// when such a row would not fit its 16-bit table entry.
std::uint64_t ConstantPlanesSize(std::uint64_t width, std::uint64_t height, std::uint64_t planes);

}  // namespace zq
