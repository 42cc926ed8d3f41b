// zqpsd create: a layered document from PNG files.
#include "commands.h"
#include "document.h"
#include "failure.h"
#include "flatten.h"
#include "png_io.h"
#include "progress.h"
#include "progress_pipe.h"
#include "text.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace zqtool {

const char* const kCreateHelp =
    "usage: zqpsd create OUT.psd [--composite IMAGE.png]\n"
    "                    [LAYER.png[@X,Y][:name=TEXT][:hidden][:opacity=N]]...\n"
    "                    [--user-mask]\n"
    "\n"
    "Writes a layered PSD document. Each LAYER.png becomes a layer, the first\n"
    "one at the bottom of the stack:\n"
    "  @X,Y        place its top left corner at document column X, row Y\n"
    "              (default 0,0; may be negative or beyond the canvas)\n"
    "  :name=TEXT  the layer name (default: the file name without .png);\n"
    "              characters beyond Latin-1 become '?', at most 67 are kept\n"
    "  :hidden     the layer is not visible\n"
    "  :opacity=N  the layer opacity, 0 to 255 (default 255)\n"
    "\n"
    "  --composite IMAGE.png  the document's composite image; its size is the\n"
    "                         document's size. Without it the composite is the\n"
    "                         visible layers flattened in order with normal\n"
    "                         alpha blending and their opacity, on a canvas\n"
    "                         from (0,0) to the farthest right and bottom edge\n"
    "                         of any layer.\n"
    "  --user-mask            write each layer's alpha as its user mask (the\n"
    "                         transparency channel is then opaque)\n";

namespace {

struct CreateOptions {
    std::string output;
    std::optional<std::string> composite;
    std::vector<LayerSpec> layers;
    bool userMask = false;
};

CreateOptions ParseOptions(ArgList& args)
{
    CreateOptions options;
    bool haveOutput = false;
    while (!args.Done()) {
        const std::string& arg = args.Take();
        if (arg == "--composite") {
            options.composite = args.TakeValue(arg);
        } else if (arg == "--user-mask") {
            options.userMask = true;
        } else if (IsOption(arg)) {
            args.Fail("unknown option '" + arg + "'");
        } else if (!haveOutput) {
            options.output = arg;
            haveOutput = true;
        } else {
            LayerSpec layerArg;
            if (const auto problem = ParseLayerSpec(arg, layerArg)) {
                args.Fail("layer '" + arg + "': " + *problem);
            }
            options.layers.push_back(std::move(layerArg));
        }
    }
    if (!haveOutput) args.Fail("no output file given");
    if (options.layers.empty() && !options.composite) {
        args.Fail("nothing to write: give layer PNG files or --composite");
    }
    return options;
}

struct Layer {
    Bitmap image;
    PsdLayerInfo info;
};

Layer LoadLayer(const LayerSpec& layerArg, std::int32_t index)
{
    Layer layer{ReadPng(layerArg.path), {}};
    PsdLayerInfo& info = layer.info;
    std::memset(&info, 0, sizeof info);
    info.index = index;
    const std::int64_t right = std::int64_t{layerArg.x} + layer.image.width;
    const std::int64_t bottom = std::int64_t{layerArg.y} + layer.image.height;
    if (right > std::numeric_limits<std::int32_t>::max() ||
        bottom > std::numeric_limits<std::int32_t>::max()) {
        throw Failure{kExitFailed,
                      layerArg.path + ": the layer reaches beyond the largest coordinate"};
    }
    info.bounds = RECT{layerArg.x, layerArg.y, static_cast<std::int32_t>(right),
                       static_cast<std::int32_t>(bottom)};
    const std::string name = Utf8ToLatin1(
        layerArg.name ? *layerArg.name : std::filesystem::path(layerArg.path).stem().string());
    std::memcpy(info.name, name.data(), std::min(name.size(), sizeof info.name - 1));
    info.visible = layerArg.hidden ? 0 : 1;
    std::memcpy(info.blendMode, "norm", 4);
    info.opacity = layerArg.opacity;
    info.maskEnabled = 1;
    return layer;
}

Bitmap FlattenLayers(const std::vector<Layer>& layers)
{
    std::int64_t width = 1, height = 1;
    for (const Layer& layer : layers) {
        width = std::max<std::int64_t>(width, layer.info.bounds.right);
        height = std::max<std::int64_t>(height, layer.info.bounds.bottom);
    }
    if (width > kMaxPngSide || height > kMaxPngSide) {
        throw Failure{kExitFailed, "the layers span " + std::to_string(width) + " x " +
                                       std::to_string(height) +
                                       " pixels, more than a PSD document can hold"};
    }
    Bitmap canvas =
        BlankCanvas(static_cast<std::int32_t>(width), static_cast<std::int32_t>(height));
    for (const Layer& layer : layers) {
        if (layer.info.visible) {
            BlendNormal(canvas, layer.image.bgra.data(), layer.info.bounds, layer.info.opacity);
        }
    }
    return canvas;
}

void Check(const std::string& file, std::int32_t status)
{
    if (status != ZQPSD_OK) FailWithStatus(file, "", status);
}

}  // namespace

int RunCreate(ArgList& args)
{
    const CreateOptions options = ParseOptions(args);

    std::vector<Layer> layers;
    layers.reserve(options.layers.size());
    for (const LayerSpec& layerArg : options.layers) {
        layers.push_back(LoadLayer(layerArg, static_cast<std::int32_t>(layers.size())));
    }
    const Bitmap composite =
        options.composite ? ReadPng(*options.composite) : FlattenLayers(layers);

    ProgressBar bar("writing");
    ProgressPipe pipe(bar);
    PsdSaveOptions saveOptions{};
    saveOptions.hwnd = pipe.WriteEnd();
    saveOptions.message = ProgressPipe::kMessage;
    saveOptions.flags = options.userMask ? 0 : ZQPSD_SAVE_ALPHA_AS_TRANSPARENCY;

    Check(options.output, ZqPsdSave_Open(options.output.c_str(), 0, &saveOptions));
    // Once open, the writer must be closed whatever happens, or its slot
    // would keep the half-made document.
    std::int32_t status =
        ZqPsdSave_SetImage(composite.bgra.data(), composite.width, composite.height);
    for (const Layer& layer : layers) {
        if (status != ZQPSD_OK) break;
        status = ZqPsdSave_SetLayer(layer.image.bgra.data(), &layer.info);
    }
    const std::int32_t closeStatus = ZqPsdSave_Close();
    pipe.Finish();
    bar.Finish();
    Check(options.output, status != ZQPSD_OK ? status : closeStatus);
    return 0;
}

}  // namespace zqtool
