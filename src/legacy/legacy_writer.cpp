#include "legacy/legacy_writer.h"

#include "blocks/image_resources.h"
#include "legacy/legacy_reader.h"
#include "platform/system.h"
#include "writer/document_save.h"
#include "writer/new_document.h"

#include <cstring>

namespace zq {

namespace {

// Bytes of the name text: up to its NUL, and at most 67, so that a name
// field without a NUL is taken as its first 67 bytes.
std::string LayerName(const PsdLayerInfo& info)
{
    const void* end = std::memchr(info.name, 0, psd::kMaxNameLength);
    const std::size_t length =
        end == nullptr ? psd::kMaxNameLength
                       : static_cast<std::size_t>(static_cast<const char*>(end) - info.name);
    return std::string(info.name, length);
}

// The layer of a record: its pixels' channels, and the record's fields.
model::Layer LayerOf(const std::uint8_t* pixels, const PsdLayerInfo& info)
{
    const Rect bounds = FromRECT(info.bounds);
    model::Layer layer = writer::NewPixelLayer(bounds, pixels, 4 * bounds.Width());
    std::memcpy(layer.blendKey, info.blendMode, 4);
    layer.opacity = static_cast<std::uint8_t>(info.opacity);
    layer.flags = info.visible == 1 ? 0 : psd::kLayerHidden;
    layer.name = writer::PascalName(LayerName(info));
    return layer;
}

struct Progress {
    PsdSaveOptions options;
    platform::FileHandle file;
};

void PostProgress(void* context, std::size_t layersDone, std::size_t layers)
{
    const auto& progress = *static_cast<const Progress*>(context);
    if (progress.options.hwnd == 0) return;
    const auto percent = static_cast<std::int32_t>(layersDone * 100 / layers);
    platform::PostProgress(progress.options.hwnd, progress.options.message, progress.options.wParam,
                           percent, progress.file);
}

}  // namespace

CZqPsdSave::CZqPsdSave(const char* fileName, const PsdSaveOptions* options)
    : file_(fileName, platform::FileAccess::CreateReadWrite)
{
    if (options != nullptr) {
        options_ = *options;
        transparencyFromAlpha_ = (options_.flags & ZQPSD_SAVE_ALPHA_AS_TRANSPARENCY) != 0;
    }
}

void CZqPsdSave::SetImage(const void* pixels, std::int32_t width, std::int32_t height)
{
    composite_ = static_cast<const std::uint8_t*>(pixels);
    width_ = width;
    height_ = height;
    compositeSet_ = true;
}

void CZqPsdSave::SetLayer(const void* pixels, const PsdLayerInfo* info)
{
    // A layer with pixels needs them; one without may come with none.
    if (info == nullptr || (pixels == nullptr && ZqPsd_RectWidth(&info->bounds) > 0 &&
                            ZqPsd_RectHeight(&info->bounds) > 0)) {
        Fail(ZQPSD_ERR_UNREPRESENTABLE);
    }
    Layer& layer = layers_.emplace_back();
    layer.pixels = static_cast<const std::uint8_t*>(pixels);
    std::memcpy(&layer.info, info, sizeof layer.info);
}

void CZqPsdSave::WriteDocument()
{
    try {
        Write();
    } catch (...) {
        // Whatever happened, nothing that a reader could take for a
        // document is left.
        file_.Discard();
        throw;
    }
}

void CZqPsdSave::Write()
{
    if (!compositeSet_) Fail(ZQPSD_ERR_NO_IMAGE);
    if (layers_.empty()) {
        if (composite_ == nullptr) Fail(ZQPSD_ERR_NOTHING_TO_WRITE);
        // A document always has a layer: without one, the composite is it.
        Layer& layer = layers_.emplace_back();
        layer.pixels = composite_;
        layer.info.groupId = -1;
        layer.info.bounds = RECT{0, 0, width_, height_};
        layer.info.visible = 1;
        std::memcpy(layer.info.blendMode, "norm", 4);
        layer.info.opacity = 255;
    }
    // The count is checked before the layers are laid out, which takes
    // memory for each.
    if (layers_.size() > psd::kMostLayers) {
        ZQ_FAIL(ZQPSD_ERR_UNREPRESENTABLE, "%zu layers (at most %zu)", layers_.size(),
                psd::kMostLayers);
    }

    model::Document document = writer::NewDocument(width_, height_);
    writer::SetMergedPixels(document, composite_, 4 * std::int64_t{width_});
    std::vector<std::uint16_t> groups;
    groups.reserve(layers_.size());
    document.layers.reserve(layers_.size());
    for (const Layer& layer : layers_) {
        document.layers.push_back(LayerOf(layer.pixels, layer.info));
        groups.push_back(writer::StoredGroupId(layer.info.groupId));
    }
    blocks::SetLayerGroups(document, groups);

    Progress progress{options_, file_.Handle()};
    writer::CZqDocumentSave save(document, file_, writer::SaveOptions{PostProgress, &progress});
    save.Prepare();
    // Without alpha in the transparency channel, a layer that is not opaque
    // everywhere carries its alpha as a user mask; the pixels are read only
    // once the layers' shape and the memory for writing are known good.
    if (!transparencyFromAlpha_) {
        for (std::size_t i = 0; i < document.layers.size(); ++i) {
            writer::StoreAlphaAsMask(document.layers[i], layers_[i].info.maskEnabled == 1);
        }
    }
    save.Write();
}

}  // namespace zq
