/*
 * Applies the white matte and takes it off again, one pixel at a time in integer arithmetic,
 * rounding to nearest.
 */
#include "matte.h"

#include <algorithm>

namespace zqtool {

void MatteOverWhite(std::uint8_t* bgra, std::size_t pixelCount)
{
    for (std::size_t i = 0; i < pixelCount; ++i, bgra += 4) {
        const std::uint32_t alpha = bgra[3];
        if (alpha == 255) continue;
        // Colour 100 at alpha 128: white is 32385, and (12800 + 32385 + 127) / 255 gives 177.
        const std::uint32_t white = 255 * (255 - alpha);
        for (int c = 0; c < 3; ++c) {
            bgra[c] = static_cast<std::uint8_t>((bgra[c] * alpha + white + 127) / 255);
        }
    }
}

void UnmatteFromWhite(std::uint8_t* bgra, std::size_t pixelCount)
{
    for (std::size_t i = 0; i < pixelCount; ++i, bgra += 4) {
        const std::int32_t alpha = bgra[3];
        // Alpha 0 has to be skipped here, as it is the divisor below.
        if (alpha == 255 || alpha == 0) continue;
        for (int c = 0; c < 3; ++c) {
            // colour = 255 x (stored - 255 + alpha) / alpha, rounded; a
            // stored value darker than any matted colour gives black.
            const std::int32_t above = 255 * (bgra[c] - 255 + alpha);
            // Taking 177 at alpha 128 back: above is 12750, and (12750 + 64) / 128 gives 100.
            const std::int32_t colour = above <= 0 ? 0 : (above + alpha / 2) / alpha;
            bgra[c] = static_cast<std::uint8_t>(std::min(colour, 255));
        }
    }
}

}  // namespace zqtool
