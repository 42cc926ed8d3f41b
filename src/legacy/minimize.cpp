#include "format/psd_format.h"
#include "legacy/legacy_reader.h"
#include "legacy/pack_rows.h"
#include "legacy/pixel_utils.h"

#include <cstdint>

namespace zq {

namespace {

// Alpha 0 and 1 both count as transparent.
constexpr std::uint8_t kFirstContentAlpha = 2;

bool IsContent(const std::uint8_t* pixel)
{
    return pixel[psd::kAlphaByte] >= kFirstContentAlpha;
}

}  // namespace

void Minimize(void* pixels, RECT* rect) noexcept
{
    if (pixels == nullptr || rect == nullptr) return;
    const RECT image = *rect;
    const std::int64_t width = ZqPsd_RectWidth(&image);
    const std::int64_t height = ZqPsd_RectHeight(&image);
    if (width <= 0 || height <= 0) return;

    auto* bytes = static_cast<std::uint8_t*>(pixels);
    const std::size_t pitch = static_cast<std::size_t>(width) * 4;

    // Columns and rows relative to the image, inclusive. Each row is searched
    // from the left for its first content pixel and, only when it has one,
    // from the right for its last: the same bounds as visiting every pixel,
    // without reading the middle of rows that hold content.
    std::int64_t minX = width, maxX = -1, minY = height, maxY = -1;
    for (std::int64_t y = 0; y < height; ++y) {
        const std::uint8_t* row = bytes + static_cast<std::size_t>(y) * pitch;
        std::int64_t first = 0;
        while (first < width && !IsContent(row + first * 4)) ++first;
        if (first == width) continue;
        std::int64_t last = width - 1;
        while (!IsContent(row + last * 4)) --last;
        if (first < minX) minX = first;
        if (last > maxX) maxX = last;
        if (minY == height) minY = y;
        maxY = y;
    }

    // No content, or content in a single column or a single row: untouched.
    if (maxX - minX < 1 || maxY - minY < 1) return;

    const std::int64_t trimmedWidth = maxX + 1 - minX;
    PackRows(bytes, static_cast<std::size_t>(minY) * pitch + static_cast<std::size_t>(minX) * 4,
             pitch, static_cast<std::size_t>(trimmedWidth) * 4,
             static_cast<std::size_t>(maxY + 1 - minY));
    *rect = RECT{static_cast<std::int32_t>(image.left + minX),
                 static_cast<std::int32_t>(image.top + minY),
                 static_cast<std::int32_t>(image.left + maxX + 1),
                 static_cast<std::int32_t>(image.top + maxY + 1)};
}

}  // namespace zq
