// What `create` writes, gathered from the command line and a manifest: the
// layers, bottom first, the document's size and its composite.
#pragma once

#include "layer_spec.h"
#include "png_io.h"
#include "zqpsd.h"

#include <optional>
#include <string>
#include <vector>

namespace zqtool {

struct CanvasSize {
    std::int32_t width = 0;
    std::int32_t height = 0;
};

struct Layer {
    Bitmap image;  // empty for a layer without pixels
    PsdLayerInfo info{};
};

struct DocumentPlan {
    std::vector<Layer> layers;
    std::optional<CanvasSize> size;
    std::optional<std::string> compositeFile;
};

// Reads the layer's PNG file and appends it.
void AddLayer(DocumentPlan& plan, const LayerSpec& spec);

// Appends the layers of a manifest that `extract` wrote and takes its size
// and composite file. Throws Failure naming the manifest and the entry at
// fault, and for a layer the manifest records as not extracted.
void AddManifest(DocumentPlan& plan, const std::string& manifestPath);

// The composite image of the document: the composite file, which must have
// the plan's size when it has one, or else the visible layers flattened on
// the plan's canvas; matted over white.
Bitmap BuildComposite(const DocumentPlan& plan);

}  // namespace zqtool
