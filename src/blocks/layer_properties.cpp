#include "blocks/layer_properties.h"

#include "format/byte_writer.h"

#include <algorithm>
#include <cstring>

namespace zq::blocks {

namespace {

// A 32-bit count of UTF-16 units, then the units, big-endian. Units the
// block does not hold are not read.
std::u16string ReadUnicodeName(const std::vector<std::uint8_t>& data)
{
    CZqByteCursor in(data.data(), static_cast<std::int64_t>(data.size()));
    const std::int64_t count = in.U32();
    const std::int64_t units = std::min<std::int64_t>(count, in.Remaining() / 2);
    std::u16string name(static_cast<std::size_t>(units), u'\0');
    for (char16_t& unit : name) unit = in.U16();
    return name;
}

// A 32-bit type; then "8BIM" and the group's blend key; then a 32-bit sub
// type. A part the block does not hold is absent.
void ReadSectionDivider(const std::vector<std::uint8_t>& data, model::SectionDivider& section)
{
    CZqByteCursor in(data.data(), static_cast<std::int64_t>(data.size()));
    section.type = in.U32();
    if (in.Remaining() >= 8 && in.PeekSignature(psd::kBlockSignature)) {
        in.Skip(4);
        std::memcpy(section.blendKey, in.Take(4), 4);
        section.hasBlendKey = true;
        if (in.Remaining() >= 4) {
            section.subType = in.U32();
            section.hasSubType = true;
        }
    }
}

// The block of `key` to replace: the last one, or a new one at the end.
model::TaggedBlock& BlockFor(model::Layer& layer, const char (&key)[5])
{
    for (auto block = layer.blocks.rbegin(); block != layer.blocks.rend(); ++block) {
        if (block->Is(key)) return *block;
    }
    model::TaggedBlock& block = layer.blocks.emplace_back();
    std::memcpy(block.signature, psd::kBlockSignature, 4);
    std::memcpy(block.key, key, 4);
    return block;
}

}  // namespace

void ReadLayerProperties(model::Layer& layer)
{
    model::LayerProperties& properties = layer.properties;
    properties = model::LayerProperties{};
    // The section's type comes from the last nested divider when there is
    // one, else from the last plain one; its blend key from the last divider
    // of either kind that has one.
    std::optional<std::uint32_t> nestedType;
    for (const model::TaggedBlock& block : layer.blocks) {
        const bool plain = block.Is(psd::kSectionDividerKey);
        const bool nested = block.Is(psd::kNestedSectionDividerKey);
        if (block.Is(psd::kVectorMaskKey) || block.Is(psd::kVectorStrokeMaskKey)) {
            // The records stay in the file: they can be long.
            if (block.data.Size() < 8) continue;
            const std::vector<std::uint8_t> head = block.data.Slice(0, 8).ToVector();
            model::VectorMaskData& mask = properties.vectorMask.emplace();
            mask.flags = CZqByteCursor(head.data(), 8, 4).U32();
            mask.records = block.data.Slice(8, block.data.Size() - 8);
            continue;
        }
        const bool flag = block.Is(psd::kKnockoutKey) || block.Is(psd::kBlendClippedKey) ||
                          block.Is(psd::kBlendInteriorKey);
        if (!block.Is(psd::kUnicodeNameKey) && !plain && !nested &&
            !block.Is(psd::kFillOpacityKey) && !flag) {
            continue;
        }
        const std::vector<std::uint8_t> data = block.data.ToVector();
        if (block.Is(psd::kUnicodeNameKey)) {
            if (data.size() >= 4) properties.unicodeName = ReadUnicodeName(data);
        } else if (flag) {
            if (data.empty()) continue;
            if (block.Is(psd::kKnockoutKey)) properties.knockout = data[0];
            if (block.Is(psd::kBlendClippedKey)) properties.blendClippedAsGroup = data[0] != 0;
            if (block.Is(psd::kBlendInteriorKey)) properties.blendInteriorAsGroup = data[0] != 0;
        } else if (block.Is(psd::kFillOpacityKey)) {
            if (!data.empty()) properties.fillOpacity = data[0];
        } else if (data.size() >= 4) {
            model::SectionDivider read;
            ReadSectionDivider(data, read);
            model::SectionDivider& section =
                properties.section ? *properties.section : properties.section.emplace();
            if (nested) {
                nestedType = read.type;
            } else {
                section.type = read.type;
            }
            if (read.hasBlendKey) {
                std::memcpy(section.blendKey, read.blendKey, 4);
                section.hasBlendKey = true;
            }
            if (read.hasSubType) {
                section.subType = read.subType;
                section.hasSubType = true;
            }
        }
    }
    if (nestedType) properties.section->type = *nestedType;
}

std::vector<std::uint8_t> UnicodeNameData(const std::u16string& name)
{
    CZqByteBuilder out;
    out.U32(static_cast<std::uint32_t>(name.size()));
    for (const char16_t unit : name) out.U16(unit);
    // The block's length counts the padding to four bytes.
    out.PadTo(4);
    return out.Take();
}

std::vector<std::uint8_t> SectionDividerData(const model::SectionDivider& section)
{
    CZqByteBuilder out;
    out.U32(section.type);
    if (section.hasBlendKey) {
        out.Bytes(psd::kBlockSignature, 4);
        out.Bytes(section.blendKey, 4);
        if (section.hasSubType) out.U32(section.subType);
    }
    return out.Take();
}

void SetUnicodeName(model::Layer& layer, const std::u16string& name)
{
    BlockFor(layer, psd::kUnicodeNameKey).data = model::Bytes::Own(UnicodeNameData(name));
    layer.properties.unicodeName = name;
}

void SetSectionDivider(model::Layer& layer, const model::SectionDivider& section)
{
    const bool nested = std::any_of(layer.blocks.begin(), layer.blocks.end(), [](const auto& b) {
        return b.Is(psd::kNestedSectionDividerKey);
    });
    model::TaggedBlock& block =
        BlockFor(layer, nested ? psd::kNestedSectionDividerKey : psd::kSectionDividerKey);
    block.data = model::Bytes::Own(SectionDividerData(section));
    // A plain divider beside a nested one would no longer agree with it.
    if (nested) {
        std::erase_if(layer.blocks, [](const auto& b) { return b.Is(psd::kSectionDividerKey); });
    }
    layer.properties.section = section;
}

void SetFillOpacity(model::Layer& layer, std::uint8_t fillOpacity)
{
    // One byte, padded to four.
    BlockFor(layer, psd::kFillOpacityKey).data = model::Bytes::Own({fillOpacity, 0, 0, 0});
    layer.properties.fillOpacity = fillOpacity;
}

}  // namespace zq::blocks
