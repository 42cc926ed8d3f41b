// The JSON form of a layer's information, shared by `info --json` and the
// manifest that `extract` writes.
#pragma once

#include "zqpsd.h"

#include <string>

namespace zqtool {

std::string JsonRect(const RECT& rect);

// The members of one layer object, without braces: index, name, bounds,
// visible, blendMode, opacity, maskEnabled, groupId.
std::string JsonLayerMembers(const PsdLayerInfo& info, const RECT& bounds);

// The blend mode key as text, at most 4 characters.
std::string BlendKey(const PsdLayerInfo& info);

}  // namespace zqtool
