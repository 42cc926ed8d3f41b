// `extract` as a call, for the command and for the Python package (its
// batch conversion): the options of the command line, the run, and the
// composite as `extract` writes it.
#pragma once

#include "document.h"
#include "png_io.h"
#include "png_pool.h"

#include <cstdint>
#include <string>
#include <vector>

namespace zqtool {

struct ExtractOptions {
    std::string source;
    std::string outDir;
    std::vector<std::int64_t> layers;
    bool allLayers = true;
    bool canvas = false;
    bool trim = false;
    bool keepGoing = false;
    bool flatten = false;
    int depth = 8;  // 16: 16-bit PNGs where the document has them (Document::Decode16)
    int jobs = PngPool::DefaultThreads();
    int pngLevel = kDefaultPngLevel;
    std::int64_t maxPixels = 0;  // no limit; the command's default is kDefaultMaxPixels
};

// Extracts options.source into options.outDir as `zqpsd extract` does.
// Returns 0, or kExitFailed when keepGoing recorded failures; throws
// Failure otherwise. With `messages` null, the progress bar and the
// warnings go to standard error as the command shows them; otherwise no bar
// is drawn and each warning is appended to `messages`.
int ExtractDocument(const ExtractOptions& options, std::vector<std::string>* messages = nullptr);

// The composite as `extract` writes composite.png, into `pixels` (BGRA, the
// whole canvas): the merged image with its colour straight, or, with
// `flatten` and a placeholder merged image, the layers rendered by the
// library (zqpsd_render), as its writer flattens them; `warning` then says
// what that leaves out, if anything. Returns the canvas rectangle; throws
// Failure.
RECT CompositeImage(const Document& doc, bool flatten, std::vector<std::uint8_t>& pixels,
                    std::string& warning);

}  // namespace zqtool
