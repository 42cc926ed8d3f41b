// The save driver: the document written section by section in file order.
#include "writer/document_save.h"

#include "blocks/layer_mask.h"
#include "format/byte_writer.h"
#include "platform/system.h"
#include "reader/document_reader.h"
#include "writer/packbits.h"

#include <algorithm>
#include <cstring>

namespace zq::writer {

namespace {

constexpr std::uint8_t kRawTag[2] = {0, psd::kCompressionRaw};

// Above this, a sum is too large for any 32-bit field whatever it exactly
// is; capping the terms keeps the sums from wrapping.
constexpr std::uint64_t kBeyond32Bits = std::uint64_t{1} << 40;
std::uint64_t Capped(std::uint64_t value)
{
    return std::min(value, kBeyond32Bits);
}

std::uint64_t Padded(std::uint64_t size, std::uint64_t multiple)
{
    return (size + multiple - 1) / multiple * multiple;
}

// The Pascal name with its length byte, padded to a multiple of 4.
std::uint64_t PaddedNameSize(std::uint64_t length)
{
    return length / psd::kNamePadding * psd::kNamePadding + psd::kNamePadding;
}

bool AllConstant(const std::vector<model::PlaneSamples>& planes)
{
    return !planes.empty() && std::all_of(planes.begin(), planes.end(), [&](const auto& p) {
        return p.constant && p.value == planes.front().value;
    });
}

// The extra data of a record: mask data, blending ranges and the name, each
// with its length field where it has one, and the tagged blocks.
std::uint64_t ExtraDataSize(const model::Layer& layer, std::uint64_t maskSize, bool wide)
{
    std::uint64_t size = 4 + maskSize + 4 +
                         static_cast<std::uint64_t>(layer.blendingRanges.Size()) +
                         PaddedNameSize(static_cast<std::uint64_t>(layer.name.Size()));
    for (const model::TaggedBlock& block : layer.blocks) {
        size += (wide && psd::HasLongLength(block.key) ? 16 : 12) +
                Capped(static_cast<std::uint64_t>(block.data.Size()));
    }
    return size;
}

// The record before its extra data: rectangle, channel count and entries,
// blend signature, key, opacity, clipping, flags, filler and the extra data
// length.
std::uint64_t RecordHeadSize(const model::Layer& layer, bool wide)
{
    return 16 + 2 + (wide ? 10 : 6) * layer.channels.size() + 16;
}

// A channel's plane: its width and height, 0 when it has no samples.
struct PlaneSize {
    std::uint64_t width = 0;
    std::uint64_t height = 0;
    bool Empty() const { return width == 0 || height == 0; }
};
PlaneSize SizeOf(const model::Layer& layer, const model::Channel& channel)
{
    const Rect rect = reader::PlaneRect(layer, channel.id);
    if (!rect.HasPixels()) return PlaneSize{};
    return PlaneSize{static_cast<std::uint64_t>(rect.Width()),
                     static_cast<std::uint64_t>(rect.Height())};
}

}  // namespace

CZqDocumentSave::CZqDocumentSave(const model::Document& document, const CZqFile& file,
                                 const SaveOptions& options)
    : document_(document), file_(file), options_(options)
{
}

void CZqDocumentSave::Prepare()
{
    CheckShape();
    SizeBuffers();
}

void CZqDocumentSave::Write()
{
    try {
        CheckLengths();
        // Nothing has been written up to here. While the document is
        // written, no reader of this library takes the unfinished file.
        if (!file_.LockForWriting()) {
            ZQ_FAIL(ZQPSD_ERR_FILE, "a reader of this library holds the file");
        }
        WriteSections();
        file_.Unlock();
    } catch (...) {
        // Whatever was written is no document: a failed save leaves an empty
        // file rather than one a reader could take for a document.
        file_.Discard();
        throw;
    }
}

void CZqDocumentSave::WriteSections()
{
    WriteHeader();
    WriteImageResources();
    WriteLayerSection();
    WriteMergedImage();
    output_.Flush();
}

void CZqDocumentSave::CheckShape() const
{
    const model::Header& h = document_.header;
    const std::uint32_t largest = h.Large() ? psd::kLargestSideLarge : psd::kWriterLargestSide;
    if (h.width < 1 || h.height < 1 || h.width > largest || h.height > largest) {
        ZQ_FAIL(ZQPSD_ERR_UNREPRESENTABLE, "%u x %u pixels (1 to %u a side)", h.width, h.height,
                largest);
    }
    if (document_.layers.size() > psd::kMostLayers) {
        ZQ_FAIL(ZQPSD_ERR_UNREPRESENTABLE, "%zu layers (at most %zu)", document_.layers.size(),
                psd::kMostLayers);
    }
    for (std::size_t i = 0; i < document_.layers.size(); ++i) {
        if (!document_.layers[i].bounds.Upright()) {
            ZQ_FAIL(ZQPSD_ERR_UNREPRESENTABLE, "layer %zu: inverted bounds", i);
        }
    }
}

void CZqDocumentSave::SizeBuffers()
{
    // Sized once for the widest row and the tallest plane encoded, so that
    // writing allocates nothing per row or layer. An empty layer writes no
    // rows, whatever its other side claims.
    std::uint64_t maxWidth = 0;
    std::uint64_t maxHeight = 0;
    const auto grow = [&](const Rect& r) {
        if (!r.HasPixels()) return;
        maxWidth = std::max(maxWidth, static_cast<std::uint64_t>(r.Width()));
        maxHeight = std::max(maxHeight, static_cast<std::uint64_t>(r.Height()));
    };
    grow(document_.header.Canvas());
    for (const model::Layer& layer : document_.layers) {
        grow(layer.bounds);
        if (layer.mask) grow(layer.mask->rect);
    }
    const auto widest = static_cast<std::size_t>(maxWidth);
    rowBuffer_.assign(widest + kPackBitsSlack, 0);
    packedRow_.assign(std::max(2 * widest, PackBitsBound(widest) + kPackBitsSlack), 0);
    rowByteCounts_.assign(2 * static_cast<std::size_t>(maxHeight) *
                              std::max<std::size_t>(4, document_.header.channels),
                          0);
}

// ---- Header, colour mode data, image resources ----

std::uint64_t CZqDocumentSave::WriteHeader()
{
    const model::Header& h = document_.header;
    std::uint8_t bytes[psd::kHeaderSize + 4];
    CZqByteWriter out(bytes);
    out.Bytes(psd::kFileSignature, 4);
    out.U16(h.version);
    out.Zeros(6);
    out.U16(h.channels);
    out.U32(h.height);
    out.U32(h.width);
    out.U16(h.depth);
    out.U16(h.mode);
    out.U32(static_cast<std::uint32_t>(document_.colorModeData.Size()));
    return Put(bytes, out.Offset()) + WriteStored(document_.colorModeData);
}

std::uint64_t CZqDocumentSave::WriteImageResources()
{
    // Every block's size is known up front: the section length goes first.
    const auto nameSize = [](const model::Resource& r) {
        return Padded(1 + static_cast<std::uint64_t>(r.name.Size()), 2);
    };
    std::uint64_t length = 0;
    for (const model::Resource& r : document_.resources) {
        length += 4 + 2 + nameSize(r) + 4 + Padded(static_cast<std::uint64_t>(r.data.Size()), 2);
    }
    if (length > UINT32_MAX) ZQ_FAIL(ZQPSD_ERR_UNREPRESENTABLE, "image resources over 4 GiB");
    std::uint8_t field[4];
    CZqByteWriter(field).U32(static_cast<std::uint32_t>(length));
    std::uint64_t written = Put(field, sizeof field);
    static constexpr std::uint8_t kZero = 0;
    for (const model::Resource& r : document_.resources) {
        std::uint8_t head[7];
        CZqByteWriter out(head);
        out.Bytes(r.signature, 4);
        out.U16(r.id);
        out.U8(static_cast<std::uint8_t>(r.name.Size()));
        written += Put(head, sizeof head) + WriteStored(r.name);
        if (r.name.Size() % 2 == 0) written += Put(&kZero, 1);
        std::uint8_t size[4];
        CZqByteWriter(size).U32(static_cast<std::uint32_t>(r.data.Size()));
        written += Put(size, sizeof size) + WriteStored(r.data);
        if (r.data.Size() % 2 != 0) written += Put(&kZero, 1);
    }
    return written;
}

// ---- The layer and mask section ----

std::uint64_t CZqDocumentSave::WriteLayerSection()
{
    const bool wide = Wide();
    const std::size_t lengthSize = wide ? 8 : 4;
    layerSectionPos_ = output_.Position();
    const bool empty = !document_.hasLayerSection && document_.layers.empty();
    std::uint8_t start[16] = {};
    CZqByteWriter head(start);
    head.Length(0, wide);  // the section length, patched at the end
    if (empty) return Put(start, head.Offset());
    head.Length(0, wide);  // the layer info length, patched at the end
    std::uint64_t written = Put(start, head.Offset());

    // The layers go in the layer info, or (16- and 32-bit documents read
    // so) in the document block that held them.
    std::uint64_t layerInfo = 0;
    if (document_.layersBlock < 0 && !document_.layers.empty()) {
        layerInfo = WriteLayerInfoBody();
        // The layer info is rounded up to an even length; readers that
        // follow the format skip the byte, and without it they would take
        // the global layer mask info one byte early.
        if (layerInfo % 2 != 0) {
            static constexpr std::uint8_t kZero = 0;
            layerInfo += Put(&kZero, 1);
        }
    }
    written += layerInfo;
    const std::uint64_t global = WriteGlobalInfo();
    written += global;

    // The lengths, now that they are known.
    PatchLength(layerSectionPos_, lengthSize + layerInfo + global, wide);
    PatchLength(layerSectionPos_ + static_cast<std::int64_t>(lengthSize), layerInfo, wide);
    return written;
}

std::uint64_t CZqDocumentSave::WriteLayerInfoBody()
{
    // Negative: the merged image's first extra channel is its transparency.
    const auto count = static_cast<std::int32_t>(document_.layers.size());
    std::uint8_t field[2];
    CZqByteWriter(field).I16(
        static_cast<std::int16_t>(document_.mergedTransparency ? -count : count));
    std::uint64_t written = Put(field, sizeof field) + WriteLayerRecords();
    for (std::size_t i = 0; i < document_.layers.size(); ++i) {
        written += WriteLayerChannels(i);
        if (options_.progress != nullptr) {
            options_.progress(options_.context, i + 1, document_.layers.size());
        }
        platform::YieldProcessor();
    }
    return written;
}

std::uint64_t CZqDocumentSave::WriteLayerRecords()
{
    const bool wide = Wide();
    channelInfoPos_.assign(document_.layers.size(), 0);
    std::uint64_t written = 0;
    for (std::size_t i = 0; i < document_.layers.size(); ++i) {
        const model::Layer& layer = document_.layers[i];
        const std::vector<std::uint8_t> mask =
            layer.mask ? blocks::LayerMaskBytes(*layer.mask) : std::vector<std::uint8_t>{};
        const std::uint64_t extra = ExtraDataSize(layer, mask.size(), wide);

        CZqByteBuilder record;
        record.Rect(layer.bounds);
        record.U16(static_cast<std::uint16_t>(layer.channels.size()));
        // The first channel's length follows the bounds, the channel count
        // and its id.
        channelInfoPos_[i] = output_.Position() + 20;
        for (const model::Channel& channel : layer.channels) {
            record.I16(channel.id);
            // Patched once the channel is written, where it differs.
            record.Length(ProvisionalLength(layer, channel), wide);
        }
        record.Bytes(psd::kBlockSignature, 4);
        record.Bytes(layer.blendKey, 4);
        record.U8(layer.opacity);
        record.U8(layer.clipping);
        record.U8(layer.flags);
        record.U8(layer.filler);
        record.U32(static_cast<std::uint32_t>(extra));
        record.U32(static_cast<std::uint32_t>(mask.size()));
        record.Bytes(mask.data(), mask.size());
        record.U32(static_cast<std::uint32_t>(layer.blendingRanges.Size()));
        const std::vector<std::uint8_t> ranges = layer.blendingRanges.ToVector();
        record.Bytes(ranges.data(), ranges.size());
        const std::vector<std::uint8_t> name = layer.name.ToVector();
        record.U8(static_cast<std::uint8_t>(name.size()));
        record.Bytes(name.data(), name.size());
        record.Zeros(PaddedNameSize(name.size()) - 1 - name.size());
        const std::vector<std::uint8_t> bytes = record.Take();
        written += Put(bytes.data(), bytes.size());
        for (const model::TaggedBlock& block : layer.blocks) {
            std::uint8_t fields[16];
            CZqByteWriter out(fields);
            out.Bytes(block.signature, 4);
            out.Bytes(block.key, 4);
            out.Length(static_cast<std::uint64_t>(block.data.Size()),
                       wide && psd::HasLongLength(block.key));
            written += Put(fields, out.Offset()) + WriteStored(block.data);
        }
    }
    return written;
}

std::uint64_t CZqDocumentSave::ProvisionalLength(const model::Layer& layer,
                                                 const model::Channel& channel) const
{
    if (!channel.samples.present) return static_cast<std::uint64_t>(channel.stored.Size());
    const PlaneSize size = SizeOf(layer, channel);
    if (size.Empty()) return 2;
    if (channel.samples.constant) return ConstantPlanesSize(size.width, size.height, 1);
    return 2 + size.width * size.height;
}

std::uint64_t CZqDocumentSave::WriteLayerChannels(std::size_t index)
{
    const model::Layer& layer = document_.layers[index];
    const std::int64_t entrySize = Wide() ? 10 : 6;
    std::uint64_t written = 0;
    for (std::size_t k = 0; k < layer.channels.size(); ++k) {
        const model::Channel& channel = layer.channels[k];
        const std::uint64_t length = WriteChannel(layer, channel);
        written += length;
        if (length != ProvisionalLength(layer, channel)) {
            PatchLength(channelInfoPos_[index] + entrySize * static_cast<std::int64_t>(k), length,
                        Wide());
        }
    }
    return written;
}

std::uint64_t CZqDocumentSave::WriteChannel(const model::Layer& layer,
                                            const model::Channel& channel)
{
    const model::PlaneSamples& samples = channel.samples;
    if (!samples.present) return WriteStored(channel.stored);
    const PlaneSize size = SizeOf(layer, channel);
    // A plane without samples is its raw tag alone.
    if (size.Empty()) return Put(kRawTag, sizeof kRawTag);
    if (samples.constant) return WriteConstantPlanes(samples.value, size.width, size.height, 1);
    return WritePlanes(&samples, 1, size.width, size.height);
}

std::uint64_t CZqDocumentSave::WriteGlobalInfo()
{
    std::uint64_t written = 0;
    if (document_.hasGlobalMask) {
        std::uint8_t field[4];
        CZqByteWriter(field).U32(static_cast<std::uint32_t>(document_.globalMask.Size()));
        written += Put(field, sizeof field) + WriteStored(document_.globalMask);
    }
    // The document's tagged blocks, each padded to four bytes (the padding
    // not counted in its length).
    static constexpr std::uint8_t kZeros[4] = {};
    for (std::size_t k = 0; k < document_.blocks.size(); ++k) {
        const model::TaggedBlock& block = document_.blocks[k];
        const bool layers = static_cast<int>(k) == document_.layersBlock;
        std::uint8_t fields[16];
        CZqByteWriter out(fields);
        out.Bytes(block.signature, 4);
        out.Bytes(block.key, 4);
        const bool wide = Wide() && psd::HasLongLength(block.key);
        const std::int64_t lengthPos = output_.Position() + 8;
        out.Length(layers ? 0 : static_cast<std::uint64_t>(block.data.Size()), wide);
        written += Put(fields, out.Offset());
        std::uint64_t size = 0;
        if (layers) {
            size = WriteLayerInfoBody();
            PatchLength(lengthPos, size, wide);
        } else {
            size = WriteStored(block.data);
        }
        written += size + Put(kZeros, static_cast<std::size_t>(Padded(size, 4) - size));
    }
    return written;
}

// ---- The merged image ----

std::uint64_t CZqDocumentSave::WriteMergedImage()
{
    const model::MergedImage& merged = document_.merged;
    if (merged.planes.empty()) return WriteStored(merged.stored);
    const std::uint64_t w = document_.header.width;
    const std::uint64_t h = document_.header.height;
    if (AllConstant(merged.planes)) {
        return WriteConstantPlanes(merged.planes.front().value, w, h, merged.planes.size());
    }
    return WritePlanes(merged.planes.data(), merged.planes.size(), w, h);
}

// ---- Output ----

std::uint64_t CZqDocumentSave::WriteStored(const model::Bytes& bytes)
{
    // A range of a source goes out a buffer at a time, copied under the
    // source's guard.
    const std::int64_t size = bytes.Size();
    if (size == 0) return 0;
    if (bytes.From() == nullptr) return Put(bytes.Data(), static_cast<std::size_t>(size));
    constexpr std::int64_t kPiece = static_cast<std::int64_t>(CZqFileOutput::kCapacity);
    for (std::int64_t done = 0; done < size;) {
        const std::int64_t piece = std::min(kPiece, size - done);
        bytes.From()->Copy(bytes.Offset() + done, piece,
                           output_.Reserve(static_cast<std::size_t>(piece)));
        done += piece;
    }
    return static_cast<std::uint64_t>(size);
}

void CZqDocumentSave::PatchLength(std::int64_t position, std::uint64_t value, bool wide)
{
    std::uint8_t bytes[8];
    CZqByteWriter out(bytes);
    out.Length(value, wide);
    output_.Patch(position, bytes, out.Offset());
}

// ---- Lengths ----

void CZqDocumentSave::CheckLengths()
{
    // In PSD the layer and mask section length, which counts the layer info,
    // its own length field and what follows it, must fit 32 bits. Encoded
    // planes are never larger than raw, so the raw sizes bound it; only when
    // that bound is too large are the planes sized exactly.
    if (Wide()) return;
    constexpr std::uint64_t kLimit = UINT32_MAX;
    std::uint64_t fixed =
        4 + 2 + 1 + 4 + Capped(static_cast<std::uint64_t>(document_.globalMask.Size()));
    for (const model::TaggedBlock& block : document_.blocks) {
        fixed += 12 + Padded(Capped(static_cast<std::uint64_t>(block.data.Size())), 4);
    }
    std::vector<std::uint64_t> maskSizes(document_.layers.size(), 0);
    for (std::size_t i = 0; i < document_.layers.size(); ++i) {
        const model::Layer& layer = document_.layers[i];
        if (layer.mask) maskSizes[i] = blocks::LayerMaskBytes(*layer.mask).size();
    }
    const auto total = [&](bool exact) {
        std::uint64_t sum = fixed;
        for (const model::Layer& layer : document_.layers) {
            sum += RecordHeadSize(layer, false) +
                   ExtraDataSize(layer, maskSizes[&layer - document_.layers.data()], false);
            for (const model::Channel& channel : layer.channels) {
                if (sum > kLimit) break;
                const PlaneSize size = SizeOf(layer, channel);
                if (exact && channel.samples.present && !channel.samples.constant &&
                    !size.Empty()) {
                    sum += Capped(StoredPlanesSize(&channel.samples, 1, size.width, size.height));
                } else {
                    sum += Capped(ProvisionalLength(layer, channel));
                }
            }
            if (sum > kLimit && exact) break;
        }
        return sum;
    };
    if (total(false) <= kLimit) return;
    if (total(true) > kLimit) {
        ZQ_FAIL(ZQPSD_ERR_UNREPRESENTABLE, "the layer info is too long for PSD (over 4 GiB)");
    }
}

}  // namespace zq::writer
