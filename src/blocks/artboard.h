// An artboard's settings ("artb", "artd" or "abdd" of its group): a
// descriptor with the board's rectangle and background.
#pragma once

#include "common/rect.h"
#include "model/document_model.h"

#include <cstdint>
#include <optional>

namespace zq::blocks {

struct ArtboardSettings {
    Rect rect;
    bool transparent = false;
    float color[3] = {1, 1, 1};  // sRGB, 0..1
};

// The settings of the first artboard block of a layer; nothing without one
// or when it cannot be read.
std::optional<ArtboardSettings> ReadArtboard(const model::Layer& layer);

}  // namespace zq::blocks
