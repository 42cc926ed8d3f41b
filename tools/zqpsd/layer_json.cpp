/*
 * Turns layer information into JSON by joining strings: numbers and booleans are written bare,
 * while the name and the blend key pass through JsonQuoteLatin1.
 */
#include "layer_json.h"

#include "text.h"

#include <cstring>

namespace zqtool {

std::string JsonRect(const RECT& rect)
{
    return "{\"left\": " + std::to_string(rect.left) + ", \"top\": " + std::to_string(rect.top) +
           ", \"right\": " + std::to_string(rect.right) +
           ", \"bottom\": " + std::to_string(rect.bottom) + "}";
}

std::string BlendKey(const PsdLayerInfo& info)
{
    // A four-character key such as "norm" can fill the array with no ending zero, so the array's
    // size bounds the search.
    return std::string(info.blendMode, strnlen(info.blendMode, sizeof info.blendMode));
}

// The rectangle is its own argument because it may differ from info.bounds, which is not written
// here.
std::string JsonLayerMembers(const PsdLayerInfo& info, const RECT& bounds)
{
    const std::string name(info.name, strnlen(info.name, sizeof info.name));
    return "\"index\": " + std::to_string(info.index) + ", \"name\": " + JsonQuoteLatin1(name) +
           ", \"bounds\": " + JsonRect(bounds) +
           ", \"visible\": " + (info.visible ? "true" : "false") +
           ", \"blendMode\": " + JsonQuoteLatin1(BlendKey(info)) +
           ", \"opacity\": " + std::to_string(info.opacity) +
           ", \"maskEnabled\": " + (info.maskEnabled ? "true" : "false") +
           ", \"groupId\": " + std::to_string(info.groupId);
}

}  // namespace zqtool
