// The tagged blocks of a layer that the library interprets, each read and
// written here: the Unicode name ("luni"), the section divider ("lsct", and
// its nested form "lsdk", which overrides it) and the fill opacity ("iOpa").
// Every other block is kept as the bytes it was.
#pragma once

#include "model/document_model.h"

#include <cstdint>
#include <string>
#include <vector>

namespace zq::blocks {

// Reads layer.properties from layer.blocks. A block too short for what it
// should hold leaves its property unset; nothing here fails but a read of a
// file cut short underneath (303).
void ReadLayerProperties(model::Layer& layer);

// Set a property and the block that stores it: the layer's last block of
// that key is replaced (a nested section divider for a section), or one is
// appended.
void SetUnicodeName(model::Layer& layer, const std::u16string& name);
void SetSectionDivider(model::Layer& layer, const model::SectionDivider& section);
void SetFillOpacity(model::Layer& layer, std::uint8_t fillOpacity);

// The block bytes alone, for writers that build blocks themselves.
std::vector<std::uint8_t> UnicodeNameData(const std::u16string& name);
std::vector<std::uint8_t> SectionDividerData(const model::SectionDivider& section);

}  // namespace zq::blocks
