// What a layer is, from the blocks that make it so, in the order other
// readers (psd-tools) decide it: a group's record or end marker (the section
// divider), an artboard (a group with artboard data), text (type tool
// data), a smart object (placed layer data), a fill (solid colour, gradient
// or pattern settings) or an adjustment (its settings block), then a shape:
// a layer whose pixels its flags call irrelevant and that has vector data
// (a fill with a vector mask is a shape); every other layer is pixels.
#pragma once

#include "model/document_model.h"

#include <cstdint>

namespace zq::blocks {

enum class LayerContent : std::uint8_t {
    kPixel,
    kGroup,
    kGroupEnd,
    kArtboard,
    kText,
    kShape,
    kSmartObject,
    kSolidFill,
    kGradientFill,
    kPatternFill,
    kAdjustment,
};

struct LayerKind {
    LayerContent content = LayerContent::kPixel;
    // The key of the block that decided it ("TySh", "SoLd", "levl", ...);
    // all zero for pixels and group end markers.
    char key[4] = {};
};

LayerKind KindOf(const model::Layer& layer);

}  // namespace zq::blocks
