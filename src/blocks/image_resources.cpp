#include "blocks/image_resources.h"

#include "format/byte_writer.h"

namespace zq::blocks {

namespace {

void ReadResolution(CZqByteCursor in, model::DocumentProperties& properties)
{
    model::Resolution& r = properties.resolution.emplace();
    r.horizontal = in.U32();
    r.horizontalUnit = in.U16();
    r.widthUnit = in.U16();
    r.vertical = in.U32();
    r.verticalUnit = in.U16();
    r.heightUnit = in.U16();
}

void ReadLayerGroups(CZqByteCursor in, model::DocumentProperties& properties)
{
    std::vector<std::uint16_t>& ids = properties.layerGroups.emplace();
    ids.resize(static_cast<std::size_t>(in.Size() / 2));
    for (std::uint16_t& id : ids) id = in.U16();
}

}  // namespace

void ReadDocumentProperties(model::Document& document)
{
    model::DocumentProperties& properties = document.properties;
    properties = model::DocumentProperties{};
    for (const model::Resource& resource : document.resources) {
        const std::uint16_t id = resource.id;
        if (id != psd::kResolutionResource && id != psd::kLayerGroupsResource &&
            id != psd::kVersionInfoResource) {
            continue;
        }
        const std::vector<std::uint8_t> data = resource.data.ToVector();
        const CZqByteCursor in(data.data(), static_cast<std::int64_t>(data.size()));
        if (id == psd::kResolutionResource && data.size() >= psd::kResolutionResourceSize) {
            ReadResolution(in, properties);
        } else if (id == psd::kLayerGroupsResource) {
            ReadLayerGroups(in, properties);
        } else if (id == psd::kVersionInfoResource &&
                   data.size() > psd::kVersionInfoHasRealMergedData) {
            // A 32-bit version, then 1 when the image data holds the real
            // merged image.
            properties.realMergedImage = data[psd::kVersionInfoHasRealMergedData] != 0;
        }
    }
}

model::Resource& ResourceFor(model::Document& document, std::uint16_t id)
{
    for (auto resource = document.resources.rbegin(); resource != document.resources.rend();
         ++resource) {
        if (resource->id == id) return *resource;
    }
    model::Resource& resource = document.resources.emplace_back();
    resource.id = id;
    return resource;
}

void SetLayerGroups(model::Document& document, const std::vector<std::uint16_t>& ids)
{
    CZqByteBuilder out;
    for (const std::uint16_t id : ids) out.U16(id);
    ResourceFor(document, psd::kLayerGroupsResource).data = model::Bytes::Own(out.Take());
    document.properties.layerGroups = ids;
}

}  // namespace zq::blocks
