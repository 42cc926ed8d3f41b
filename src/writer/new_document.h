// How the library lays out the documents and layers it makes from 8-bit
// pixels, for both of its writers: an RGB 8-bit PSD with the image
// resources, blending ranges and global layer mask info that every such
// document carries, and pixel layers whose channels are taken straight from
// the caller's BGRA pixels.
#pragma once

#include "model/document_model.h"

#include <cstdint>
#include <string>

namespace zq::writer {

// A new document of width x height pixels: PSD version 1, RGB, 8 bits, four
// channels (red, green, blue and the merged image's transparency), the fixed
// image resources, the global layer mask info, and no layers yet.
model::Document NewDocument(std::int32_t width, std::int32_t height);

// The merged image from BGRA pixels, rows `stride` bytes apart; opaque white
// for null pixels. The pixels must stay valid until the document is written.
void SetMergedPixels(model::Document& document, const std::uint8_t* bgra, std::int64_t stride);

// A layer of bounds from BGRA pixels (rows `stride` bytes apart; null for a
// layer without pixels): its transparency, red, green and blue channels,
// opacity 255, normal blending, visible, blending ranges that pass every
// value. The pixels must stay valid until the document is written.
model::Layer NewPixelLayer(const Rect& bounds, const std::uint8_t* bgra, std::int64_t stride);

// Moves a layer's alpha to a user mask over an opaque transparency channel,
// when some alpha is below 255: the mask covers the layer, 255 outside it,
// enabled or disabled as asked. Reads the layer's pixels.
void StoreAlphaAsMask(model::Layer& layer, bool enabled);

// The layer group id as resource 1026 stores it: its low 16 bits, and 0 for
// a value negative as a signed 16-bit number ("no group", -1, among them).
inline std::uint16_t StoredGroupId(std::int32_t id)
{
    const auto low = static_cast<std::int16_t>(id & 0xFFFF);
    return static_cast<std::uint16_t>(low < 0 ? 0 : low);
}

// The Pascal name of a layer, its bytes as given.
model::Bytes PascalName(const std::string& bytes);

}  // namespace zq::writer
