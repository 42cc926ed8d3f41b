/*
 * Pixel arithmetic for a merged image, on packed BGRA rows with straight alpha. A canvas starts as
 * TransparentBitmap, layer images are drawn onto it from the bottom up with BlendNormal, and
 * MatteWithWhite finishes it. The matte must come last and only once: blending expects unmatted
 * colours, and a second pass would lighten translucent pixels again.
 */
#include "document/flatten.h"

#include "format/psd_format.h"

#include <algorithm>

namespace zq {

Bitmap TransparentBitmap(std::int64_t width, std::int64_t height)
{
    Bitmap image;
    image.width = width;
    image.height = height;
    image.bgra.resize(static_cast<std::size_t>(width * height) * psd::kBytesPerPixel);
    for (std::size_t i = 0; i < image.bgra.size(); i += psd::kBytesPerPixel) {
        image.bgra[i + psd::kBlueByte] = 255;
        image.bgra[i + psd::kGreenByte] = 255;
        image.bgra[i + psd::kRedByte] = 255;
        image.bgra[i + psd::kAlphaByte] = 0;
    }
    return image;
}

void BlendNormal(Bitmap& canvas, const std::uint8_t* pixels, const Rect& bounds,
                 std::uint8_t opacity)
{
    const std::int64_t left = std::max<std::int64_t>(bounds.left, 0);
    const std::int64_t top = std::max<std::int64_t>(bounds.top, 0);
    const std::int64_t right = std::min<std::int64_t>(bounds.right, canvas.width);
    const std::int64_t bottom = std::min<std::int64_t>(bounds.bottom, canvas.height);
    // Nothing visible leaves the canvas untouched; this also covers empty bounds and bounds wholly
    // outside it.
    if (left >= right || top >= bottom || opacity == 0) return;
    const std::int64_t width = bounds.Width();

    for (std::int64_t y = top; y < bottom; ++y) {
        // Rows are stepped by the unclipped width, so a layer hanging over the left or top edge
        // starts at its first visible pixel.
        const std::uint8_t* source = pixels + ((y - bounds.top) * width + (left - bounds.left)) * 4;
        std::uint8_t* target = canvas.bgra.data() + (y * canvas.width + left) * 4;
        for (std::int64_t x = left; x < right; ++x, source += 4, target += 4) {
            // Source over destination in straight alpha, the weights scaled
            // to 0..255 x 255 so that one rounding division per channel is
            // enough.
            const std::uint32_t sa = (source[psd::kAlphaByte] * std::uint32_t{opacity} + 127) / 255;
            // Skipping here keeps total above zero for the divisions below.
            if (sa == 0) continue;
            const std::uint32_t da = target[psd::kAlphaByte];
            const std::uint32_t sourceWeight = sa * 255;
            const std::uint32_t targetWeight = da * (255 - sa);
            const std::uint32_t total = sourceWeight + targetWeight;
            for (std::size_t c = 0; c < 3; ++c) {
                target[c] = static_cast<std::uint8_t>(
                    (source[c] * sourceWeight + target[c] * targetWeight + total / 2) / total);
            }
            // Half-opaque over opaque: sa 128 and da 255 give 32640 + 32385 = 65025, so alpha
            // stays 255.
            target[psd::kAlphaByte] = static_cast<std::uint8_t>((total + 127) / 255);
        }
    }
}

void MatteWithWhite(Bitmap& image)
{
    for (std::size_t i = 0; i < image.bgra.size(); i += psd::kBytesPerPixel) {
        const std::uint32_t a = image.bgra[i + psd::kAlphaByte];
        for (std::size_t c = 0; c < 3; ++c) {
            // Black at alpha 128 becomes (255 x 127 + 127) / 255 = 127; at alpha 0 any colour
            // becomes 255.
            image.bgra[i + c] =
                static_cast<std::uint8_t>((image.bgra[i + c] * a + 255 * (255 - a) + 127) / 255);
        }
    }
}

}  // namespace zq
