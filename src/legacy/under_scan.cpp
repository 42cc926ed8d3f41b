#include "legacy/legacy_reader.h"
#include "legacy/pack_rows.h"
#include "legacy/pixel_utils.h"
#include "platform/rect.h"

#include <cstdint>

namespace zq {

void UnderScan(void* pixels, RECT* rect, const RECT* clip) noexcept
{
    if (pixels == nullptr || rect == nullptr || clip == nullptr) return;
    const RECT image = *rect;
    if (image.right < image.left || image.bottom < image.top) return;

    // An empty image, an empty clip or no overlap all give (0, 0, 0, 0).
    Rect overlap;
    const Rect whole = FromRECT(image);
    const Rect within = FromRECT(*clip);
    platform::IntersectRect(&overlap, &whole, &within);
    const RECT cut = ToRECT(overlap);

    // 64-bit arithmetic: the image's own coordinates may span the whole
    // 32-bit range even where the buffer is small.
    const std::int64_t width = ZqPsd_RectWidth(&image);
    const std::int64_t cutWidth = ZqPsd_RectWidth(&cut);
    const std::int64_t cutHeight = ZqPsd_RectHeight(&cut);
    if (cutWidth > 0 && cutHeight > 0) {
        const std::int64_t top = std::int64_t{cut.top} - image.top;
        const std::int64_t left = std::int64_t{cut.left} - image.left;
        PackRows(static_cast<std::uint8_t*>(pixels),
                 static_cast<std::size_t>((top * width + left) * 4),
                 static_cast<std::size_t>(width * 4), static_cast<std::size_t>(cutWidth * 4),
                 static_cast<std::size_t>(cutHeight));
    }
    *rect = cut;
}

}  // namespace zq
