/*
 * Wraps one library handle for its whole lifetime and turns the library's status codes into
 * Failures that carry the file's label. The constructor opens the file and keeps the size, layer
 * count and format, which the other methods use without asking again. Decode, Decode16 and Render
 * size the caller's vector through Allocate and then let the library fill it, or convert into it.
 * A negative index stands for the merged image in the decoding methods and in ImageLabel.
 */
#include "document.h"

#include "failure.h"
#include "input_file.h"
#include "layer_kind.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>

namespace zqtool {

std::string ImageLabel(std::int32_t index)
{
    return index < 0 ? "composite" : "layer " + std::to_string(index);
}

// Keeps a reference to input, not a copy, so the InputFile must outlive the Document.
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
    // Tells the library how large the caller's struct is, so it has to be set before the call;
    // Info and Render do the same with theirs.
    format_.struct_size = sizeof format_;
    zqpsd_get_format(handle_, &format_);
}

Document::~Document()
{
    zqpsd_close(handle_);
}

const std::string& Document::Label() const
{
    return input_.Label();
}

// Gathers one LayerInfo from three library calls: the fixed fields, the name, and the details that
// the kind's name and the native sample count come from. It asks the library afresh at each call.
LayerInfo Document::Info(std::int32_t index) const
{
    zqpsd_layer_info layer;
    std::int32_t status = zqpsd_get_layer_info(handle_, index, &layer);
    if (status != ZQPSD_OK) FailWithStatus(Label(), ImageLabel(index), status);
    LayerInfo info;
    info.index = index;
    // One byte more than the name, for the terminator the library writes, which pop_back removes
    // again: a name of 3 bytes is read into 4 and ends as 3.
    info.name.assign(static_cast<std::size_t>(layer.name_size) + 1, '\0');
    status = zqpsd_get_layer_name(handle_, index, info.name.data(), info.name.size(), nullptr);
    if (status != ZQPSD_OK) FailWithStatus(Label(), ImageLabel(index), status);
    info.name.pop_back();
    info.kind = layer.kind;
    zqpsd_layer_details details{};
    details.struct_size = sizeof details;
    status = zqpsd_get_layer_details(handle_, index, &details);
    if (status != ZQPSD_OK) FailWithStatus(Label(), ImageLabel(index), status);
    info.kindName = LayerKindName(details);
    info.nativeSamples = details.native_samples;
    info.parent = layer.parent;
    info.depth = layer.depth;
    info.bounds = layer.bounds;
    info.visible = layer.visible != 0;
    // The key may fill all four bytes with no terminator, as "norm" does, so the length is bounded
    // instead of trusting a null to follow.
    info.blendMode = std::string(layer.blend_mode, strnlen(layer.blend_mode, 4));
    info.opacity = layer.opacity;
    info.hasMask = layer.has_mask != 0;
    info.maskEnabled = layer.mask_enabled != 0;
    info.groupId = layer.group_id;
    return info;
}

// Takes 64 bits so that a number from the user can be checked before it is narrowed. With 5
// layers, 0 to 4 pass and 5 fails with that range in the message.
void Document::CheckLayerIndex(std::int64_t index) const
{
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
    // Leaves pixels as the caller passed it, old contents included, so callers must test the
    // returned rectangle and not the vector.
    if (RectIsEmpty(bounds)) return bounds;
    // The library takes a 32-bit buffer length; a larger layer cannot be
    // decoded by any caller.
    const std::int64_t size = ZqPsd_ImageSize(&bounds);
    if (size < 0) {
        FailWithStatus(Label(), ImageLabel(index), ZQPSD_ERR_COMPRESSION_OR_SIZE,
                       "the image is larger than 4 GiB decoded, more than the library can hold");
    }
    Allocate(index, pixels, static_cast<std::uint64_t>(size));
    // Four bytes per BGRA pixel with no padding between rows: a width of 100 gives 400.
    const auto stride = static_cast<std::size_t>(4 * RectWidth(bounds));
    const std::int32_t status =
        index < 0 ? zqpsd_read_composite(handle_, pixels.data(), stride, pixels.size(), 0)
                  : zqpsd_read_layer(handle_, index, pixels.data(), stride, pixels.size(), 0);
    if (status != ZQPSD_OK) FailWithStatus(Label(), ImageLabel(index), status);
    return bounds;
}

void Document::Allocate(std::int32_t index, std::vector<std::uint8_t>& buffer,
                        std::uint64_t bytes) const
{
    try {
        // Where size_t has 32 bits, the cast below would silently cut a larger count; it is
        // reported as a lack of memory instead.
        if (bytes > SIZE_MAX) throw std::bad_alloc();
        buffer.resize(static_cast<std::size_t>(bytes));
    } catch (const std::bad_alloc&) {
        FailWithStatus(Label(), ImageLabel(index), ZQPSD_ERR_NO_MEMORY);
    }
}

std::int32_t Document::Render(std::vector<std::uint8_t>& pixels) const
{
    const RECT canvas{0, 0, width_, height_};
    const std::int64_t size = ZqPsd_ImageSize(&canvas);
    // A negative size becomes 0 here rather than wrapping to a huge unsigned count.
    Allocate(-1, pixels, static_cast<std::uint64_t>(std::max<std::int64_t>(size, 0)));
    zqpsd_render_options options{};
    options.struct_size = sizeof options;
    options.layer = -1;
    const std::int32_t status = zqpsd_render(handle_, &options, pixels.data(),
                                             4 * static_cast<std::size_t>(width_), pixels.size());
    if (status != ZQPSD_OK) FailWithStatus(Label(), "the flattened composite", status);
    // Filled in by zqpsd_render, so it means something only after the status check.
    return options.not_drawn;
}

// Reads the native samples into a buffer of its own, then widens each pixel to four 16-bit values.
// Each return of false comes before rect, linear or pixels is written, so the caller can fall back
// to Decode with the same variables.
bool Document::Decode16(std::int32_t index, std::vector<std::uint8_t>& pixels, RECT& rect,
                        bool* linear) const
{
    const bool grey = format_.mode == ZQPSD_MODE_GRAYSCALE || format_.mode == ZQPSD_MODE_DUOTONE;
    if ((format_.depth != 16 && format_.depth != 32) || (!grey && format_.mode != ZQPSD_MODE_RGB)) {
        return false;
    }
    // The merged image is read with colour channels alone; a layer replaces this with its own
    // count, which may include alpha.
    std::int32_t samples = format_.color_channels;
    if (index >= 0) {
        const LayerInfo info = Info(index);
        // The library applies a mask to 8-bit pixels alone.
        if (info.hasMask && info.maskEnabled) return false;
        rect = info.bounds;
        samples = info.nativeSamples;
    } else {
        // Nor does it take a merged image's colour back from white but there.
        if (format_.composite_has_alpha != 0) return false;
        rect = RECT{0, 0, width_, height_};
    }
    *linear = format_.depth == 32;
    // Still a success: rect and *linear are set, but pixels is untouched.
    if (RectIsEmpty(rect)) return true;
    const auto width = static_cast<std::uint64_t>(RectWidth(rect));
    const auto pixelCount = width * static_cast<std::uint64_t>(RectHeight(rect));
    const auto sampleBytes = static_cast<std::uint64_t>(format_.bytes_per_sample);
    std::vector<std::uint8_t> native;
    // For a 100 x 50 RGB layer with alpha at 16 bits, this is 5000 pixels x 4 samples x 2 bytes =
    // 40000 bytes, with a stride of 800.
    Allocate(index, native, pixelCount * static_cast<std::uint64_t>(samples) * sampleBytes);
    const auto stride =
        static_cast<std::size_t>(width * static_cast<std::uint64_t>(samples) * sampleBytes);
    const std::int32_t status =
        index < 0 ? zqpsd_read_composite_native(handle_, native.data(), stride, native.size())
                  : zqpsd_read_layer_native(handle_, index, native.data(), stride, native.size());
    if (status != ZQPSD_OK) FailWithStatus(Label(), ImageLabel(index), status);

    Allocate(index, pixels, pixelCount * 8);
    auto* out = reinterpret_cast<std::uint16_t*>(pixels.data());
    const auto colours = static_cast<std::size_t>(format_.color_channels);
    const bool alpha = static_cast<std::size_t>(samples) > colours;
    const auto at = [&](std::size_t sample) -> std::uint16_t {
        if (format_.depth == 16) {
            std::uint16_t v;
            std::memcpy(&v, native.data() + 2 * sample, 2);
            return v;
        }
        // A 32-bit document's linear light, clamped to [0, 1] (NaN to 0).
        float v;
        std::memcpy(&v, native.data() + 4 * sample, 4);
        // The comparison is false for NaN as well as for negative values, so both give 0. Clamping
        // before the cast keeps bright values from wrapping: 4.0 gives 65535, and 0.5 gives
        // 32767.5, rounded to 32768.
        return static_cast<std::uint16_t>(v > 0 ? std::lround(std::fmin(v, 1.0f) * 65535.0f) : 0);
    };
    const auto perPixel = static_cast<std::size_t>(samples);
    for (std::size_t p = 0; p < pixelCount; ++p, out += 4) {
        const std::size_t first = p * perPixel;
        // Grey repeats its one sample in all three colours. In pixel 2 of a grey layer with alpha,
        // first is 4, so the colours read sample 4 and alpha reads sample 5.
        for (std::size_t c = 0; c < 3; ++c) out[c] = at(first + (grey ? 0 : c));
        out[3] = alpha ? at(first + colours) : 65535;
    }
    return true;
}

}  // namespace zqtool
