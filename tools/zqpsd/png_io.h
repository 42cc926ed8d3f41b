// PNG files in and out, in the library's pixel layout (blue, green, red,
// alpha). Every PNG colour type and depth is read, as 8-bit RGBA; files are
// written as 8-bit RGBA.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zqtool {

struct Bitmap {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::vector<std::uint8_t> bgra;  // 4 x width x height bytes
};

// The largest side accepted, the largest a PSD version 1 document can have.
inline constexpr std::uint32_t kMaxPngSide = 30000;

// Throws Failure naming the file when it cannot be read or decoded.
Bitmap ReadPng(const std::string& path);

// Writes width x height pixels. The buffer is turned into RGBA on the way
// (in place), so it no longer holds the library's layout afterwards.
void WritePngInPlace(const std::string& path, std::uint8_t* bgra, std::int32_t width,
                     std::int32_t height);

// Swaps the first and third byte of every pixel: BGRA <-> RGBA.
void SwapRedBlue(std::uint8_t* pixels, std::size_t pixelCount);

}  // namespace zqtool
