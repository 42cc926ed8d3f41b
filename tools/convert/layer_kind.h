// Names for what the document API reports as numbers: the colour modes and
// what each layer is. The names are psd-tools', so that a script moves
// between the two readers without a table of its own.
#pragma once

#include "zqpsd_document.h"

#include <cstdint>
#include <string>

namespace zqtool {

// "bitmap", "grayscale", "indexed", "rgb", "cmyk", "multichannel",
// "duotone", "lab", or "mode N" for another number.
std::string ModeName(std::int32_t mode);

// What a layer is, as psd-tools' Layer.kind names it: "pixel", "group",
// "artboard", "type", "shape", "smartobject", "solidcolorfill",
// "gradientfill", "patternfill", an adjustment's name ("levels", "curves",
// "huesaturation", ...), and "group-end" for the marker that closes a group
// (which psd-tools does not show).
std::string LayerKindName(const zqpsd_layer_details& details);

// Whether `name` is one of LayerKindName's names, and for one of them the
// layer record it stands for: ZQPSD_LAYER_GROUP_START for "group" and
// "artboard", ZQPSD_LAYER_GROUP_END for "group-end", ZQPSD_LAYER_PIXEL for
// every other; -1 for a name that is none of them.
std::int32_t RecordKindOfName(const std::string& name);

}  // namespace zqtool
