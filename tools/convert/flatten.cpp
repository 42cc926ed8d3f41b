/*
 * Composites layers onto a BGRA bitmap in integer arithmetic. The canvas starts fully transparent,
 * and each BlendNormal call draws over the result of the earlier ones, so layers must be passed
 * from the bottom up.
 */
#include "flatten.h"

#include <algorithm>

namespace zqtool {

Bitmap BlankCanvas(std::int32_t width, std::int32_t height)
{
    Bitmap canvas;
    canvas.width = width;
    canvas.height = height;
    canvas.bgra.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
    for (std::size_t i = 0; i < canvas.bgra.size(); i += 4) {
        canvas.bgra[i] = canvas.bgra[i + 1] = canvas.bgra[i + 2] = 255;
        canvas.bgra[i + 3] = 0;
    }
    return canvas;
}

void BlendNormal(Bitmap& canvas, const std::uint8_t* layer, const RECT& bounds,
                 std::int32_t opacity)
{
    const std::int64_t left = std::max<std::int64_t>(bounds.left, 0);
    const std::int64_t top = std::max<std::int64_t>(bounds.top, 0);
    const std::int64_t right = std::min<std::int64_t>(bounds.right, canvas.width);
    const std::int64_t bottom = std::min<std::int64_t>(bounds.bottom, canvas.height);
    if (left >= right || top >= bottom) return;
    // Taken in 64 bits, because right minus left of two int32 values can exceed int32.
    const std::int64_t layerWidth = std::int64_t{bounds.right} - bounds.left;
    const auto layerOpacity = static_cast<std::uint32_t>(std::clamp(opacity, 0, 255));

    for (std::int64_t y = top; y < bottom; ++y) {
        const std::uint8_t* source =
            layer + ((y - bounds.top) * layerWidth + (left - bounds.left)) * 4;
        std::uint8_t* target = canvas.bgra.data() + (y * canvas.width + left) * 4;
        for (std::int64_t x = left; x < right; ++x, source += 4, target += 4) {
            // Source over destination, with alphas scaled to 0..255 x 255
            // so that one rounding division per channel is enough.
            const std::uint32_t sa = (source[3] * layerOpacity + 127) / 255;
            // Past this point sa is at least 1, so total is at least 255 and the division below
            // never has a zero divisor.
            if (sa == 0) continue;
            const std::uint32_t da = target[3];
            const std::uint32_t sourceWeight = sa * 255;
            // Over a transparent pixel this is 0, so the canvas's white does not tint the layer's
            // colour. For black at alpha 255 and opacity 128 over opaque white, sa is 128, the
            // weights are 32640 and 32385, total is 65025, and the pixel becomes 127 with alpha
            // 255.
            const std::uint32_t targetWeight = da * (255 - sa);
            const std::uint32_t total = sourceWeight + targetWeight;
            for (int c = 0; c < 3; ++c) {
                target[c] = static_cast<std::uint8_t>(
                    (source[c] * sourceWeight + target[c] * targetWeight + total / 2) / total);
            }
            target[3] = static_cast<std::uint8_t>((total + 127) / 255);
        }
    }
}

}  // namespace zqtool
