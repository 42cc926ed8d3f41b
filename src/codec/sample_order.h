// Planes store 16- and 32-bit samples big-endian; native samples are in the
// host's order. One pass over a row each way, written so that the compiler
// vectorises it (a byte shuffle per vector).
#pragma once

#include <cstdint>

namespace zq {

void BigEndianToHost16(const std::uint8_t* in, std::int64_t count, std::uint16_t* out);
void BigEndianToHost32(const std::uint8_t* in, std::int64_t count, float* out);

void HostToBigEndian16(const std::uint16_t* in, std::int64_t count, std::uint8_t* out);
void HostToBigEndian32(const float* in, std::int64_t count, std::uint8_t* out);

}  // namespace zq
