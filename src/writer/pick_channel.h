// One channel's samples out of a row of the host's pixels: byte `byte` of
// each of `count` pixels.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zq {

void PickChannel(const std::uint8_t* pixels, std::uint64_t count, std::size_t byte,
                 std::uint8_t* samples);

}  // namespace zq
