// `zqpsd create`: a layered document from PNG files, or from the manifest of
// an extract, written through the library's document writer.
#include "create.h"

#include "document.h"
#include "failure.h"
#include "file_io.h"
#include "output_file.h"
#include "progress.h"
#include "zqpsd_document.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

namespace zqtool {

namespace {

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

void CreateDocument(const CreateOptions& options, const std::string& command)
{
    OutputFile output(options.output, command);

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
}

}  // namespace zqtool
