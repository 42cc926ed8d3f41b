// One layer as the tool handles it: what the document API reports of a layer
// record, with the name as UTF-8.
#pragma once

#include "zqpsd_document.h"

#include <cstdint>
#include <string>

namespace zqtool {

struct LayerInfo {
    std::int32_t index = 0;
    std::string name;  // UTF-8
    // ZQPSD_LAYER_PIXEL, ZQPSD_LAYER_GROUP_START (a group's own record) or
    // ZQPSD_LAYER_GROUP_END (the marker below its members).
    std::int32_t kind = ZQPSD_LAYER_PIXEL;
    // What the layer is, as LayerKindName names it (layer_kind.h).
    std::string kindName = "pixel";
    std::int32_t parent = -1;  // the enclosing group's record
    std::int32_t depth = 0;
    RECT bounds{};
    bool visible = true;
    std::string blendMode = "norm";
    std::int32_t opacity = 255;
    bool hasMask = false;
    bool maskEnabled = false;  // only a layer with a mask has an enabled one
    std::int32_t groupId = 0;
    std::int32_t nativeSamples = 0;  // per pixel of the layer's native samples
};

}  // namespace zqtool
