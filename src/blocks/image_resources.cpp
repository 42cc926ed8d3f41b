/*
 * Turns the raw bytes of a document's image resources into typed properties, and writes the layer
 * group ids back. Reading starts from empty properties and walks the resources in stored order,
 * handing each interpreted one to a reader through a byte cursor, so a later resource of the same
 * id normally replaces what an earlier one gave. Writing changes the resource and the property
 * together, so that reading again gives the same ids.
 */
#include "blocks/image_resources.h"

#include "format/byte_writer.h"

namespace zq::blocks {

namespace {

// Takes 16 bytes without checking, so the caller must have compared the size first.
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

// Pascal strings one after another, each a name.
void ReadAlphaNames(CZqByteCursor in, std::vector<std::u16string>& names)
{
    names.clear();
    while (in.Remaining() > 0) {
        const std::int64_t length = in.U8();
        // A length that runs past the end stops the reading but keeps the names before it: after
        // 03, two remaining bytes are too few. A zero length still adds an empty name, so later
        // names keep their positions.
        if (length > in.Remaining()) break;
        const std::uint8_t* bytes = in.Take(length);
        // Each byte becomes one UTF-16 unit of the same value, with no code page conversion: E9
        // becomes U+00E9.
        names.emplace_back(bytes, bytes + length);
    }
}

// For each name a 32-bit count of UTF-16 units, then the units.
void ReadUnicodeAlphaNames(CZqByteCursor in, std::vector<std::u16string>& names)
{
    names.clear();
    while (in.Remaining() >= 4) {
        const std::int64_t count = in.U32();
        // Checked before the string is allocated, so a huge count costs no memory; 10 bytes left
        // allow at most 5 units.
        if (count > in.Remaining() / 2) break;
        std::u16string& name = names.emplace_back(static_cast<std::size_t>(count), u'\0');
        for (char16_t& unit : name) unit = in.U16();
        // Writers end each name with a zero unit, which is no part of it.
        while (!name.empty() && name.back() == u'\0') name.pop_back();
    }
}

void ReadLayerGroups(CZqByteCursor in, model::DocumentProperties& properties)
{
    // An empty resource gives a list that is present but empty, unlike an absent one. An odd last
    // byte is dropped: 7 bytes give 3 ids.
    std::vector<std::uint16_t>& ids = properties.layerGroups.emplace();
    ids.resize(static_cast<std::size_t>(in.Size() / 2));
    for (std::uint16_t& id : ids) id = in.U16();
}

}  // namespace

void ReadDocumentProperties(model::Document& document)
{
    model::DocumentProperties& properties = document.properties;
    properties = model::DocumentProperties{};
    // Unicode names win over the Pascal ones, whichever comes first.
    bool unicodeNames = false;
    for (const model::Resource& resource : document.resources) {
        const std::uint16_t id = resource.id;
        if (id == psd::kIccProfileResource) {
            properties.iccProfile = resource.data;
            continue;
        }
        // Filters before the bytes are fetched below. An id given a branch in the chain below must
        // be listed here too, or it never gets there.
        if (id != psd::kResolutionResource && id != psd::kLayerGroupsResource &&
            id != psd::kVersionInfoResource && id != psd::kAlphaNamesResource &&
            id != psd::kUnicodeAlphaNamesResource && id != psd::kAlphaIdentifiersResource &&
            id != psd::kTransparencyIndexResource) {
            continue;
        }
        const std::vector<std::uint8_t> data = resource.data.ToVector();
        CZqByteCursor in(data.data(), static_cast<std::int64_t>(data.size()));
        if (id == psd::kResolutionResource && data.size() >= psd::kResolutionResourceSize) {
            ReadResolution(in, properties);
        } else if (id == psd::kLayerGroupsResource) {
            ReadLayerGroups(in, properties);
        } else if (id == psd::kVersionInfoResource &&
                   data.size() > psd::kVersionInfoHasRealMergedData) {
            // A 32-bit version, then 1 when the image data holds the real
            // merged image.
            properties.realMergedImage = data[psd::kVersionInfoHasRealMergedData] != 0;
        } else if (id == psd::kUnicodeAlphaNamesResource) {
            // Clears Pascal names read earlier; the flag then keeps later ones out.
            ReadUnicodeAlphaNames(in, properties.channelNames);
            unicodeNames = true;
        } else if (id == psd::kAlphaNamesResource && !unicodeNames) {
            ReadAlphaNames(in, properties.channelNames);
        } else if (id == psd::kAlphaIdentifiersResource) {
            std::vector<std::uint32_t>& ids = properties.channelIdentifiers.emplace();
            ids.resize(data.size() / 4);
            for (std::uint32_t& v : ids) v = in.U32();
        } else if (id == psd::kTransparencyIndexResource && data.size() >= 2) {
            // Big-endian: the bytes 01 02 give 258.
            properties.transparentIndex = static_cast<std::uint16_t>((data[0] << 8) | data[1]);
        }
    }
}

model::Resource& ResourceFor(model::Document& document, std::uint16_t id)
{
    // Searched from the back because the last resource of an id is the one whose ids a reading
    // ends up with.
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
