// Scenes for the writer's tests: layers with their pixels, written through
// the exported functions, and the layout of a written file as a reader that
// trusts its lengths finds it.
#pragma once

#include "support/bytes.h"
#include "zqpsd.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace zqtest {

struct SceneLayer {
    PsdLayerInfo info{};
    Bytes pixels;  // BGRA, 4 x width x height
};

// A visible, opaque-by-default "norm" layer of one colour.
inline SceneLayer MakeLayer(RECT bounds, const char* name, std::uint32_t bgra = 0xFF336699)
{
    SceneLayer layer;
    layer.info.bounds = bounds;
    std::snprintf(layer.info.name, sizeof layer.info.name, "%s", name);
    layer.info.visible = 1;
    std::memcpy(layer.info.blendMode, "norm", 4);
    layer.info.opacity = 255;
    layer.info.maskEnabled = 1;
    layer.info.groupId = -1;
    const auto count =
        static_cast<std::size_t>(ZqPsd_RectWidth(&bounds) * ZqPsd_RectHeight(&bounds));
    layer.pixels.resize(4 * count);
    for (std::size_t k = 0; k < count; ++k) std::memcpy(&layer.pixels[4 * k], &bgra, 4);
    return layer;
}

struct Scene {
    std::int32_t width = 0;
    std::int32_t height = 0;
    Bytes composite;  // empty: a null composite
    std::vector<SceneLayer> layers;
};

// Writes the scene: Open, SetImage, SetLayer for each layer, Close.
inline std::int32_t WriteScene(const char* path, const Scene& scene,
                               const PsdSaveOptions* options = nullptr)
{
    std::int32_t status = ZqPsdSave_Open(path, 0, options);
    if (status != ZQPSD_OK) return status;
    ZqPsdSave_SetImage(scene.composite.empty() ? nullptr : scene.composite.data(), scene.width,
                       scene.height);
    for (const SceneLayer& layer : scene.layers) {
        status = ZqPsdSave_SetLayer(layer.pixels.data(), &layer.info);
        if (status != ZQPSD_OK) return status;
    }
    return ZqPsdSave_Close();
}

// Options that only select where layer alpha goes.
inline PsdSaveOptions AlphaOptions(bool alphaAsTransparency)
{
    PsdSaveOptions options{};
    options.flags = alphaAsTransparency ? ZQPSD_SAVE_ALPHA_AS_TRANSPARENCY : 0;
    return options;
}

// Where the parts of a written document lie, found by walking its lengths
// the way a reader that trusts them would (this library's reader does not
// use the channel lengths, so the walk is what checks them).
struct ChannelSpan {
    std::int16_t id;
    std::uint32_t length;  // counts the tag
    std::size_t tag;       // file offset of its compression tag
};
struct RecordSpan {
    std::size_t offset;
    std::size_t size;
    std::vector<ChannelSpan> channels;
};
struct Layout {
    std::uint32_t height = 0, width = 0;
    std::uint32_t resourcesLength = 0;
    std::size_t layerMask = 0;  // offset of the section's length field
    std::uint32_t layerMaskLength = 0, layerInfoLength = 0;
    std::int16_t count = 0;
    std::vector<RecordSpan> records;
    std::size_t channelDataEnd = 0;
    std::size_t globalMask = 0;
    std::size_t merged = 0;
};

inline Layout Walk(const Bytes& file)
{
    Layout d;
    d.height = U32At(file, 14);
    d.width = U32At(file, 18);
    d.resourcesLength = U32At(file, 30);
    d.layerMask = 34 + d.resourcesLength;
    d.layerMaskLength = U32At(file, d.layerMask);
    d.layerInfoLength = U32At(file, d.layerMask + 4);
    d.count = static_cast<std::int16_t>(U16At(file, d.layerMask + 8));
    std::size_t at = d.layerMask + 10;
    for (int i = 0; i < (d.count < 0 ? -d.count : d.count); ++i) {
        RecordSpan record{at, 0, {}};
        const std::uint16_t channels = U16At(file, at + 16);
        for (std::uint16_t k = 0; k < channels; ++k) {
            record.channels.push_back(
                ChannelSpan{static_cast<std::int16_t>(U16At(file, at + 18 + 6 * k)),
                            U32At(file, at + 20 + 6 * k), 0});
        }
        const std::size_t extra = at + 18 + 6u * channels + 12;
        record.size = 18 + 6u * channels + 16 + U32At(file, extra);
        at += record.size;
        d.records.push_back(record);
    }
    for (RecordSpan& record : d.records) {
        for (ChannelSpan& channel : record.channels) {
            channel.tag = at;
            at += channel.length;
        }
    }
    d.channelDataEnd = at;
    d.globalMask = d.layerMask + 8 + d.layerInfoLength;
    d.merged = d.layerMask + 4 + d.layerMaskLength;
    return d;
}

}  // namespace zqtest
