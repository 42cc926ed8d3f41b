/*
 * Translates between the library's numbers and the names used in JSON. LayerKindName goes from a
 * layer's details to a name, and RecordKindOfName goes from a name back to the kind of record;
 * both use the same two tables, so a name added to either table is accepted on reading as well.
 */
#include "layer_kind.h"

#include <cstring>

namespace zqtool {

namespace {

struct Named {
    const char* key;
    const char* name;
};

// The adjustment layers' blocks and psd-tools' names for them.
constexpr Named kAdjustments[] = {
    {"CgEd", "brightnesscontrast"}, {"curv", "curves"},
    {"expA", "exposure"},           {"levl", "levels"},
    {"vibA", "vibrance"},           {"hue2", "huesaturation"},
    {"blnc", "colorbalance"},       {"blwh", "blackandwhite"},
    {"phfl", "photofilter"},        {"mixr", "channelmixer"},
    {"clrL", "colorlookup"},        {"nvrt", "invert"},
    {"post", "posterize"},          {"thrs", "threshold"},
    {"selc", "selectivecolor"},     {"grdm", "gradientmap"},
};

// Indexed by details.content, so the order must follow the library's content values.
constexpr const char* kContentNames[] = {
    "pixel",       "group",          "group-end",    "artboard",    "type",       "shape",
    "smartobject", "solidcolorfill", "gradientfill", "patternfill", "adjustment",
};

}  // namespace

std::string ModeName(std::int32_t mode)
{
    switch (mode) {
        case ZQPSD_MODE_BITMAP: return "bitmap";
        case ZQPSD_MODE_GRAYSCALE: return "grayscale";
        case ZQPSD_MODE_INDEXED: return "indexed";
        case ZQPSD_MODE_RGB: return "rgb";
        case ZQPSD_MODE_CMYK: return "cmyk";
        case ZQPSD_MODE_MULTICHANNEL: return "multichannel";
        case ZQPSD_MODE_DUOTONE: return "duotone";
        case ZQPSD_MODE_LAB: return "lab";
        default: return "mode " + std::to_string(mode);
    }
}

std::string LayerKindName(const zqpsd_layer_details& details)
{
    if (details.content == ZQPSD_CONTENT_ADJUSTMENT) {
        for (const Named& adjustment : kAdjustments) {
            if (std::strncmp(details.key, adjustment.key, 4) == 0) return adjustment.name;
        }
    }
    // An adjustment whose key is not in the table is named by its content value too. A negative
    // value becomes a huge size_t, fails the range test and gives "pixel".
    const auto content = static_cast<std::size_t>(details.content);
    return content < std::size(kContentNames) ? kContentNames[content] : "pixel";
}

std::int32_t RecordKindOfName(const std::string& name)
{
    // The group names are tested before the loop, because kContentNames holds them too and would
    // make them pixel layers.
    if (name == "group" || name == "artboard") return ZQPSD_LAYER_GROUP_START;
    if (name == "group-end") return ZQPSD_LAYER_GROUP_END;
    for (const char* known : kContentNames) {
        if (name == known) return ZQPSD_LAYER_PIXEL;
    }
    for (const Named& adjustment : kAdjustments) {
        if (name == adjustment.name) return ZQPSD_LAYER_PIXEL;
    }
    return -1;
}

}  // namespace zqtool
