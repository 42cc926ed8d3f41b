#include "reader/document_reader.h"

#include "blocks/image_resources.h"
#include "blocks/layer_mask.h"
#include "blocks/layer_properties.h"

#include <algorithm>
#include <cstring>

namespace zq::reader {

namespace {

// The header's modes and depths the document dialect knows.
bool KnownMode(std::uint16_t mode)
{
    switch (mode) {
        case psd::kModeBitmap:
        case psd::kModeGrayscale:
        case psd::kModeIndexed:
        case psd::kModeRgb:
        case psd::kModeCmyk:
        case psd::kModeMultichannel:
        case psd::kModeDuotone:
        case psd::kModeLab: return true;
        default: return false;
    }
}

bool KnownDepth(std::uint16_t depth)
{
    return depth == psd::kDepth1 || depth == psd::kDepth8 || depth == psd::kDepth16 ||
           depth == psd::kDepth32;
}

// The whole walk, run under the source's fault guard. It keeps no object
// with a destructor of its own: what it finds goes straight into the model
// it was handed.
class Walk {
public:
    Walk(const std::shared_ptr<const model::Source>& source, const ReadOptions& options,
         model::Document& document)
        : source_(source),
          file_(*source),
          options_(options),
          doc_(document),
          legacy_(options.dialect == Dialect::Legacy)
    {
    }

    void Run();

private:
    struct LayerInfoAt {
        std::int64_t count = 0;  // -1: no layer info
        std::int64_t firstRecord = 0;
        std::int64_t end = 0;  // the end of the layer info (document dialect)
    };

    CZqByteCursor At(std::int64_t offset) const { return file_.At(offset); }
    model::Bytes Span(std::int64_t offset, std::int64_t size) const
    {
        return model::Bytes::InSource(source_, offset, size);
    }
    // The file's length fields: 8 bytes in PSB where the format widens them.
    bool Wide() const { return !legacy_ && doc_.header.Large(); }

    LayerInfoAt WalkSections();
    void ReadHeader();
    void CheckHeader() const;
    void ReadLayerRecords(const LayerInfoAt& info);
    std::int64_t ReadRecord(std::int64_t pos, std::int64_t index, model::Layer& layer,
                            std::int64_t limit);
    std::int64_t ReadLegacyBlocks(std::int64_t pos, model::Layer& layer);
    std::int64_t ReadBlocks(std::int64_t pos, std::int64_t end,
                            std::vector<model::TaggedBlock>& blocks, std::int64_t padding);
    void ReadResources();
    std::int64_t LocateChannelData();
    void ReadGlobalInfo(std::int64_t pos, std::int64_t end);
    void ReadLayersOfBlock();

    const std::shared_ptr<const model::Source>& source_;
    const model::Source& file_;
    const ReadOptions& options_;
    model::Document& doc_;
    const bool legacy_;

    bool signatureOk_ = false;
    std::int64_t resourcesPos_ = 0;
    std::int64_t imageDataPos_ = 0;
    std::int64_t sectionEnd_ = 0;
    std::int64_t channelData_ = 0;  // where the records end
};

void Walk::Run()
{
    ReadHeader();
    // The document dialect tells a file that is no PSD at all, or one it
    // does not read, before it walks what the version decides.
    if (!legacy_ && file_.Size() >= 6) {
        if (!signatureOk_) ZQ_FAIL(ZQPSD_ERR_NOT_PSD, "not a PSD file (no \"8BPS\" signature)");
        const std::uint16_t version = doc_.header.version;
        if (version != psd::kVersion && version != psd::kVersionLarge) {
            ZQ_FAIL(ZQPSD_ERR_NOT_PSD, "file version %u (PSD is 1, PSB 2)", version);
        }
        if (version == psd::kVersionLarge && !options_.largeDocuments) {
            ZQ_FAIL(ZQPSD_ERR_NOT_PSD, "a large document (PSB, version 2): only PSD is read");
        }
    }
    const LayerInfoAt info = WalkSections();
    CheckHeader();
    if (info.count > 0) ReadLayerRecords(info);
    ReadResources();
    if (!doc_.layers.empty()) {
        const std::int64_t end = LocateChannelData();
        if (!legacy_ && end > info.end) {
            ZQ_FAIL(ZQPSD_ERR_OUT_OF_BOUNDS, "the channel data runs past the layer info");
        }
    }
    if (!legacy_ && doc_.hasLayerSection) {
        ReadGlobalInfo(info.end, sectionEnd_);
        if (doc_.layers.empty()) ReadLayersOfBlock();
    }
    // The merged image's compression code is read when it is decoded, so
    // that a file cut short there still opens.
    doc_.merged.stored = Span(imageDataPos_, file_.Size() - imageDataPos_);
    if (doc_.merged.stored.Size() >= 2) {
        doc_.merged.compression = At(imageDataPos_).U16();
    }
}

void Walk::ReadHeader()
{
    // Read as far as the file holds it; CheckHeader judges it after the
    // walk, so that a file cut short is refused as such first.
    std::uint8_t bytes[psd::kHeaderSize] = {};
    const CZqByteCursor whole = At(0);
    std::memcpy(bytes, whole.Data(),
                static_cast<std::size_t>(std::min<std::int64_t>(whole.Size(), psd::kHeaderSize)));
    CZqByteCursor in(bytes, sizeof bytes);
    signatureOk_ = std::memcmp(in.Take(4), psd::kFileSignature, 4) == 0;
    model::Header& h = doc_.header;
    h.version = in.U16();
    in.Skip(6);  // reserved
    h.channels = in.U16();
    h.height = in.U32();
    h.width = in.U32();
    h.depth = in.U16();
    h.mode = in.U16();
}

Walk::LayerInfoAt Walk::WalkSections()
{
    At(0).CheckPos();
    CZqByteCursor cur = At(psd::kHeaderSize);
    cur.CheckPos();
    const std::uint32_t colorModeLength = cur.U32();
    doc_.colorModeData = Span(psd::kHeaderSize + 4, colorModeLength);
    resourcesPos_ = psd::kHeaderSize + 4 + std::int64_t{colorModeLength};

    cur.Seek(resourcesPos_);
    cur.CheckPos();
    const std::int64_t layerMaskPos = resourcesPos_ + 4 + cur.U32();

    cur.Seek(layerMaskPos);
    cur.CheckPos();
    const std::int64_t lengthSize = Wide() ? 8 : 4;
    const std::uint64_t layerMaskLength = cur.Length(Wide());
    if (layerMaskLength > static_cast<std::uint64_t>(file_.Size())) cur.Fail();
    sectionEnd_ = layerMaskPos + lengthSize + static_cast<std::int64_t>(layerMaskLength);
    imageDataPos_ = sectionEnd_;
    At(imageDataPos_).CheckPos();
    LayerInfoAt info{-1, 0, 0};
    if (layerMaskLength == 0) return info;
    doc_.hasLayerSection = true;

    const std::int64_t layerInfoPos = layerMaskPos + lengthSize;
    cur.Seek(layerInfoPos);
    cur.CheckPos();
    const std::uint64_t layerInfoLength = cur.Length(Wide());
    if (layerInfoLength > static_cast<std::uint64_t>(file_.Size())) cur.Fail();
    info.end = layerInfoPos + lengthSize + static_cast<std::int64_t>(layerInfoLength);
    if (legacy_) {
        At(info.end).CheckPos();  // the global layer mask info
    } else if (info.end > sectionEnd_) {
        ZQ_FAIL(ZQPSD_ERR_OUT_OF_BOUNDS, "the layer info runs past the layer and mask section");
    }
    // The document dialect reads no count from an empty layer info: the
    // bytes after it are the global layer mask info's.
    if (!legacy_ && layerInfoLength == 0) return info;

    // A negative count only says that the first alpha channel holds the
    // composite's transparency; -32768 has no positive counterpart.
    const std::int64_t countPos = layerInfoPos + lengthSize;
    cur.Seek(countPos);
    cur.CheckPos();
    const std::int16_t count = cur.I16();
    if (count == INT16_MIN) ZQ_FAIL(ZQPSD_ERR_OUT_OF_BOUNDS, "layer count -32768");
    doc_.mergedTransparency = count < 0;
    info.count = count < 0 ? -count : count;
    info.firstRecord = countPos + 2;
    return info;
}

void Walk::CheckHeader() const
{
    const model::Header& h = doc_.header;
    if (legacy_) {
        if (!signatureOk_ || h.version != psd::kVersion || h.channels >= psd::kChannelLimit) {
            Fail(ZQPSD_ERR_NOT_PSD);
        }
        const std::uint32_t limit = std::min(options_.maxSide, psd::kReaderLargestSide);
        if (h.height > limit || h.width > limit) Fail(ZQPSD_ERR_TOO_LARGE);
        if (h.depth != psd::kDepth8) Fail(ZQPSD_ERR_NOT_8BIT);
        if (h.mode != psd::kModeRgb) Fail(ZQPSD_ERR_NOT_RGB);
        return;
    }
    if (!signatureOk_) ZQ_FAIL(ZQPSD_ERR_NOT_PSD, "not a PSD file (no \"8BPS\" signature)");
    if (h.version != psd::kVersion && h.version != psd::kVersionLarge) {
        ZQ_FAIL(ZQPSD_ERR_NOT_PSD, "file version %u (PSD is 1, PSB 2)", h.version);
    }
    if (h.channels < 1 || h.channels > psd::kMostChannels) {
        ZQ_FAIL(ZQPSD_ERR_NOT_PSD, "%u channels in the header (1 to %u)", h.channels,
                static_cast<unsigned>(psd::kMostChannels));
    }
    const std::uint32_t limit =
        std::min(options_.maxSide, h.Large() ? psd::kLargestSideLarge : psd::kLargestSide);
    if (h.height > limit || h.width > limit) {
        ZQ_FAIL(ZQPSD_ERR_TOO_LARGE, "the document is %u x %u pixels; the largest side read is %u",
                h.width, h.height, limit);
    }
    if (!KnownDepth(h.depth)) ZQ_FAIL(ZQPSD_ERR_NOT_8BIT, "depth %u bits", h.depth);
    if (!KnownMode(h.mode)) ZQ_FAIL(ZQPSD_ERR_NOT_RGB, "colour mode %u", h.mode);
}

void Walk::ReadLayerRecords(const LayerInfoAt& info)
{
    // Records are added as they are read, so memory follows what the file
    // really holds and not the count it claims.
    std::int64_t pos = info.firstRecord;
    for (std::int64_t i = 0; i < info.count; ++i) {
        model::Layer& layer = doc_.layers.emplace_back();
        pos = ReadRecord(pos, i, layer, info.end);
    }
    channelData_ = pos;
}

std::int64_t Walk::ReadRecord(std::int64_t pos, std::int64_t index, model::Layer& layer,
                              std::int64_t limit)
{
    CZqByteCursor cur = At(pos);
    layer.bounds = cur.Rect();
    const std::int64_t channelCount = legacy_ ? cur.I16() : cur.U16();
    const std::int64_t entrySize = Wide() ? 10 : 6;
    if (channelCount > 0) {
        // The whole channel information must be in the file before the list
        // is sized from the count.
        CZqByteCursor(cur).Take(entrySize * channelCount);
        layer.channels.resize(static_cast<std::size_t>(channelCount));
        for (model::Channel& channel : layer.channels) {
            channel.id = cur.I16();
            channel.storedLength = cur.Length(Wide());
        }
    }

    const std::int64_t blendPos = cur.Offset();
    if (!cur.PeekSignature(psd::kBlockSignature)) {
        ZQ_FAIL(ZQPSD_ERR_OUT_OF_BOUNDS, "layer record %lld: blend mode signature is not \"8BIM\"",
                static_cast<long long>(index));
    }
    cur.Skip(4);
    std::memcpy(layer.blendKey, cur.Take(4), 4);
    layer.opacity = cur.U8();
    layer.clipping = cur.U8();
    layer.flags = cur.U8();
    layer.filler = cur.U8();
    const std::int64_t extraLength = cur.U32();
    const std::int64_t extraStart = cur.Offset();
    const std::int64_t extraEnd = extraStart + extraLength;
    if (!legacy_ && extraEnd > limit) {
        ZQ_FAIL(ZQPSD_ERR_OUT_OF_BOUNDS, "layer record %lld runs past the layer info",
                static_cast<long long>(index));
    }

    // The mask data.
    cur.Seek(blendPos + 16);
    const std::uint32_t maskLength = cur.U32();
    const std::int64_t maskData = cur.Offset();
    if (maskLength > 0) {
        model::LayerMask& mask = layer.mask.emplace();
        blocks::ReadLayerMask(At(maskData), maskLength, mask);
        mask.stored = Span(maskData, maskLength);
    }

    // The blending ranges.
    cur.Seek(maskData + maskLength);
    const std::uint32_t rangesLength = cur.U32();
    layer.blendingRanges = Span(cur.Offset(), rangesLength);
    cur.Skip(rangesLength);

    // The Pascal name, padded with its length byte to a multiple of 4.
    const std::int64_t namePos = cur.Offset();
    const std::int64_t nameLength = cur.U8();
    // The legacy reader needs only the bytes it keeps.
    cur.Take(legacy_ ? std::min<std::int64_t>(nameLength, psd::kMaxNameLength) : nameLength);
    layer.name = Span(namePos + 1, nameLength);
    const std::int64_t nameEnd =
        namePos + ((nameLength + psd::kNamePadding) & ~(psd::kNamePadding - 1));

    if (legacy_) return ReadLegacyBlocks(nameEnd, layer);
    if (nameEnd > extraEnd) {
        ZQ_FAIL(ZQPSD_ERR_OUT_OF_BOUNDS, "layer record %lld: its name runs past its extra data",
                static_cast<long long>(index));
    }
    ReadBlocks(nameEnd, extraEnd, layer.blocks, 1);
    return extraEnd;
}

std::int64_t Walk::ReadLegacyBlocks(std::int64_t pos, model::Layer& layer)
{
    // Only "8BIM" is known: a block with any other signature ends the walk,
    // and its first byte begins the next record or the channel data. The
    // record ends where its blocks end.
    CZqByteCursor cur = At(pos);
    while (cur.PeekSignature(psd::kBlockSignature)) {
        const std::int64_t blockPos = cur.Offset();
        model::TaggedBlock& block = layer.blocks.emplace_back();
        std::memcpy(block.signature, cur.Take(4), 4);
        std::memcpy(block.key, cur.Take(4), 4);
        const std::uint32_t length = cur.U32();
        const std::int64_t data = cur.Offset();
        if (block.Is(psd::kUnicodeNameKey)) {
            // The name's first units must be in the file.
            CZqByteCursor units = At(data);
            const std::int64_t count = std::min<std::int64_t>(units.U32(), psd::kMaxNameLength);
            units.Take(2 * count);
        }
        cur.Seek(blockPos + 12 + length);
        cur.CheckPos();
        // What lies in the file of a block; the position after it is in the
        // file, so that is all of it.
        block.data = Span(data, length);
    }
    return cur.Offset();
}

std::int64_t Walk::ReadBlocks(std::int64_t pos, std::int64_t end,
                              std::vector<model::TaggedBlock>& blocks, std::int64_t padding)
{
    CZqByteCursor cur = At(pos);
    while (cur.Offset() + 12 <= end) {
        if (!cur.PeekSignature(psd::kBlockSignature) &&
            !cur.PeekSignature(psd::kLargeBlockSignature)) {
            break;
        }
        model::TaggedBlock& block = blocks.emplace_back();
        std::memcpy(block.signature, cur.Take(4), 4);
        std::memcpy(block.key, cur.Take(4), 4);
        const bool wide = Wide() && psd::HasLongLength(block.key);
        const std::uint64_t length = cur.Length(wide);
        const std::int64_t data = cur.Offset();
        if (length > static_cast<std::uint64_t>(end - data)) {
            ZQ_FAIL(ZQPSD_ERR_OUT_OF_BOUNDS, "tagged block \"%.4s\" runs past its section",
                    block.key);
        }
        block.data = Span(data, static_cast<std::int64_t>(length));
        // The padding follows the data's length, and the length does not
        // count it.
        const auto size = static_cast<std::int64_t>(length);
        cur.Seek(std::min(end, data + size + (padding - size % padding) % padding));
    }
    return cur.Offset();
}

void Walk::ReadResources()
{
    CZqByteCursor cur = At(resourcesPos_);
    const std::int64_t end = resourcesPos_ + 4 + cur.U32();
    const auto more = [&] {
        // The legacy walk is not bounded by the section length: it ends at
        // the first four bytes that are not "8BIM", after the last block
        // the next section's length field.
        if (legacy_) return cur.PeekSignature(psd::kBlockSignature);
        return cur.Offset() + 12 <= end;
    };
    while (more()) {
        model::Resource& resource = doc_.resources.emplace_back();
        std::memcpy(resource.signature, cur.Take(4), 4);
        resource.id = cur.U16();
        const std::int64_t nameLength = cur.U8();
        resource.name = Span(cur.Offset(), nameLength);
        cur.Skip(nameLength + ((1 + nameLength) & 1));
        const std::uint32_t dataSize = cur.U32();
        const std::int64_t data = cur.Offset();
        const std::int64_t next = data + ((std::int64_t{dataSize} + 1) & ~std::int64_t{1});
        if (!legacy_ && (data + std::int64_t{dataSize} > end || next > end + 1)) {
            ZQ_FAIL(ZQPSD_ERR_OUT_OF_BOUNDS, "image resource %u runs past its section",
                    resource.id);
        }
        resource.data = Span(data, dataSize);
        if (legacy_ && resource.id == psd::kLayerGroupsResource &&
            dataSize / 2 < doc_.layers.size()) {
            ZQ_FAIL(ZQPSD_ERR_INVALID, "resource 1026 holds fewer than two bytes per layer");
        }
        cur.Seek(next);
        if (legacy_) cur.CheckPos();
    }
}

std::int64_t Walk::LocateChannelData()
{
    CZqByteCursor cur = At(channelData_);
    cur.CheckPos();
    for (std::size_t i = 0; i < doc_.layers.size(); ++i) {
        model::Layer& layer = doc_.layers[i];
        for (std::size_t k = 0; k < layer.channels.size(); ++k) {
            model::Channel& channel = layer.channels[k];
            const std::int64_t planeStart = cur.Offset();
            const std::uint16_t compression = cur.U16();
            const std::uint16_t known =
                legacy_ ? psd::kCompressionRle : psd::kCompressionZipPredicted;
            if (compression > known) {
                ZQ_FAIL(ZQPSD_ERR_COMPRESSION_OR_SIZE,
                        "layer %zu, channel %d: compression %u is unknown", i, channel.id,
                        compression);
            }
            // Lengths are not yet known to be in the file: PSB's are 64-bit.
            if (channel.storedLength > static_cast<std::uint64_t>(file_.Size())) cur.Fail();
            const auto length = static_cast<std::int64_t>(channel.storedLength);
            channel.stored = Span(planeStart, length);
            cur.Seek(planeStart + length);
        }
    }
    return cur.Offset();
}

void Walk::ReadGlobalInfo(std::int64_t pos, std::int64_t end)
{
    if (pos + 4 > end) return;
    CZqByteCursor cur = At(pos);
    const std::uint32_t length = cur.U32();
    if (length > end - cur.Offset()) {
        ZQ_FAIL(ZQPSD_ERR_OUT_OF_BOUNDS, "the global layer mask info runs past its section");
    }
    doc_.hasGlobalMask = true;
    doc_.globalMask = Span(cur.Offset(), length);
    // The document's tagged blocks are each padded to four bytes.
    ReadBlocks(cur.Offset() + length, end, doc_.blocks, 4);
}

}  // namespace

void Walk::ReadLayersOfBlock()
{
    // 16- and 32-bit documents keep their layers in a document block of the
    // layer info's form: the count, the records, the channel data.
    for (std::size_t k = 0; k < doc_.blocks.size(); ++k) {
        const model::TaggedBlock& block = doc_.blocks[k];
        if (!block.Is(psd::kLayers16Key) && !block.Is(psd::kLayers32Key)) continue;
        const std::int64_t data = block.data.Offset();
        const std::int64_t end = data + block.data.Size();
        if (block.data.Size() < 2) return;
        const std::int16_t count = At(data).I16();
        if (count == INT16_MIN) ZQ_FAIL(ZQPSD_ERR_OUT_OF_BOUNDS, "layer count -32768");
        doc_.layersBlock = static_cast<int>(k);
        doc_.mergedTransparency = count < 0;
        ReadLayerRecords(LayerInfoAt{count < 0 ? -count : count, data + 2, end});
        if (doc_.layers.empty()) return;
        if (LocateChannelData() > end) {
            ZQ_FAIL(ZQPSD_ERR_OUT_OF_BOUNDS, "the channel data runs past its \"%.4s\" block",
                    block.key);
        }
        return;
    }
}

Rect PlaneRect(const model::Layer& layer, std::int16_t id)
{
    if (id >= psd::kChannelTransparency) return layer.bounds;
    if (!layer.mask) return Rect{};
    if (id == psd::kChannelRealUserMask && layer.mask->hasRealMask) return layer.mask->realRect;
    return layer.mask->rect;
}

model::Document ReadDocument(const std::shared_ptr<const model::Source>& source,
                             const ReadOptions& options)
{
    model::Document document;
    Walk walk(source, options, document);
    source->Read([&] { walk.Run(); });
    blocks::ReadDocumentProperties(document);
    for (model::Layer& layer : document.layers) blocks::ReadLayerProperties(layer);
    return document;
}

}  // namespace zq::reader
