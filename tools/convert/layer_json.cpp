/*
 * Formats layer data as JSON text by joining strings, with text values going through JsonQuoteUtf8
 * and numbers and booleans written bare.
 */
#include "layer_json.h"

#include "text.h"

namespace zqtool {

std::string JsonRect(const RECT& rect)
{
    return "{\"left\": " + std::to_string(rect.left) + ", \"top\": " + std::to_string(rect.top) +
           ", \"right\": " + std::to_string(rect.right) +
           ", \"bottom\": " + std::to_string(rect.bottom) + "}";
}

// The bounds are a parameter because they need not be info.bounds: the manifest passes the image's
// rectangle and adds the layer's own as "layerBounds". Leaving out the braces lets a caller append
// such members to the same object.
std::string JsonLayerMembers(const LayerInfo& info, const RECT& bounds)
{
    return "\"index\": " + std::to_string(info.index) +
           ", \"kind\": " + JsonQuoteUtf8(info.kindName) +
           ", \"name\": " + JsonQuoteUtf8(info.name) +
           ", \"parent\": " + std::to_string(info.parent) +
           ", \"depth\": " + std::to_string(info.depth) + ", \"bounds\": " + JsonRect(bounds) +
           ", \"visible\": " + (info.visible ? "true" : "false") +
           ", \"blendMode\": " + JsonQuoteUtf8(info.blendMode) +
           ", \"opacity\": " + std::to_string(info.opacity) +
           ", \"hasMask\": " + (info.hasMask ? "true" : "false") +
           ", \"maskEnabled\": " + (info.maskEnabled ? "true" : "false") +
           ", \"groupId\": " + std::to_string(info.groupId);
}

}  // namespace zqtool
