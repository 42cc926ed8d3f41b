// A layer description for the document API's writer: visible, opaque, BGRA
// pixels.
#pragma once

#include "zqpsd_document.h"

#include <cstring>

namespace zqtest {

inline zqpsd_layer_desc LayerDesc(const char* name, RECT bounds, const char* blend = "norm")
{
    zqpsd_layer_desc desc{};
    desc.name = name;
    desc.bounds = bounds;
    std::memcpy(desc.blend_mode, blend, 4);
    desc.opacity = 255;
    desc.visible = 1;
    return desc;
}

}  // namespace zqtest
