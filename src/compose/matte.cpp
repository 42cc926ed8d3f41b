/*
 * Blends colour with white by alpha, and undoes it, in place. The whole-image functions choose the
 * sample type by format and let EachPixel walk the rows, while UnmatteStoredRow handles a single
 * 8-bit row. Alpha is read but never changed, which is what makes the way back possible. The 8-bit
 * inverse is checked against MatteSample itself, so a change to its rounding carries over to
 * UnmatteSample.
 */
#include "compose/matte.h"

#include <algorithm>
#include <cstring>

namespace zq::compose {

namespace {

template <typename Sample, typename Pixel>
void EachPixel(void* pixels, std::size_t stride, std::int32_t width, std::int32_t height,
               const Pixel& pixel)
{
    for (std::int32_t y = 0; y < height; ++y) {
        auto* row = static_cast<std::uint8_t*>(pixels) + static_cast<std::size_t>(y) * stride;
        for (std::int32_t x = 0; x < width; ++x) {
            Sample p[4];
            // Copying in and out with memcpy lets rows start at any byte address, even for 16-bit
            // and float samples.
            std::memcpy(p, row + sizeof p * static_cast<std::size_t>(x), sizeof p);
            pixel(p);
            std::memcpy(row + sizeof p * static_cast<std::size_t>(x), p, sizeof p);
        }
    }
}

}  // namespace

std::uint8_t UnmatteSample(std::uint32_t stored, std::uint32_t alpha)
{
    // Nothing of the colour survives at alpha 0, and the division below needs a divisor above 0.
    if (alpha == 0) return 0;
    // The exact inverse, rounded, then the nearest colour that mattes back
    // to stored (matting is monotonic, its steps at most 1).
    const std::int32_t lifted = static_cast<std::int32_t>(stored + alpha) - 255;
    // Black mattes to 255 - alpha, so a stored value at or below that can only give 0. Above it,
    // stored 200 with alpha 100 lifts to 45 and gives (45 * 255 + 50) / 100 = 115, which mattes
    // back to 200.
    if (lifted <= 0) return 0;
    std::int32_t c =
        std::min<std::int32_t>(255, (lifted * 255 + static_cast<std::int32_t>(alpha / 2)) /
                                        static_cast<std::int32_t>(alpha));
    while (c > 0 && MatteSample(static_cast<std::uint32_t>(c), alpha) > stored) --c;
    while (c < 255 && MatteSample(static_cast<std::uint32_t>(c), alpha) < stored) ++c;
    return static_cast<std::uint8_t>(c);
}

void MatteWithWhite(void* pixels, std::size_t stride, std::int32_t width, std::int32_t height,
                    PixelFormat format)
{
    switch (format) {
        case PixelFormat::kRgba8:
        case PixelFormat::kBgra8:
            // The order of red and blue does not matter, as all three colours are treated alike.
            EachPixel<std::uint8_t>(pixels, stride, width, height, [](std::uint8_t* p) {
                for (int c = 0; c < 3; ++c) p[c] = MatteSample(p[c], p[3]);
            });
            return;
        case PixelFormat::kRgba16:
            EachPixel<std::uint16_t>(pixels, stride, width, height, [](std::uint16_t* p) {
                const std::uint64_t a = p[3];
                for (int c = 0; c < 3; ++c) {
                    // Adding 32767, half the divisor, rounds to the nearest level; alpha 0 gives
                    // 65535, white.
                    p[c] = static_cast<std::uint16_t>((p[c] * a + 65535 * (65535 - a) + 32767) /
                                                      65535);
                }
            });
            return;
        case PixelFormat::kRgbaFloat:
            EachPixel<float>(pixels, stride, width, height, [](float* p) {
                for (int c = 0; c < 3; ++c) p[c] = p[c] * p[3] + (1.0f - p[3]);
            });
            return;
    }
}

void UnmatteStoredRow(std::uint8_t* pixels, std::int64_t width)
{
    for (std::int64_t x = 0; x < width; ++x) {
        std::uint8_t* p = pixels + 4 * x;
        // UnmatteSample would turn the colour at alpha 0 into 0, so those pixels are skipped. At
        // 255 it would return the stored value, so skipping only saves work.
        if (p[3] == 0 || p[3] == 255) continue;
        for (int c = 0; c < 3; ++c) p[c] = UnmatteSample(p[c], p[3]);
    }
}

void UnmatteFromWhite(void* pixels, std::size_t stride, std::int32_t width, std::int32_t height,
                      PixelFormat format)
{
    switch (format) {
        case PixelFormat::kRgba8:
        case PixelFormat::kBgra8:
            EachPixel<std::uint8_t>(pixels, stride, width, height, [](std::uint8_t* p) {
                for (int c = 0; c < 3; ++c) p[c] = UnmatteSample(p[c], p[3]);
            });
            return;
        case PixelFormat::kRgba16:
            EachPixel<std::uint16_t>(pixels, stride, width, height, [](std::uint16_t* p) {
                const std::int64_t a = p[3];
                for (int c = 0; c < 3; ++c) {
                    if (a == 0) {
                        p[c] = 0;
                        continue;
                    }
                    // Negative when the stored value is darker than black would matte to, hence
                    // the signed type; the clamp then gives 0.
                    const std::int64_t lifted = std::int64_t{p[c]} + a - 65535;
                    p[c] = static_cast<std::uint16_t>(
                        std::clamp<std::int64_t>((lifted * 65535 + a / 2) / a, 0, 65535));
                }
            });
            return;
        case PixelFormat::kRgbaFloat:
            EachPixel<float>(pixels, stride, width, height, [](float* p) {
                for (int c = 0; c < 3; ++c) {
                    // Stored 0.75 at alpha 0.5 gives (0.75 - 0.5) / 0.5 = 0.5. The test on alpha
                    // prevents a division by 0.
                    p[c] =
                        p[3] > 0.0f ? std::clamp((p[c] - (1.0f - p[3])) / p[3], 0.0f, 1.0f) : 0.0f;
                }
            });
            return;
    }
}

}  // namespace zq::compose
