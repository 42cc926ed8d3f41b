#include "document.h"

#include "failure.h"

#include <cstring>
#include <limits>
#include <new>

namespace zqtool {

std::string ImageLabel(std::int32_t index)
{
    return index < 0 ? "composite" : "layer " + std::to_string(index);
}

Document::Document(std::string path) : path_(std::move(path))
{
    const std::int32_t status = ZqPsdLoad_Open(path_.c_str(), kMaxDocumentSide, nullptr);
    if (status != ZQPSD_OK) FailWithStatus(path_, "", status);
    layerCount_ = ZqPsdLoad_GetLayerCount();
    const PsdLayerInfo composite = Info(-1);
    width_ = composite.bounds.right;
    height_ = composite.bounds.bottom;
}

Document::~Document()
{
    ZqPsdLoad_Close();
}

PsdLayerInfo Document::Info(std::int32_t index) const
{
    PsdLayerInfo info;
    std::memset(&info, 0, sizeof info);
    info.index = index;
    const std::int32_t status = ZqPsdLoad_GetImageInfo(&info);
    if (status != ZQPSD_OK) FailWithStatus(path_, ImageLabel(index), status);
    return info;
}

RECT Document::Decode(std::int32_t index, std::vector<std::uint8_t>& pixels) const
{
    const PsdLayerInfo info = Info(index);
    if (RectIsEmpty(info.bounds)) return info.bounds;
    const auto size = static_cast<std::uint64_t>(RectWidth(info.bounds)) *
                      static_cast<std::uint64_t>(RectHeight(info.bounds)) * 4;
    // The library takes a 32-bit buffer length; a larger layer cannot be
    // decoded by any caller.
    if (size > std::numeric_limits<std::uint32_t>::max()) {
        FailWithStatus(path_, ImageLabel(index), ZQPSD_ERR_COMPRESSION_OR_SIZE);
    }
    try {
        pixels.resize(static_cast<std::size_t>(size));
    } catch (const std::bad_alloc&) {
        FailWithStatus(path_, ImageLabel(index), ZQPSD_ERR_NO_MEMORY);
    }
    RECT rect{};
    const std::int32_t status =
        ZqPsdLoad_GetImage(index, pixels.data(), static_cast<std::uint32_t>(size), &rect);
    if (status != ZQPSD_OK) FailWithStatus(path_, ImageLabel(index), status);
    return rect;
}

}  // namespace zqtool
