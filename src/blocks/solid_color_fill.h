// A solid colour fill layer's settings ("SoCo"): a descriptor with the
// fill's colour.
#pragma once

#include "model/document_model.h"

namespace zq::blocks {

// The fill colour of a layer's settings as sRGB, 0..1; false without them or
// when they cannot be read.
bool ReadSolidColorFill(const model::Layer& layer, float rgb[3]);

}  // namespace zq::blocks
