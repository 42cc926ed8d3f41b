// Decoding a layer or the merged image of an RGB 8-bit document into 8-bit
// pixels: each plane in stored order goes to its colour or alpha byte, and
// an enabled user mask scales the alpha. Opacity, blend mode and visibility
// are not applied. The usual layouts are decoded in one pass over the pixels
// (one_pass_decode.cpp); every other layout, and every failure, plane by
// plane, whose result is the reference.
#pragma once

#include "model/document_model.h"
#include "reader/pixel_target.h"
#include "reader/plane_rows.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace zq::reader {

// The rectangle of layer index, or of the merged image for a negative
// index; 311 past the last layer.
Rect ImageRect(const model::Document& document, std::int32_t index);

// Decodes layer index (negative: the merged image) into target, which holds
// ImageRect(index). checkTarget runs once the merged image's compression
// code has been read (so that a file cut short there is refused as such
// first) and before anything is written. A failure leaves the image white
// with the planes before the failing one placed. Safe to call from several
// threads at once.
void DecodeImage(const model::Source& source, const model::Document& document, std::int32_t index,
                 const PixelTarget& target, const std::function<void()>& checkTarget = {});

// What one pass needs: the scratch it works in, made before it reads the
// document (the jump out of a read of a vanished page skips the frames under
// the fault guard, so nothing that lives in them may own memory).
struct DecodeScratch {
    std::vector<std::size_t> masks;
    std::vector<std::size_t> unseen;
    std::vector<std::int64_t> starts;
    std::vector<std::uint8_t> rows;
    std::vector<CZqPlaneRows> planes;
};

// The one-pass decodes: false when the layout needs the planes placed one
// by one; raise on a bad plane.
bool DecodeLayerInOnePass(const model::Source& source, const model::Layer& layer,
                          const PixelTarget& target, DecodeScratch& scratch);
bool DecodeMergedInOnePass(const model::Source& source, const model::Document& document,
                           std::uint16_t compression, const PixelTarget& target,
                           DecodeScratch& scratch);

// What the user mask of a layer is for decoding: its rectangle, default
// colour and flags, all 0 for a layer without mask data.
struct MaskFields {
    Rect rect;
    std::uint8_t defaultColor = 0;
    std::uint8_t flags = 0;
};
inline MaskFields MaskOf(const model::Layer& layer)
{
    if (!layer.mask) return MaskFields{};
    return MaskFields{layer.mask->rect, layer.mask->defaultColor, layer.mask->flags};
}

}  // namespace zq::reader
