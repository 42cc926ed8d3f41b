// Bitmap (1-bit) planes pack eight pixels into each byte, most significant
// bit first, a set bit black; each row starts on a new byte. The library
// hands a bitmap out as one sample a pixel, the pixel's bit (1 black, 0
// white), as psd-tools' numpy() gives it.
#pragma once

#include <cstdint>

namespace zq {

// The bytes of one packed row.
constexpr std::int64_t BitRowBytes(std::int64_t width)
{
    return (width + 7) / 8;
}

// Writes the `width` bits of a packed row as samples of 0 and 1.
void UnpackBitRow(const std::uint8_t* bits, std::int64_t width, std::uint8_t* samples);

}  // namespace zq
