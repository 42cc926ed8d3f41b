// The fixed bytes of every document the writer produces: the image resources
// it always carries, the blending ranges of a layer record and the global
// layer mask info.
#pragma once

#include "writer/byte_writer.h"

#include <cstdint>

namespace zq {

// The section length field (0, patched when the document is complete),
// seven fixed resource blocks and the head of block 1026 (layer group ids)
// with its data size; the ids themselves follow.
void PutImageResources(CZqByteWriter& out, std::uint32_t layerGroupsSize);

// The blending ranges: their length, 8 x channels, then full ranges (black
// 0 to 0, white 255 to 255, four bytes per range) for the composite and
// every channel.
void PutBlendingRanges(CZqByteWriter& out, std::uint32_t channels);
inline constexpr std::uint32_t BlendingRangesSize(std::uint32_t channels)
{
    return 4 + 8 * channels;
}

// The global layer mask info, 18 bytes.
void PutGlobalMaskInfo(CZqByteWriter& out);

}  // namespace zq
