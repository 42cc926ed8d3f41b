/*
 * Reads an artboard's rectangle and background from the first artboard block of a layer. The
 * block's bytes are parsed as a versioned descriptor, and all four edges have to be usable or
 * there is no artboard. The background is more lenient: whatever cannot be read leaves the default
 * colour.
 */
#include "blocks/artboard.h"

#include "blocks/color_descriptor.h"
#include "blocks/descriptor.h"
#include "format/psd_format.h"

#include <algorithm>
#include <cmath>

namespace zq::blocks {

namespace {

// Coordinates beyond this are no artboard's.
constexpr double kFarthest = 1 << 28;

// NAN as the fallback makes a missing or non-numeric edge fail the same test as a stored NaN. The
// limit of 2^28 also keeps the rounded value well inside 32 bits.
std::optional<std::int32_t> Coordinate(const Descriptor& rect, const char* key)
{
    const double v = rect.Number(key, NAN);
    if (!std::isfinite(v) || std::fabs(v) > kFarthest) return std::nullopt;
    return static_cast<std::int32_t>(std::lround(v));
}

}  // namespace

std::optional<ArtboardSettings> ReadArtboard(const model::Layer& layer)
{
    for (const model::TaggedBlock& block : layer.blocks) {
        if (!block.Is(psd::kArtboardKey) && !block.Is(psd::kArtboardKey2) &&
            !block.Is(psd::kArtboardKey3)) {
            continue;
        }
        const std::vector<std::uint8_t> data = block.data.ToVector();
        const std::optional<Descriptor> settings = ParseVersionedDescriptor(data);
        const Descriptor* rect = settings ? settings->Object("artboardRect") : nullptr;
        // The first artboard block decides: if it is unreadable, later ones are not tried.
        if (rect == nullptr) return std::nullopt;
        const auto left = Coordinate(*rect, "Left"), top = Coordinate(*rect, "Top ");
        const auto right = Coordinate(*rect, "Rght"), bottom = Coordinate(*rect, "Btom");
        if (!left || !top || !right || !bottom) return std::nullopt;
        ArtboardSettings board;
        // Left 100 with right 40 gives right 100, an empty board and never a negative width.
        board.rect = {*left, *top, std::max(*left, *right), std::max(*top, *bottom)};
        switch (static_cast<int>(settings->Number("artboardBackgroundType", psd::kArtboardWhite))) {
            case psd::kArtboardWhite: break;
            case psd::kArtboardBlack: board.color[0] = board.color[1] = board.color[2] = 0; break;
            case psd::kArtboardTransparent: board.transparent = true; break;
            default: {
                // Any other type means a colour of its own; without a readable one the board stays
                // white.
                const Descriptor* color = settings->Object("Clr ");
                float rgb[3];
                if (color != nullptr && ReadDescriptorColor(*color, rgb)) {
                    std::copy(rgb, rgb + 3, board.color);
                }
                break;
            }
        }
        return board;
    }
    return std::nullopt;
}

}  // namespace zq::blocks
