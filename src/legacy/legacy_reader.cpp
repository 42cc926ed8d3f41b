#include "legacy/legacy_reader.h"

#include "reader/document_reader.h"
#include "reader/image_decode.h"

#include <algorithm>
#include <cstring>

namespace zq {

namespace {

// The name as PsdLayerInfo carries it: the Pascal name's first 67 bytes,
// over which each Unicode name block in turn writes its first 67 units as
// bytes while they are below 256 (read from the file, however long the
// block says it is). The first unit beyond that range ends that block's
// writing, keeping the bytes after it; a zero unit is written and ends it
// too. Runs under the source's guard.
void LegacyName(const model::Source& source, const model::Layer& layer, char (&name)[68])
{
    const std::int64_t kept = std::min<std::int64_t>(layer.name.Size(), psd::kMaxNameLength);
    std::memcpy(name, source.At(layer.name.Offset()).Take(kept), static_cast<std::size_t>(kept));
    for (const model::TaggedBlock& block : layer.blocks) {
        if (!block.Is(psd::kUnicodeNameKey)) continue;
        CZqByteCursor units = source.At(block.data.Offset());
        const std::int64_t count = std::min<std::int64_t>(units.U32(), psd::kMaxNameLength);
        for (std::int64_t i = 0; i < count; ++i) {
            const std::uint16_t unit = units.U16();
            if (unit >= 256) break;
            name[i] = static_cast<char>(unit);
            if (unit == 0) break;
        }
    }
}

}  // namespace

CZqPsdLoad::CZqPsdLoad(const char* fileName, std::uint32_t maxSize)
    : source_(model::Source::OpenFile(fileName))
{
    Read(maxSize);
}

CZqPsdLoad::CZqPsdLoad(const std::uint8_t* data, std::size_t size, std::uint32_t maxSize)
{
    // Every offset of a legacy document is 32-bit.
    if (size > UINT32_MAX) Fail(ZQPSD_ERR_FILE);
    source_ = model::Source::InMemory(data, size);
    Read(maxSize);
}

void CZqPsdLoad::Read(std::uint32_t maxSize)
{
    // A file of 4 GiB or more is outside the legacy format's reach.
    if (static_cast<std::uint64_t>(source_->Size()) > UINT32_MAX) Fail(ZQPSD_ERR_FILE);
    document_ =
        reader::ReadDocument(source_, reader::ReadOptions{reader::Dialect::Legacy, maxSize});
    // The names as the queries give them, worked out once.
    names_.assign(document_.layers.size(), Name{});
    source_->Read([&] {
        for (std::size_t i = 0; i < names_.size(); ++i) {
            LegacyName(*source_, document_.layers[i], names_[i].text);
        }
    });
}

std::int32_t CZqPsdLoad::GetImageInfo(PsdLayerInfo* info) const
{
    const std::int32_t index = info->index;
    std::memset(info, 0, sizeof *info);
    info->index = index;

    if (index < 0) {
        info->bounds = ToRECT(document_.header.Canvas());
        info->groupId = -1;
        info->opacity = 255;
        info->visible = 1;
        return ZQPSD_OK;
    }
    if (static_cast<std::size_t>(index) >= document_.layers.size()) return ZQPSD_ERR_BAD_INDEX;

    const model::Layer& layer = document_.layers[static_cast<std::size_t>(index)];
    info->bounds = ToRECT(layer.bounds);
    // A stored 0 is -1; without the resource the id is 0.
    const auto& groups = document_.properties.layerGroups;
    if (groups) {
        const std::uint16_t group = (*groups)[static_cast<std::size_t>(index)];
        info->groupId = group == 0 ? -1 : group;
    }
    std::memcpy(info->blendMode, layer.blendKey, sizeof info->blendMode);
    info->opacity = layer.opacity;
    info->visible = layer.Visible() ? 1 : 0;
    const char* name = names_[static_cast<std::size_t>(index)].text;
    std::copy(name, std::find(name, name + psd::kMaxNameLength, '\0'), info->name);
    info->maskEnabled = layer.mask && !layer.mask->Enabled() ? 0 : 1;
    return ZQPSD_OK;
}

RECT CZqPsdLoad::ImageRect(std::int32_t index) const
{
    return ToRECT(reader::ImageRect(document_, index));
}

void CZqPsdLoad::GetImage(std::int32_t index, void* pixels, std::uint32_t size, RECT* rect) const
{
    const RECT target = ImageRect(index);
    PixelTarget into;
    into.pixels = static_cast<std::uint8_t*>(pixels);
    into.stride = 4 * ZqPsd_RectWidth(&target);
    into.whiteBytes = size;
    // The composite's one compression code is read before the buffer is
    // checked, so that a file cut short there is refused as such.
    reader::DecodeImage(*source_, document_, index, into, [&] {
        const std::int64_t required = ZqPsd_ImageSize(&target);
        if (required < 0 || size < required || rect == nullptr ||
            (pixels == nullptr && size != 0)) {
            Fail(ZQPSD_ERR_COMPRESSION_OR_SIZE);
        }
    });
    *rect = target;
}

void CZqPsdLoad::DecodeImage(std::int32_t index, const PixelTarget& target) const
{
    reader::DecodeImage(*source_, document_, index, target);
}

}  // namespace zq
