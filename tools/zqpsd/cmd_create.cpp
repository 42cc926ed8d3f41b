// zqpsd create: a layered document from PNG files, or from the manifest of
// an extract.
#include "commands.h"
#include "create_layers.h"
#include "document.h"
#include "failure.h"
#include "file_io.h"
#include "layer_spec.h"
#include "output_file.h"
#include "progress.h"
#include "progress_pipe.h"

#include <cerrno>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace zqtool {

const char* const kCreateHelp =
    "usage: zqpsd create OUT.psd [--manifest MANIFEST.json] [--composite IMAGE.png]\n"
    "                    [--size WxH] [--user-mask]\n"
    "                    [LAYER.png[@X,Y][:name=TEXT][:hidden][:opacity=N]\n"
    "                              [:blend=KEY]]...\n"
    "\n"
    "Writes a layered PSD document. OUT.psd may be '-' for standard output.\n"
    "Each LAYER.png becomes a layer, the first one at the bottom of the stack:\n"
    "  @X,Y        place its top left corner at document column X, row Y\n"
    "              (default 0,0; may be negative or beyond the canvas)\n"
    "  :name=TEXT  the layer name (default: the file name without .png);\n"
    "              characters beyond Latin-1 become '?', at most 67 are kept;\n"
    "              the name goes on up to the next ':' that starts an option\n"
    "  :hidden     the layer is not visible\n"
    "  :opacity=N  the layer opacity, 0 to 255, or N% (default 255)\n"
    "  :blend=KEY  the blend mode key (default norm), one of\n"
    "              norm diss dark mul idiv lbrn dkCl lite scrn div lddg lgCl\n"
    "              over sLit hLit vLit lLit pLit hMix diff smud fsub fdiv hue\n"
    "              sat colr lum pass (the keys 'mul ', 'div ', 'hue ', 'sat ' and\n"
    "              'lum ' end in a space, which may be left out)\n"
    "An argument that names an existing file is that file, even when it\n"
    "contains '@' or ':'; otherwise a suffix that does not parse is an error.\n"
    "\n"
    "  --manifest M.json      rebuild the layers that 'zqpsd extract' wrote,\n"
    "                         from its manifest: their PNG files, positions,\n"
    "                         names, visibility, opacity, blend modes, mask\n"
    "                         states and group ids, the document's size and its\n"
    "                         composite.png; LAYER.png arguments go on top\n"
    "  --composite IMAGE.png  the document's composite image; its size is the\n"
    "                         document's size\n"
    "  --size WxH             the document's size (1 to 30000 each); without it\n"
    "                         and a composite, the canvas reaches from (0,0) to\n"
    "                         the farthest right and bottom edge of any layer\n"
    "  --user-mask            write each layer's alpha as its user mask (the\n"
    "                         transparency channel is then opaque)\n"
    "\n"
    "Without a composite, the visible layers are flattened in order with\n"
    "normal alpha blending and their opacity (blend modes are not applied).\n"
    "The composite is stored as PSD readers expect: where it is partly\n"
    "transparent, its colour is blended over white (colour x a + 255 x (1 - a),\n"
    "a = alpha / 255), which they take back out when they show it.\n"
    "\n"
    "OUT.psd is replaced only when the document is complete: it is written\n"
    "under a temporary name in the same folder and renamed at the end; on any\n"
    "failure the old file is left as it was.\n";

// The help gives the limits in words.
static_assert(ZQPSD_MAX_NAME_LENGTH == 67 && ZQPSD_WRITER_MAX_SIDE == 30000);

namespace {

struct CreateOptions {
    std::string output;
    std::optional<std::string> manifest;
    std::optional<std::string> composite;
    std::optional<CanvasSize> size;
    std::vector<LayerSpec> layers;
    bool userMask = false;
};

bool FileExists(const std::string& path)
{
    std::error_code error;
    return std::filesystem::exists(path, error);
}

CanvasSize ParseSize(ArgList& args, const Arg& option)
{
    const std::string value = args.TakeValue(option);
    const std::size_t x = value.find('x');
    const auto side = [&](const std::string& text) { return ParseInteger(text, 1, kMaxPngSide); };
    const auto width = x == std::string::npos ? std::nullopt : side(value.substr(0, x));
    const auto height = x == std::string::npos ? std::nullopt : side(value.substr(x + 1));
    if (!width || !height) {
        args.Fail("--size takes WIDTHxHEIGHT, each from 1 to " + std::to_string(kMaxPngSide) +
                  ": '" + value + "'");
    }
    return {static_cast<std::int32_t>(*width), static_cast<std::int32_t>(*height)};
}

CreateOptions ParseOptions(ArgList& args)
{
    CreateOptions options;
    bool haveOutput = false;
    while (!args.Done()) {
        const Arg arg = args.Take();
        if (!arg.option && !haveOutput) {
            options.output = arg.text;
            haveOutput = true;
        } else if (!arg.option) {
            LayerSpec spec;
            if (const auto problem = ParseLayerSpec(arg.text, spec, FileExists)) {
                args.Fail("layer '" + arg.text + "': " + *problem);
            }
            options.layers.push_back(std::move(spec));
        } else if (arg.text == "--composite") {
            options.composite = args.TakeValue(arg);
        } else if (arg.text == "--manifest") {
            options.manifest = args.TakeValue(arg);
        } else if (arg.text == "--size") {
            options.size = ParseSize(args, arg);
        } else if (arg.text == "--user-mask") {
            options.userMask = true;
        } else {
            args.Fail("unknown option '" + arg.text + "'");
        }
    }
    if (!haveOutput) args.Fail("no output file given");
    if (options.layers.empty() && !options.composite && !options.manifest) {
        args.Fail("nothing to write: give layer PNG files, --manifest or --composite");
    }
    return options;
}

// The library's write failures carry no reason; the failed write's errno,
// still set when the library returns, gives it.
[[noreturn]] void FailWrite(const OutputFile& output, std::int32_t status, int error)
{
    const bool system = status == ZQPSD_ERR_WRITE || status == ZQPSD_ERR_FILE;
    FailWithStatus(output.Label(), "", status, system && error != 0 ? ErrorText(error) : "");
}

void Write(const OutputFile& output, const Bitmap& composite, const std::vector<Layer>& layers,
           bool userMask)
{
    ProgressBar bar("writing");
    ProgressPipe pipe(bar);
    PsdSaveOptions saveOptions{};
    saveOptions.hwnd = pipe.WriteEnd();
    saveOptions.message = ProgressPipe::kMessage;
    saveOptions.flags = userMask ? 0 : ZQPSD_SAVE_ALPHA_AS_TRANSPARENCY;

    errno = 0;
    std::int32_t status = ZqPsdSave_Open(output.WritePath().c_str(), 0, &saveOptions);
    if (status != ZQPSD_OK) FailWrite(output, status, errno);
    // Once open, the writer must be closed whatever happens, or its slot
    // would keep the half-made document.
    status = ZqPsdSave_SetImage(composite.bgra.data(), composite.width, composite.height);
    for (const Layer& layer : layers) {
        if (status != ZQPSD_OK) break;
        const std::uint8_t* pixels = layer.image.bgra.empty() ? nullptr : layer.image.bgra.data();
        status = ZqPsdSave_SetLayer(pixels, &layer.info);
    }
    errno = 0;
    const std::int32_t closeStatus = ZqPsdSave_Close();
    const int error = errno;
    pipe.Finish();
    bar.Finish();
    if (status != ZQPSD_OK || closeStatus != ZQPSD_OK) {
        FailWrite(output, status != ZQPSD_OK ? status : closeStatus, error);
    }
}

}  // namespace

int RunCreate(ArgList& args)
{
    const CreateOptions options = ParseOptions(args);
    OutputFile output(options.output, args.Command());

    DocumentPlan plan;
    if (options.manifest) AddManifest(plan, *options.manifest);
    for (const LayerSpec& spec : options.layers) AddLayer(plan, spec);
    if (options.composite) plan.compositeFile = *options.composite;
    if (options.size) plan.size = *options.size;
    const Bitmap composite = BuildComposite(plan);

    Write(output, composite, plan.layers, options.userMask);
    output.Commit();
    return 0;
}

}  // namespace zqtool
