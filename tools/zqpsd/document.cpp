/*
 * Reads an open document through the library's C interface and hands out layer descriptions and
 * decoded pixels. The constructor opens the handle and copies the layer count and canvas size,
 * which CheckLayerIndex and Decode then use without asking the library again; the destructor
 * closes the handle. When the library refuses to open, describe or decode something,
 * FailWithStatus throws with the file's label and the image concerned. ImageLabel and Decode take
 * a negative index to mean the composite, while Info takes layers only.
 */
#include "document.h"

#include "failure.h"
#include "input_file.h"

#include <cstring>
#include <new>

namespace zqtool {

std::string ImageLabel(std::int32_t index)
{
    return index < 0 ? "composite" : "layer " + std::to_string(index);
}

// A kind that is neither group marker is called "pixel", including a value this switch does not
// know.
const char* KindName(std::int32_t kind)
{
    switch (kind) {
        case ZQPSD_LAYER_GROUP_START: return "group";
        case ZQPSD_LAYER_GROUP_END: return "group-end";
        default: return "pixel";
    }
}

// Compares against KindName's own output, so the spellings live in one place. A new kind has to be
// added to this list as well, or its name yields -1 like an unknown one.
std::int32_t KindOfName(const std::string& name)
{
    for (const std::int32_t kind :
         {ZQPSD_LAYER_PIXEL, ZQPSD_LAYER_GROUP_START, ZQPSD_LAYER_GROUP_END}) {
        if (name == KindName(kind)) return kind;
    }
    return -1;
}

// Keeps a reference to `input`, which must outlive the document because Label() reads it.
Document::Document(const InputFile& input) : input_(input)
{
    const std::int32_t status = zqpsd_open_file(input_.Path().c_str(), &handle_);
    if (status != ZQPSD_OK) {
        FailWithStatus(Label(), "", status);
    }
    zqpsd_document_info info;
    zqpsd_get_document_info(handle_, &info);
    layerCount_ = info.layer_count;
    width_ = info.width;
    height_ = info.height;
    realComposite_ = info.has_real_composite != 0;
}

Document::~Document()
{
    zqpsd_close(handle_);
}

const std::string& Document::Label() const
{
    return input_.Label();
}

LayerInfo Document::Info(std::int32_t index) const
{
    zqpsd_layer_info layer;
    std::int32_t status = zqpsd_get_layer_info(handle_, index, &layer);
    if (status != ZQPSD_OK) FailWithStatus(Label(), ImageLabel(index), status);
    LayerInfo info;
    info.index = index;
    // One byte more than name_size for the terminator, dropped again by pop_back below: a
    // name_size of 5 gives a 6-byte buffer and a 5-byte name.
    info.name.assign(static_cast<std::size_t>(layer.name_size) + 1, '\0');
    status = zqpsd_get_layer_name(handle_, index, info.name.data(), info.name.size(), nullptr);
    if (status != ZQPSD_OK) FailWithStatus(Label(), ImageLabel(index), status);
    info.name.pop_back();
    info.kind = layer.kind;
    info.parent = layer.parent;
    info.depth = layer.depth;
    info.bounds = layer.bounds;
    info.visible = layer.visible != 0;
    // The key may fill all four bytes with no terminator, so the length is capped at 4.
    info.blendMode = std::string(layer.blend_mode, strnlen(layer.blend_mode, 4));
    info.opacity = layer.opacity;
    info.hasMask = layer.has_mask != 0;
    info.maskEnabled = layer.mask_enabled != 0;
    info.groupId = layer.group_id;
    return info;
}

void Document::CheckLayerIndex(std::int64_t index) const
{
    // The index is 64-bit so that a number too big for a layer index is compared as given, not
    // truncated into range.
    if (index >= 0 && index < layerCount_) return;
    const std::string range = layerCount_ == 0 ? "the document has no layers"
                              : layerCount_ == 1
                                  ? "the document has 1 layer, numbered 0"
                                  : "the document has " + std::to_string(layerCount_) +
                                        " layers, numbered 0 to " + std::to_string(layerCount_ - 1);
    FailWithStatus(Label(), "layer " + std::to_string(index), ZQPSD_ERR_BAD_INDEX, range);
}

RECT Document::Decode(std::int32_t index, std::vector<std::uint8_t>& pixels) const
{
    const RECT bounds = index < 0 ? RECT{0, 0, width_, height_} : Info(index).bounds;
    // Returns before `pixels` is touched, so the vector keeps its earlier contents; callers must
    // look at the rectangle first.
    if (RectIsEmpty(bounds)) return bounds;
    // The library takes a 32-bit buffer length; a larger layer cannot be
    // decoded by any caller.
    const std::int64_t size = ZqPsd_ImageSize(&bounds);
    if (size < 0) {
        FailWithStatus(Label(), ImageLabel(index), ZQPSD_ERR_COMPRESSION_OR_SIZE,
                       "the image is larger than 4 GiB decoded, more than the library can hold");
    }
    try {
        pixels.resize(static_cast<std::size_t>(size));
    } catch (const std::bad_alloc&) {
        FailWithStatus(Label(), ImageLabel(index), ZQPSD_ERR_NO_MEMORY);
    }
    // Four bytes a pixel and no padding between rows: a layer 100 wide has a stride of 400.
    const auto stride = static_cast<std::size_t>(4 * RectWidth(bounds));
    const std::int32_t status =
        index < 0 ? zqpsd_read_composite(handle_, pixels.data(), stride, pixels.size(), 0)
                  : zqpsd_read_layer(handle_, index, pixels.data(), stride, pixels.size(), 0);
    if (status != ZQPSD_OK) FailWithStatus(Label(), ImageLabel(index), status);
    return bounds;
}

}  // namespace zqtool
