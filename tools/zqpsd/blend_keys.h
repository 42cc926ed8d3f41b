// The blend mode keys of layer records: four characters each, some ending in
// a space ("mul ", "div ", "hue ", "sat ", "lum ").
#pragma once

#include <optional>
#include <string>

namespace zqtool {

// The key for `text`, which may leave out the trailing space ("mul" for
// "mul "), or nothing when it is not a known key.
std::optional<std::string> FindBlendKey(const std::string& text);

// Every known key, quoted and separated by commas, for messages and help.
std::string BlendKeyList();

}  // namespace zqtool
