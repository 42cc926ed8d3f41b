// The save driver: what the exported functions do to the writer, and the
// document written section by section in file order.
#include "writer/psd_save.h"

#include "format/psd_format.h"
#include "platform/system.h"
#include "writer/byte_writer.h"
#include "writer/layer_record.h"
#include "writer/packbits.h"

#include <algorithm>
#include <cstring>

namespace zq {

CZqPsdSave::CZqPsdSave(const char* fileName, const PsdSaveOptions* options,
                       platform::FileAccess access, platform::PathText text)
    : file_(fileName, access, text)
{
    if (options != nullptr) {
        options_ = *options;
        transparencyFromAlpha_ = (options_.flags & ZQPSD_SAVE_ALPHA_AS_TRANSPARENCY) != 0;
    }
}

void CZqPsdSave::SetImage(const void* pixels, std::int32_t width, std::int32_t height)
{
    composite_.pixels = static_cast<const std::uint8_t*>(pixels);
    composite_.info = PsdLayerInfo{};
    composite_.info.bounds = RECT{0, 0, width, height};
    compositeSet_ = true;
}

void CZqPsdSave::SetLayer(const void* pixels, const PsdLayerInfo* info)
{
    // A layer with pixels needs them; one without may come with none.
    if (info == nullptr || (pixels == nullptr && ZqPsd_RectWidth(&info->bounds) > 0 &&
                            ZqPsd_RectHeight(&info->bounds) > 0)) {
        Fail(ZQPSD_ERR_UNREPRESENTABLE);
    }
    PsdSaveLayer& layer = layers_.emplace_back();
    layer.pixels = static_cast<const std::uint8_t*>(pixels);
    std::memcpy(&layer.info, info, sizeof layer.info);
}

void CZqPsdSave::SetLayer(const void* pixels, const PsdLayerInfo* info,
                          std::vector<std::uint8_t> extraInfo)
{
    SetLayer(pixels, info);
    layers_.back().extraInfo = std::move(extraInfo);
}

void CZqPsdSave::WriteDocument()
{
    try {
        Prepare();
        // Nothing has been written up to here. While the document is
        // written, no reader of this library takes the unfinished file.
        if (!file_.LockForWriting()) Fail(ZQPSD_ERR_FILE);
        WriteSections();
        file_.Unlock();
    } catch (...) {
        // Whatever was written is no document: a failed save leaves an empty
        // file rather than one a reader could take for a document.
        file_.Discard();
        throw;
    }
}

void CZqPsdSave::Prepare()
{
    if (!compositeSet_) Fail(ZQPSD_ERR_NO_IMAGE);
    if (layers_.empty()) {
        if (composite_.pixels == nullptr) Fail(ZQPSD_ERR_NOTHING_TO_WRITE);
        // A document always has a layer: without one, the composite is it.
        PsdSaveLayer& layer = layers_.emplace_back();
        layer.pixels = composite_.pixels;
        layer.info.groupId = -1;
        layer.info.bounds = composite_.info.bounds;
        layer.info.visible = 1;
        std::memcpy(layer.info.blendMode, "norm", 4);
        layer.info.opacity = 255;
    }
    CheckShape();
    SizeBuffers();
    ScanTransparency();
    CheckLengths();
}

void CZqPsdSave::WriteSections()
{
    headerSize_ = WriteHeader();
    resourcesLength_ = WriteImageResources() - 4;
    WriteLayerMaskStart();
    std::uint64_t layerInfoLength = 2 + WriteLayerRecords();
    for (std::size_t i = 0; i < layers_.size(); ++i) {
        layerInfoLength += WriteLayerChannels(layers_[i]);
        PostProgress(i + 1);
        platform::YieldProcessor();
    }
    layerInfoLength += WriteLayerInfoPadding(layerInfoLength);
    layerInfoLength_ = static_cast<std::uint32_t>(layerInfoLength);
    layerMaskLength_ = layerInfoLength_ + 4 + WriteGlobalMaskInfo();
    WriteMergedImage();
    PatchLengths();
    output_.Flush();
}

void CZqPsdSave::SizeBuffers()
{
    // Sized once for the widest row and the tallest channel written, so that
    // writing allocates nothing per row or layer. An empty layer writes no
    // rows, whatever its other side claims.
    std::int64_t maxWidth = 0;
    std::int64_t maxHeight = 0;
    const auto grow = [&](const RECT& r) {
        const std::int64_t width = ZqPsd_RectWidth(&r);
        const std::int64_t height = ZqPsd_RectHeight(&r);
        if (width <= 0 || height <= 0) return;
        maxWidth = std::max(maxWidth, width);
        maxHeight = std::max(maxHeight, height);
    };
    grow(composite_.info.bounds);
    for (const PsdSaveLayer& layer : layers_) grow(layer.info.bounds);
    const auto widest = static_cast<std::size_t>(maxWidth);
    rowBuffer_.assign(widest + kPackBitsSlack, 0);
    packedRow_.assign(std::max(2 * widest, PackBitsBound(widest) + kPackBitsSlack), 0);
    rowByteCounts_.assign(8 * static_cast<std::size_t>(maxHeight), 0);
}

void CZqPsdSave::ScanTransparency()
{
    // Only where alpha goes to a user mask does it decide the channels.
    if (transparencyFromAlpha_) return;
    for (PsdSaveLayer& layer : layers_) {
        layer.hasTransparency = false;
        const std::uint64_t count = RectWidth(layer.info.bounds) * RectHeight(layer.info.bounds);
        // An empty layer may come with no pixel buffer at all (null).
        if (count == 0) continue;
        const std::uint8_t* alpha = layer.pixels + psd::kAlphaByte;
        for (std::uint64_t k = 0; k < count; ++k) {
            if (alpha[4 * k] != 255) {
                layer.hasTransparency = true;
                break;
            }
        }
    }
}

std::uint32_t CZqPsdSave::ChannelCount(const PsdSaveLayer& layer) const
{
    // Without alpha in the transparency channel, a layer that is not opaque
    // everywhere carries its alpha as a user mask, the fifth channel.
    return layer.hasTransparency && !transparencyFromAlpha_ ? kChannelsWithMask
                                                            : kChannelsWithoutMask;
}

void CZqPsdSave::PostProgress(std::size_t layersDone) const
{
    if (options_.hwnd == 0) return;
    const auto percent = static_cast<std::int32_t>(layersDone * 100 / layers_.size());
    platform::PostProgress(options_.hwnd, options_.message, options_.wParam, percent,
                           file_.Handle());
}

void CZqPsdSave::PatchU32(std::int64_t position, std::uint32_t value)
{
    std::uint8_t bytes[4];
    CZqByteWriter(bytes).U32(value);
    output_.Patch(position, bytes, sizeof bytes);
}

}  // namespace zq
