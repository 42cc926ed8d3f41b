// What `create` writes, gathered from the command line and a manifest: the
// layers, bottom first, the document's size and its composite.
#pragma once

#include "layer_info.h"
#include "png_io.h"
#include "zqpsd.h"

#include <optional>
#include <string>
#include <vector>

namespace zqtool {

// A PNG file to make a layer of, and where and how: what `create`'s layer
// arguments say (PATH[@X,Y][:name=TEXT][:hidden][:opacity=N][:blend=KEY]).
struct LayerArgument {
    std::string path;
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::optional<std::string> name;  // as typed, UTF-8
    bool hidden = false;
    std::int32_t opacity = 255;
    std::string blendKey = "norm";
};

struct CanvasSize {
    std::int32_t width = 0;
    std::int32_t height = 0;
};

// A pixel layer, or a group's record or end marker (from a manifest), in
// file order.
struct Layer {
    Bitmap image;  // empty for a layer without pixels
    LayerInfo info;
};

struct DocumentPlan {
    std::vector<Layer> layers;
    std::optional<CanvasSize> size;
    std::optional<std::string> compositeFile;
};

// Reads the layer's PNG file and appends it.
void AddLayer(DocumentPlan& plan, const LayerArgument& argument);

// Appends the layers of a manifest that `extract` wrote and takes its size
// and composite file. Throws Failure naming the manifest and the entry at
// fault, and for a layer the manifest records as not extracted.
void AddManifest(DocumentPlan& plan, const std::string& manifestPath);

// The document's size: the plan's, the composite file's, or else the
// canvas from (0, 0) to the farthest right and bottom edge of any layer.
CanvasSize DocumentSize(const DocumentPlan& plan);

// The composite file, which must have the plan's size when it has one; none
// without a file (the library then flattens the visible layers).
std::optional<Bitmap> ReadComposite(const DocumentPlan& plan);

}  // namespace zqtool
