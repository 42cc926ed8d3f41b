// One layer argument of `create`:
//   PATH[@X,Y][:name=TEXT][:hidden][:opacity=N][:blend=KEY]
#pragma once

#include "create_layers.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace zqtool {

// A text that names an existing file is that file, whatever it holds.
// Otherwise the path ends at the first ':' after which the rest reads as
// options, preferring a path that exists; '@X,Y' at the end of the path's
// last component is the position. A name takes every following part that is
// not an option, so names may contain ':'.
//
// Returns the reason, naming the part that does not parse, when the text is
// not a layer argument.
std::optional<std::string> ParseLayerArgument(
    const std::string& text, LayerArgument& argument,
    const std::function<bool(const std::string&)>& exists);

}  // namespace zqtool
