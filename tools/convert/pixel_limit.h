// A limit on the pixels of any one image the tool decodes. A document of a
// few bytes can claim a layer of 30000 x 30000 pixels that stores nothing:
// decoding it would take gigabytes and many seconds, so input that nobody
// vouches for is held to a limit, which --max-pixels changes or (0) lifts.
#pragma once

#include "document.h"

#include <cstdint>
#include <vector>

namespace zqtool {

// 16384 x 16384: 1 GiB of RGBA pixels.
inline constexpr std::int64_t kDefaultMaxPixels = std::int64_t{1} << 28;

// Throws Failure when the canvas (the composite's size) or one of the
// layers has more than maxPixels pixels; 0 means no limit.
void CheckPixelLimit(const Document& doc, const std::vector<std::int32_t>& layers,
                     std::int64_t maxPixels);

}  // namespace zqtool
