// The one pass that makes pixels from planes: byte b of each of `count`
// pixels comes from samples[b][k].
#pragma once

#include <cstdint>

namespace zq {

void InterleavePixels(std::uint8_t* pixels, const std::uint8_t* const samples[4],
                      std::int64_t count);

}  // namespace zq
