/*
 * Compares the sizes a document declares, the canvas first and then the listed layers, with a
 * pixel limit, and throws at the first that exceeds it. It needs only sizes, so it can run before
 * any decoding.
 */
#include "pixel_limit.h"

#include "failure.h"

#include <string>

namespace zqtool {

namespace {

[[noreturn]] void FailTooLarge(const Document& doc, const std::string& what, std::int64_t width,
                               std::int64_t height, std::int64_t maxPixels)
{
    throw Failure{kExitFailed, doc.Label() + ": " + what + " has " + std::to_string(width) + " x " +
                                   std::to_string(height) + " pixels, more than the " +
                                   std::to_string(maxPixels) +
                                   " of --max-pixels (0 lifts the limit)"};
}

}  // namespace

void CheckPixelLimit(const Document& doc, const std::vector<std::int32_t>& layers,
                     std::int64_t maxPixels)
{
    if (maxPixels <= 0) return;
    if (std::int64_t{doc.Width()} * doc.Height() > maxPixels) {
        FailTooLarge(doc, "the canvas", doc.Width(), doc.Height(), maxPixels);
    }
    for (const std::int32_t index : layers) {
        const LayerInfo info = doc.Info(index);
        const std::int64_t width = RectWidth(info.bounds);
        const std::int64_t height = RectHeight(info.bounds);
        // Both signs are tested because two negative sides would multiply to a positive count. The
        // product is 64-bit: 60000 x 60000 is 3,600,000,000, too large for a signed 32-bit
        // integer.
        if (width > 0 && height > 0 && width * height > maxPixels) {
            FailTooLarge(doc, "layer " + std::to_string(index), width, height, maxPixels);
        }
    }
}

}  // namespace zqtool
