// `create` as a call: a layered document from PNG files or from the
// manifest of an extract, for the command and for hosts of the conversion
// library.
#pragma once

#include "create_layers.h"

#include <optional>
#include <string>
#include <vector>

namespace zqtool {

struct CreateOptions {
    std::string output;  // a file, or "-" for standard output
    std::optional<std::string> manifest;
    std::optional<std::string> composite;
    std::optional<CanvasSize> size;
    std::vector<LayerArgument> layers;
    bool userMask = false;  // each layer's alpha as its user mask
};

// Writes the document, replacing options.output only once it is complete.
// Throws Failure (UsageError naming `command` for a terminal as standard
// output), having left the output as it was.
void CreateDocument(const CreateOptions& options, const std::string& command);

}  // namespace zqtool
