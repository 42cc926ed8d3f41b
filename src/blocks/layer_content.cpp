/*
 * Decides what a layer is from its section divider, tagged blocks and flags, and reports the block
 * key that settled it. The tests run from the most decisive to the least, and groups, text and
 * smart objects return at once; a fill, an adjustment or plain pixels is only provisional until
 * the vector test at the end. The divider comes from the layer's properties, so
 * ReadLayerProperties must have run before.
 */
#include "blocks/layer_content.h"

#include <cstring>

namespace zq::blocks {

namespace {

// Blocks that make a layer what it is, tried in this order.
constexpr char kArtboardKeys[][5] = {"artb", "artd", "abdd"};
constexpr char kTextKeys[][5] = {"TySh", "tySh"};
constexpr char kSmartObjectKeys[][5] = {"SoLd", "SoLE", "PlLd", "plLd"};
// Fills first, then adjustments, in the order psd-tools registers them.
constexpr char kSolidFillKey[] = "SoCo";
constexpr char kPatternFillKey[] = "PtFl";
constexpr char kGradientFillKey[] = "GdFl";
constexpr char kAdjustmentKeys[][5] = {"CgEd", "curv", "expA", "levl", "vibA", "hue2",
                                       "blnc", "blwh", "phfl", "mixr", "clrL", "nvrt",
                                       "post", "thrs", "selc", "grdm"};
// Vector data: origination, the vector mask (two forms), the stroke and
// its content.
constexpr char kVectorKeys[][5] = {"vogk", "vmsk", "vsms", "vstk", "vscg"};
// Layer record flags: bit 4, the pixels do not show what the layer is.
constexpr std::uint8_t kPixelDataIrrelevant = 16;

// The layer's block order decides here, not the order of keys: PlLd stored before SoLd gives PlLd.
// The result points into the key table, not into the layer, and is null when no key matches.
template <std::size_t N>
const char* FirstOf(const model::Layer& layer, const char (&keys)[N][5])
{
    for (const model::TaggedBlock& block : layer.blocks) {
        for (const auto& key : keys) {
            if (block.Is(key)) return key;
        }
    }
    return nullptr;
}

bool Has(const model::Layer& layer, const char (&key)[5])
{
    for (const model::TaggedBlock& block : layer.blocks) {
        if (block.Is(key)) return true;
    }
    return false;
}

// Copies four characters without a terminator, so the key must be compared by length; a null key
// leaves it all zero.
LayerKind Kind(LayerContent content, const char* key)
{
    LayerKind kind;
    kind.content = content;
    if (key != nullptr) std::memcpy(kind.key, key, 4);
    return kind;
}

}  // namespace

LayerKind KindOf(const model::Layer& layer)
{
    // A divider of another type does not settle the kind, and the tests below go on.
    if (layer.properties.section) {
        switch (layer.properties.section->type) {
            case psd::kSectionBoundingDivider: return Kind(LayerContent::kGroupEnd, nullptr);
            case psd::kSectionOpenFolder:
            case psd::kSectionClosedFolder: {
                const char* artboard = FirstOf(layer, kArtboardKeys);
                // A plain group reports the plain divider's key even when its type came from a
                // nested divider.
                return artboard != nullptr ? Kind(LayerContent::kArtboard, artboard)
                                           : Kind(LayerContent::kGroup, psd::kSectionDividerKey);
            }
            default: break;
        }
    }
    if (const char* text = FirstOf(layer, kTextKeys)) return Kind(LayerContent::kText, text);
    if (const char* smart = FirstOf(layer, kSmartObjectKeys)) {
        return Kind(LayerContent::kSmartObject, smart);
    }
    LayerKind kind;
    bool fill = true;
    // The first block the layer has of the fills and adjustments, in their
    // order.
    const auto fills = [&]() -> bool {
        struct Known {
            const char* key;
            LayerContent content;
        };
        static constexpr Known kFills[] = {{kSolidFillKey, LayerContent::kSolidFill},
                                           {kPatternFillKey, LayerContent::kPatternFill},
                                           {kGradientFillKey, LayerContent::kGradientFill}};
        // Here the table's order decides, not the layer's: GdFl stored before SoCo still gives a
        // solid fill.
        for (const Known& known : kFills) {
            for (const model::TaggedBlock& block : layer.blocks) {
                // The table holds plain pointers, which have lost the array length that Is takes,
                // hence the comparison of four bytes.
                if (std::memcmp(block.key, known.key, 4) == 0) {
                    kind = Kind(known.content, known.key);
                    return true;
                }
            }
        }
        return false;
    };
    if (!fills()) {
        fill = false;
        // Also in table order, so a layer with levl and curv reports curv. With no match, kind
        // keeps its default of pixels, which the shape test relies on.
        for (const auto& key : kAdjustmentKeys) {
            if (Has(layer, key)) {
                kind = Kind(LayerContent::kAdjustment, key);
                break;
            }
        }
    }
    const bool vector =
        (layer.flags & kPixelDataIrrelevant) != 0 && FirstOf(layer, kVectorKeys) != nullptr;
    // An adjustment stays one even with vector data. A shape made from a fill reports the vector
    // block's key, not the fill's: SoCo with vmsk gives vmsk, so the fill settings must be looked
    // up separately.
    if (vector && (fill || kind.content == LayerContent::kPixel)) {
        return Kind(LayerContent::kShape, FirstOf(layer, kVectorKeys));
    }
    return kind;
}

}  // namespace zq::blocks
