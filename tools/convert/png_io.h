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

// Samples of an image to write as a PNG file, changed on the way (in
// place), so that the buffer no longer holds them afterwards: 8 bits, the
// library's layout (blue, green, red, alpha); or 16 bits, red, green, blue,
// alpha as uint16 in the host's byte order.
struct PngPixels {
    std::uint8_t* samples = nullptr;  // 4 x width x height samples
    std::int32_t width = 0;
    std::int32_t height = 0;
    int depth = 8;  // 8 or 16
    // 16 bits: the samples are linear light (a 32-bit document's), which
    // the file says with a gamma of 1.0; otherwise they are sRGB's.
    bool linear = false;
};

// Encodes the pixels into a new temporary file that is to replace `target`
// and returns it, closed, with the permissions of a new file; the caller
// commits it. Throws Failure naming `target`; the temporary file is then
// gone.
TempFile EncodePngInPlace(const std::string& target, const PngPixels& pixels, int level);

// EncodePngInPlace, committed to `target` at once.
void WritePngInPlace(const std::string& target, const PngPixels& pixels,
                     int level = kDefaultPngLevel);

// Swaps the first and third byte of every pixel: BGRA <-> RGBA.
void SwapRedBlue(std::uint8_t* pixels, std::size_t pixelCount);

}  // namespace zqtool
