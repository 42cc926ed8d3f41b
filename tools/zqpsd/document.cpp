#include "document.h"

#include "failure.h"
#include "input_file.h"
#include "psd_probe.h"

#include <cstring>
#include <new>

namespace zqtool {

std::string ImageLabel(std::int32_t index)
{
    return index < 0 ? "composite" : "layer " + std::to_string(index);
}

Document::Document(const InputFile& input) : input_(input)
{
    const std::int32_t status =
        ZqPsdLoad_Open(input_.Path().c_str(), ZQPSD_READER_MAX_SIDE, nullptr);
    if (status != ZQPSD_OK) {
        FailWithStatus(Label(), "", status, ExplainRefusal(input_.Path(), status));
    }
    layerCount_ = ZqPsdLoad_GetLayerCount();
    const PsdLayerInfo composite = Info(-1);
    width_ = composite.bounds.right;
    height_ = composite.bounds.bottom;
}

Document::~Document()
{
    ZqPsdLoad_Close();
}

const std::string& Document::Label() const
{
    return input_.Label();
}

PsdLayerInfo Document::Info(std::int32_t index) const
{
    PsdLayerInfo info;
    std::memset(&info, 0, sizeof info);
    info.index = index;
    const std::int32_t status = ZqPsdLoad_GetImageInfo(&info);
    if (status != ZQPSD_OK) FailWithStatus(Label(), ImageLabel(index), status);
    return info;
}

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
    const PsdLayerInfo info = Info(index);
    if (RectIsEmpty(info.bounds)) return info.bounds;
    if (index < 0) {
        // The library decodes every composite code but raw as RLE; ZIP data
        // would come out as noise or a run-length error.
        const auto code = CompositeCompression(input_.Path());
        if (code && *code > 1) {
            FailWithStatus(
                Label(), ImageLabel(index), ZQPSD_ERR_COMPRESSION_OR_SIZE,
                CompressionName(*code) + " compression; only raw and RLE image data is read");
        }
    }
    // The library takes a 32-bit buffer length; a larger layer cannot be
    // decoded by any caller.
    const std::int64_t size = ZqPsd_ImageSize(&info.bounds);
    if (size < 0) {
        FailWithStatus(Label(), ImageLabel(index), ZQPSD_ERR_COMPRESSION_OR_SIZE,
                       "the image is larger than 4 GiB decoded, more than the library can hold");
    }
    try {
        pixels.resize(static_cast<std::size_t>(size));
    } catch (const std::bad_alloc&) {
        FailWithStatus(Label(), ImageLabel(index), ZQPSD_ERR_NO_MEMORY);
    }
    RECT rect{};
    const std::int32_t status =
        ZqPsdLoad_GetImage(index, pixels.data(), static_cast<std::uint32_t>(size), &rect);
    if (status != ZQPSD_OK) FailWithStatus(Label(), ImageLabel(index), status);
    return rect;
}

}  // namespace zqtool
