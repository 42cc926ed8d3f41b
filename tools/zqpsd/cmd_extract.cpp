// zqpsd extract: layers and the composite as PNG files, with a manifest of
// where each one lies in the document.
#include "commands.h"
#include "document.h"
#include "failure.h"
#include "layer_json.h"
#include "png_io.h"
#include "progress.h"
#include "text.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace zqtool {

const char* const kExtractHelp =
    "usage: zqpsd extract FILE.psd OUTDIR [--layer N]... [--canvas] [--trim]\n"
    "                     [--composite-only]\n"
    "\n"
    "Writes every layer (or the chosen ones) and the composite as RGBA PNG files\n"
    "into OUTDIR, named by layer index and a file-safe form of the layer name\n"
    "(layer-003-Name.png, composite.png), and OUTDIR/manifest.json with each\n"
    "image's rectangle in the document, so that the PNGs can be placed again.\n"
    "The pixels are the layer's own: opacity, blend mode and visibility are\n"
    "not applied (they are in the manifest).\n"
    "\n"
    "  --layer N          extract layer N (0-based; repeatable) instead of all\n"
    "  --canvas           cut each layer to the document's canvas\n"
    "  --trim             trim each layer to its content (alpha 2 or more)\n"
    "  --composite-only   extract only the composite\n"
    "\n"
    "A layer left empty (nothing of it inside the canvas, or an empty\n"
    "rectangle) gets no PNG; its manifest entry has \"file\": null.\n";

namespace {

struct ExtractOptions {
    std::string source;
    std::string outDir;
    std::vector<std::int32_t> layers;
    bool allLayers = true;
    bool canvas = false;
    bool trim = false;
};

ExtractOptions ParseOptions(ArgList& args)
{
    ExtractOptions options;
    bool compositeOnly = false;
    std::vector<std::string> positional;
    while (!args.Done()) {
        const std::string& arg = args.Take();
        if (arg == "--layer") {
            const std::string& value = args.TakeValue(arg);
            const auto index = ParseInteger(value, 0, INT32_MAX);
            if (!index) args.Fail("--layer needs a layer index, 0 or more: '" + value + "'");
            options.allLayers = false;
            bool seen = false;
            for (const std::int32_t i : options.layers) seen = seen || i == *index;
            if (!seen) options.layers.push_back(static_cast<std::int32_t>(*index));
        } else if (arg == "--canvas") {
            options.canvas = true;
        } else if (arg == "--trim") {
            options.trim = true;
        } else if (arg == "--composite-only") {
            compositeOnly = true;
        } else if (IsOption(arg)) {
            args.Fail("unknown option '" + arg + "'");
        } else {
            positional.push_back(arg);
        }
    }
    if (positional.size() < 2) args.Fail("needs a PSD file and an output directory");
    if (positional.size() > 2) args.Fail("unexpected argument '" + positional[2] + "'");
    if (compositeOnly && !options.allLayers)
        args.Fail("--composite-only and --layer exclude each other");
    if (compositeOnly) options.allLayers = false;
    options.source = positional[0];
    options.outDir = positional[1];
    return options;
}

std::string LayerFileName(const PsdLayerInfo& info, std::int32_t layerCount)
{
    const int digits =
        layerCount > 1000 ? static_cast<int>(std::to_string(layerCount - 1).size()) : 3;
    char number[16];
    std::snprintf(number, sizeof number, "%0*d", digits, info.index);
    const std::string safe = FileSafeName({info.name, strnlen(info.name, sizeof info.name)});
    return "layer-" + std::string(number) + (safe.empty() ? "" : "-" + safe) + ".png";
}

void WriteTextFile(const std::filesystem::path& path, const std::string& text)
{
    std::FILE* file = std::fopen(path.c_str(), "wb");
    bool ok = file != nullptr && std::fwrite(text.data(), 1, text.size(), file) == text.size();
    if (file != nullptr) ok = std::fclose(file) == 0 && ok;
    if (!ok) throw Failure{kExitFailed, path.string() + ": cannot write the file"};
}

}  // namespace

int RunExtract(ArgList& args)
{
    ExtractOptions options = ParseOptions(args);
    const Document doc(options.source);

    if (options.allLayers) {
        for (std::int32_t i = 0; i < doc.LayerCount(); ++i) options.layers.push_back(i);
    }
    for (const std::int32_t index : options.layers) {
        if (index >= doc.LayerCount())
            FailWithStatus(doc.Path(), ImageLabel(index), ZQPSD_ERR_BAD_INDEX);
    }

    const std::filesystem::path outDir(options.outDir);
    std::error_code error;
    std::filesystem::create_directories(outDir, error);
    if (error) {
        throw Failure{kExitFailed,
                      options.outDir + ": cannot create the directory: " + error.message()};
    }

    const RECT canvas{0, 0, doc.Width(), doc.Height()};
    std::vector<std::uint8_t> pixels;
    std::string layerEntries;
    ProgressBar progress("extracting");
    const std::size_t total = options.layers.size() + 1;

    for (std::size_t n = 0; n < options.layers.size(); ++n) {
        const PsdLayerInfo info = doc.Info(options.layers[n]);
        RECT rect = doc.Decode(info.index, pixels);
        if (!RectIsEmpty(rect)) {
            if (options.canvas) ZqPsd_UnderScan(pixels.data(), &rect, &canvas);
            if (options.trim) ZqPsd_Minimize(pixels.data(), &rect);
        }
        std::string file = "null";
        if (!RectIsEmpty(rect)) {
            const std::string name = LayerFileName(info, doc.LayerCount());
            WritePngInPlace((outDir / name).string(), pixels.data(),
                            static_cast<std::int32_t>(RectWidth(rect)),
                            static_cast<std::int32_t>(RectHeight(rect)));
            file = JsonQuoteUtf8(name);
        }
        layerEntries += std::string(n ? ",\n" : "\n") + "    {" + JsonLayerMembers(info, rect) +
                        ", \"layerBounds\": " + JsonRect(info.bounds) + ", \"file\": " + file + "}";
        progress.Update(static_cast<int>((n + 1) * 100 / total));
    }

    const RECT compositeRect = doc.Decode(-1, pixels);
    std::string compositeFile = "null";
    if (!RectIsEmpty(compositeRect)) {
        WritePngInPlace((outDir / "composite.png").string(), pixels.data(), doc.Width(),
                        doc.Height());
        compositeFile = "\"composite.png\"";
    }
    progress.Update(100);
    progress.Finish();

    const std::string manifest = "{\n  \"source\": " + JsonQuoteUtf8(doc.Path()) +
                                 ",\n  \"width\": " + std::to_string(doc.Width()) +
                                 ",\n  \"height\": " + std::to_string(doc.Height()) +
                                 ",\n  \"canvas\": " + (options.canvas ? "true" : "false") +
                                 ",\n  \"trim\": " + (options.trim ? "true" : "false") +
                                 ",\n  \"composite\": {\"file\": " + compositeFile +
                                 ", \"bounds\": " + JsonRect(compositeRect) +
                                 "},\n  \"layers\": [" + layerEntries +
                                 (layerEntries.empty() ? "" : "\n  ") + "]\n}\n";
    WriteTextFile(outDir / "manifest.json", manifest);
    return 0;
}

}  // namespace zqtool
