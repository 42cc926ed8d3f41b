// The manifest that `extract` writes beside its PNG files and `create
// --manifest` reads back: the document's size, and for the composite and
// each layer the PNG file, its rectangle in the document and the layer's
// information.
#pragma once

#include "layer_info.h"
#include "zqpsd_document.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zqtool {

// Why an image was not extracted (with --keep-going).
struct ImageFailure {
    std::optional<std::int32_t> status;  // the library's, when it gave one
    std::string message;
};

struct ManifestImage {
    RECT bounds{};                    // the PNG's rectangle in the document
    std::optional<std::string> file;  // relative to the manifest's folder
    std::optional<ImageFailure> failure;
    int pngDepth = 8;  // bits per sample of the PNG file
};

struct ManifestLayer {
    LayerInfo info;  // as the document holds it; bounds: the layer record's
    ManifestImage image;
};

struct Manifest {
    std::string source;  // as named on the command line; "-" for standard input
    std::int32_t width = 0;
    std::int32_t height = 0;
    // The document's version (1 PSD, 2 PSB), colour mode (ZQPSD_MODE_) and
    // bits per sample; create writes RGB 8 bits whatever they are.
    std::int32_t version = 1;
    std::int32_t mode = ZQPSD_MODE_RGB;
    std::int32_t depth = 8;
    bool canvas = false;
    bool trim = false;
    ManifestImage composite;
    std::vector<ManifestLayer> layers;
};

std::string ManifestJson(const Manifest& manifest);

// Reads a manifest; members that a hand-written one leaves out get the
// defaults of `create`'s layer arguments. Throws Failure naming `label` and
// the member at fault.
Manifest ParseManifest(const std::string& text, const std::string& label);

}  // namespace zqtool
