// PNG files in and out, in the library's pixel layout (blue, green, red,
// alpha). Every PNG colour type and depth is read, as 8-bit RGBA; files are
// written as 8-bit RGBA.
#pragma once

#include "temp_file.h"
#include "zqpsd.h"

#include <cstdint>
#include <string>
#include <vector>

namespace zqtool {

struct Bitmap {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::vector<std::uint8_t> bgra;  // 4 x width x height bytes
};

// The largest side accepted, the largest the library's writer stores.
inline constexpr std::uint32_t kMaxPngSide = ZQPSD_WRITER_MAX_SIDE;

// zlib's levels, 0 (store) to 9 (smallest); -1 leaves libspng's default.
inline constexpr int kDefaultPngLevel = -1;

// Throws Failure naming the file when it cannot be read or decoded.
Bitmap ReadPng(const std::string& path);

// Encodes width x height pixels into a new temporary file beside `target`
// and returns it, closed, with the permissions of a new file; the caller
// commits it. The buffer is turned into RGBA on the way (in place), so it no
// longer holds the library's layout afterwards. Throws Failure naming
// `target`; the temporary file is then gone.
TempFile EncodePngInPlace(const std::string& target, std::uint8_t* bgra, std::int32_t width,
                          std::int32_t height, int level);

// EncodePngInPlace, committed to `target` at once.
void WritePngInPlace(const std::string& target, std::uint8_t* bgra, std::int32_t width,
                     std::int32_t height, int level = kDefaultPngLevel);

// Swaps the first and third byte of every pixel: BGRA <-> RGBA.
void SwapRedBlue(std::uint8_t* pixels, std::size_t pixelCount);

}  // namespace zqtool
