// zqpsd create: a layered document from PNG files, or from the manifest of
// an extract.
#include "commands.h"
#include "create_layers.h"
#include "document.h"
#include "failure.h"
#include "file_io.h"
#include "layer_argument.h"
#include "output_file.h"
#include "progress.h"
#include "zqpsd_document.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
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
    "  :name=TEXT  the layer name (default: the file name without .png), in\n"
    "              full Unicode; the name goes on up to the next ':' that\n"
    "              starts an option\n"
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
    "                         names, groups, visibility, opacity, blend modes,\n"
    "                         mask states and group ids, the document's size\n"
    "                         and its composite.png; LAYER.png arguments go on\n"
    "                         top\n"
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
    std::vector<LayerArgument> layers;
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
            LayerArgument argument;
            if (const auto problem = ParseLayerArgument(arg.text, argument, FileExists)) {
                args.Fail("layer '" + arg.text + "': " + *problem);
            }
            options.layers.push_back(std::move(argument));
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

// For each group's end marker (which comes first in file order) the index
// of the group's own record; fails when the records do not nest.
std::vector<std::size_t> MatchGroups(const std::vector<Layer>& layers)
{
    std::vector<std::size_t> recordOf(layers.size(), 0);
    std::vector<std::size_t> open;
    for (std::size_t i = 0; i < layers.size(); ++i) {
        if (layers[i].info.kind == ZQPSD_LAYER_GROUP_END) open.push_back(i);
        if (layers[i].info.kind != ZQPSD_LAYER_GROUP_START) continue;
        if (open.empty()) {
            throw Failure{kExitFailed, "layer " + std::to_string(i) +
                                           ": a group record without a group-end marker below"};
        }
        recordOf[open.back()] = i;
        open.pop_back();
    }
    if (!open.empty()) {
        throw Failure{kExitFailed, "layer " + std::to_string(open.back()) +
                                       ": a group-end marker without a group record above"};
    }
    return recordOf;
}

zqpsd_layer_desc Describe(const LayerInfo& info)
{
    zqpsd_layer_desc desc{};
    desc.name = info.name.c_str();
    desc.bounds = info.bounds;
    std::memcpy(desc.blend_mode, info.blendMode.data(),
                std::min<std::size_t>(info.blendMode.size(), 4));
    desc.opacity = info.opacity;
    desc.visible = info.visible ? 1 : 0;
    desc.group_id = info.groupId;
    desc.mask_disabled = info.hasMask && !info.maskEnabled ? 1 : 0;
    return desc;
}

// Writes through the library's document writer: Unicode names, groups as
// section dividers, and the merged image flattened by the library when the
// plan has none.
void Write(const OutputFile& output, CanvasSize size, const std::optional<Bitmap>& composite,
           const std::vector<Layer>& layers, bool userMask)
{
    const std::vector<std::size_t> recordOf = MatchGroups(layers);
    ProgressBar bar("writing");
    zqpsd_writer* writer = nullptr;
    errno = 0;
    std::int32_t status = zqpsd_writer_create(output.WritePath().c_str(), size.width, size.height,
                                              userMask ? ZQPSD_WRITE_ALPHA_AS_MASK : 0u, &writer);
    if (status != ZQPSD_OK) FailWrite(output, status, errno);
    for (std::size_t i = 0; i < layers.size() && status == ZQPSD_OK; ++i) {
        const Layer& layer = layers[i];
        switch (layer.info.kind) {
            case ZQPSD_LAYER_GROUP_END: {
                const zqpsd_layer_desc group = Describe(layers[recordOf[i]].info);
                status = zqpsd_writer_begin_group(writer, &group);
                break;
            }
            case ZQPSD_LAYER_GROUP_START: status = zqpsd_writer_end_group(writer); break;
            default: {
                const zqpsd_layer_desc desc = Describe(layer.info);
                const Bitmap& image = layer.image;
                status = zqpsd_writer_add_layer(
                    writer, &desc, image.bgra.empty() ? nullptr : image.bgra.data(),
                    4 * static_cast<std::size_t>(image.width), image.bgra.size());
                break;
            }
        }
        bar.Update(static_cast<int>((i + 1) * 50 / layers.size()));
    }
    if (status == ZQPSD_OK && composite) {
        status = zqpsd_writer_set_composite(writer, composite->bgra.data(),
                                            4 * static_cast<std::size_t>(composite->width),
                                            composite->bgra.size(), 0);
    }
    if (status != ZQPSD_OK) {
        zqpsd_writer_discard(writer);
        FailWrite(output, status, 0);
    }
    errno = 0;
    status = zqpsd_writer_close(writer);
    const int error = errno;
    bar.Finish();
    if (status != ZQPSD_OK) FailWrite(output, status, error);
}

}  // namespace

int RunCreate(ArgList& args)
{
    const CreateOptions options = ParseOptions(args);
    OutputFile output(options.output, args.Command());

    DocumentPlan plan;
    if (options.manifest) AddManifest(plan, *options.manifest);
    for (const LayerArgument& argument : options.layers) AddLayer(plan, argument);
    if (options.composite) plan.compositeFile = *options.composite;
    if (options.size) plan.size = *options.size;
    const std::optional<Bitmap> composite = ReadComposite(plan);
    const CanvasSize size =
        composite ? CanvasSize{composite->width, composite->height} : DocumentSize(plan);

    Write(output, size, composite, plan.layers, options.userMask);
    output.Commit();
    return 0;
}

}  // namespace zqtool
