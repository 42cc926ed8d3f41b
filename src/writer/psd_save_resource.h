// The fixed bytes of every document the writer produces: the image
// resources it always carries, the blending ranges of a layer record and the
// global layer mask info.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zq {

class CZqPsdSaveResource {
public:
    // The section length field, seven fixed resource blocks and the head of
    // block 1026 (layer group ids), whose data size is left 0.
    static constexpr std::size_t kImageResourcesSize = 342;
    // Offset of the data size of block 1026 in that template.
    static constexpr std::size_t kLayerGroupSizeOffset = 338;
    static constexpr std::size_t kGlobalMaskInfoSize = 18;

    CZqPsdSaveResource() = default;
    virtual ~CZqPsdSaveResource() = default;

    void BuildImageResources(std::uint8_t* out) const;
    // The blending ranges length 8 x channels, then that many bytes of full
    // ranges (black 0 to 0, white 255 to 255, four bytes per range). Returns
    // the bytes placed.
    std::size_t BuildBlendingRanges(std::uint32_t channels, std::uint8_t* out) const;
    void BuildGlobalMaskInfo(std::uint8_t* out) const;
};

}  // namespace zq
