// The settings of adjustment layers, each block read here, in one place:
// levels, curves, brightness/contrast (the legacy block and the later
// descriptor), hue/saturation, colour balance, exposure, invert, posterize,
// threshold, black & white, channel mixer, gradient map, photo filter,
// vibrance and selective colour. A block that is short or malformed, or of
// an adjustment the compositor does not draw (colour lookup, noise
// gradients), gives settings of kind kNone: the layer is left undrawn,
// never a failure.
#pragma once

#include "compose/adjustment.h"
#include "model/document_model.h"

#include <cstdint>
#include <span>

namespace zq::blocks {

// The block that makes a layer an adjustment layer: the first adjustment
// block it has, or, without one, the brightness/contrast descriptor
// (CgEd), which other adjustments also carry; null for none.
const model::TaggedBlock* AdjustmentBlock(const model::Layer& layer);

// The settings of an adjustment block, given its key and data, and the
// layer's CgEd descriptor's data (empty without).
compose::AdjustmentSettings ReadAdjustmentSettings(const char key[4],
                                                   std::span<const std::uint8_t> data,
                                                   std::span<const std::uint8_t> descriptor);

// The settings of a layer's adjustment (AdjustmentBlock).
compose::AdjustmentSettings ReadAdjustment(const model::Layer& layer);

}  // namespace zq::blocks
