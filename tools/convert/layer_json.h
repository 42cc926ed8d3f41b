// The JSON form of a layer's information, shared by `info --json` and the
// manifest that `extract` writes.
#pragma once

#include "layer_info.h"
#include "zqpsd.h"

#include <string>

namespace zqtool {

std::string JsonRect(const RECT& rect);

// The members of one layer object, without braces: index, kind, name,
// parent, depth, bounds, visible, blendMode, opacity, hasMask, maskEnabled,
// groupId.
std::string JsonLayerMembers(const LayerInfo& info, const RECT& bounds);

}  // namespace zqtool
