#include "document/document.h"

#include "document/text.h"
#include "platform/fault_guard.h"

#include <algorithm>
#include <cstring>

namespace zq {

namespace {

std::int32_t KindOf(const PsdLayerRecord& record)
{
    switch (record.sectionType) {
        case psd::kSectionOpenFolder:
        case psd::kSectionClosedFolder: return ZQPSD_LAYER_GROUP_START;
        case psd::kSectionBoundingDivider: return ZQPSD_LAYER_GROUP_END;
        default: return ZQPSD_LAYER_PIXEL;
    }
}

// Where a record's name lies in the file: its Unicode name's units, or the
// Pascal name's bytes.
struct NameSpan {
    std::int64_t at = 0;
    std::int64_t bytes = 0;
    bool unicode = false;
};

NameSpan NameSpanOf(const CZqPsdLoad& reader, const PsdLayerRecord& record)
{
    if (record.unicodeNamePos >= 0) {
        return NameSpan{record.unicodeNamePos, 2 * std::int64_t{record.unicodeNameUnits}, true};
    }
    // The open has read the name's bytes already, so they lie in the file;
    // the bound only keeps this independent of that.
    const CZqByteCursor length = reader.At(record.pascalNamePos);
    if (length.Remaining() < 1) return NameSpan{};
    const std::int64_t count =
        std::min<std::int64_t>(length.Data()[record.pascalNamePos], length.Remaining() - 1);
    return NameSpan{record.pascalNamePos + 1, count, false};
}

}  // namespace

CZqDocument::CZqDocument(const char* path)
    : reader_(path, psd::kReaderLargestSide, platform::PathText::Utf8)
{
    Index();
}

CZqDocument::CZqDocument(const std::uint8_t* data, std::size_t size)
    : reader_(data, size, psd::kReaderLargestSide)
{
    Index();
}

void CZqDocument::Index()
{
    const std::vector<PsdLayerRecord>& layers = reader_.Layers();
    const auto count = static_cast<std::int32_t>(layers.size());

    // The tree, from the top of the stack down: a group's record opens it,
    // its end marker closes it. A marker without an open group stays at the
    // top; a group never closed holds everything below it.
    nodes_.assign(layers.size(), Node{});
    std::vector<std::int32_t> open;
    for (std::int32_t i = count - 1; i >= 0; --i) {
        Node& node = nodes_[static_cast<std::size_t>(i)];
        node.kind = KindOf(layers[static_cast<std::size_t>(i)]);
        node.parent = open.empty() ? -1 : open.back();
        node.depth = static_cast<std::int32_t>(open.size());
        if (node.kind == ZQPSD_LAYER_GROUP_START) open.push_back(i);
        if (node.kind == ZQPSD_LAYER_GROUP_END && !open.empty()) open.pop_back();
    }

    // The names' bytes are found and copied out under the fault guard (the
    // work makes no object that a fault could skip), then decoded.
    std::vector<NameSpan> spans(layers.size());
    std::size_t total = 0;
    const auto find = [&] {
        for (std::size_t i = 0; i < layers.size(); ++i) {
            spans[i] = NameSpanOf(reader_, layers[i]);
            total += static_cast<std::size_t>(spans[i].bytes);
        }
    };
    if (!platform::GuardMappedReads(reader_.Data(), reader_.Size(), find)) {
        Fail(ZQPSD_ERR_OUT_OF_BOUNDS);
    }
    std::vector<std::uint8_t> bytes(std::max<std::size_t>(total, 1));
    const auto copy = [&] {
        std::size_t at = 0;
        for (const NameSpan& span : spans) {
            std::memcpy(bytes.data() + at, reader_.Data() + span.at,
                        static_cast<std::size_t>(span.bytes));
            at += static_cast<std::size_t>(span.bytes);
        }
    };
    if (!platform::GuardMappedReads(reader_.Data(), reader_.Size(), copy)) {
        Fail(ZQPSD_ERR_OUT_OF_BOUNDS);
    }
    names_.reserve(layers.size());
    std::size_t at = 0;
    for (const NameSpan& span : spans) {
        const std::uint8_t* name = bytes.data() + at;
        const auto length = static_cast<std::size_t>(span.bytes);
        names_.push_back(span.unicode ? text::Utf16BigEndianToUtf8(name, length / 2)
                                      : text::MacRomanToUtf8(name, length));
        at += length;
    }
}

const PsdLayerRecord& CZqDocument::Record(std::int32_t index) const
{
    if (index < 0 || static_cast<std::size_t>(index) >= reader_.Layers().size()) {
        Fail(ZQPSD_ERR_BAD_INDEX);
    }
    return reader_.Layers()[static_cast<std::size_t>(index)];
}

zqpsd_document_info CZqDocument::Info() const
{
    const PsdFileHeader& header = reader_.Header();
    const PsdResourceInfo& resources = reader_.Resources();
    zqpsd_document_info info{};
    info.width = static_cast<std::int32_t>(header.columns);
    info.height = static_cast<std::int32_t>(header.rows);
    info.layer_count = reader_.LayerCount();
    info.channels = header.channels;
    info.has_real_composite = resources.hasRealMergedData ? 1 : 0;
    info.has_resolution = resources.hasResolution ? 1 : 0;
    if (resources.hasResolution) {
        constexpr double kFixedOne = 65536.0;
        info.horizontal_resolution = resources.horizontalResolution / kFixedOne;
        info.vertical_resolution = resources.verticalResolution / kFixedOne;
    }
    return info;
}

zqpsd_layer_info CZqDocument::LayerInfo(std::int32_t index) const
{
    const PsdLayerRecord& record = Record(index);
    const Node& node = nodes_[static_cast<std::size_t>(index)];
    zqpsd_layer_info info{};
    info.kind = node.kind;
    info.parent = node.parent;
    info.depth = node.depth;
    // A layer of no pixels may be stored with its right or bottom edge
    // before its left or top; it is given as the empty rectangle it is, which
    // the writer takes back.
    info.bounds = record.bounds;
    info.bounds.right = std::max(info.bounds.right, info.bounds.left);
    info.bounds.bottom = std::max(info.bounds.bottom, info.bounds.top);
    info.visible = (record.flags & psd::kLayerHidden) == 0 ? 1 : 0;
    info.opacity = record.opacity;
    info.has_fill_opacity = record.hasFillOpacity ? 1 : 0;
    info.fill_opacity = record.fillOpacity;
    info.clipping = record.clipping != psd::kClippingBase ? 1 : 0;
    const bool groupKey = node.kind != ZQPSD_LAYER_PIXEL && record.hasSectionBlendKey;
    std::memcpy(info.blend_mode, groupKey ? record.sectionBlendKey : record.blendKey, 4);
    info.group_closed = record.sectionType == psd::kSectionClosedFolder ? 1 : 0;
    info.has_mask = record.maskDataLength > 0 ? 1 : 0;
    if (info.has_mask != 0) {
        info.mask_bounds = record.maskBounds;
        info.mask_bounds.right = std::max(info.mask_bounds.right, info.mask_bounds.left);
        info.mask_bounds.bottom = std::max(info.mask_bounds.bottom, info.mask_bounds.top);
        info.mask_default_color = record.maskDefaultColor;
        info.mask_enabled = (record.maskFlags & psd::kMaskDisabled) == 0 ? 1 : 0;
    }
    info.name_size = static_cast<std::int32_t>(names_[static_cast<std::size_t>(index)].size());
    info.group_id = std::max(record.groupId, 0);
    return info;
}

const std::string& CZqDocument::LayerName(std::int32_t index) const
{
    Record(index);
    return names_[static_cast<std::size_t>(index)];
}

void CheckBuffer(const void* pixels, std::int64_t width, std::int64_t height,
                 std::int64_t bytesPerPixel, std::size_t stride, std::size_t size)
{
    if (width <= 0 || height <= 0) return;
    const std::uint64_t row = static_cast<std::uint64_t>(width) * bytesPerPixel;
    if (pixels == nullptr || stride < row) Fail(ZQPSD_ERR_ARGUMENT);
    // stride x (height - 1) + row, without overflow.
    const std::uint64_t rows = static_cast<std::uint64_t>(height - 1);
    if (rows > 0 && stride > (UINT64_MAX - row) / rows) Fail(ZQPSD_ERR_BUFFER_TOO_SMALL);
    if (size < rows * stride + row) Fail(ZQPSD_ERR_BUFFER_TOO_SMALL);
}

void CZqDocument::ReadImage(std::int32_t index, void* pixels, std::size_t stride, std::size_t size,
                            std::uint32_t flags) const
{
    if ((flags & ~(ZQPSD_PIXELS_RGBA | ZQPSD_PIXELS_NO_MASK)) != 0) Fail(ZQPSD_ERR_ARGUMENT);
    if (index >= 0) Record(index);
    if (index < 0) CheckCompositeCompression();
    const RECT rect = reader_.ImageRect(index);
    CheckBuffer(pixels, ZqPsd_RectWidth(&rect), ZqPsd_RectHeight(&rect), 4, stride, size);
    PixelTarget target;
    target.pixels = static_cast<std::uint8_t*>(pixels);
    target.stride = static_cast<std::int64_t>(stride);
    target.order = (flags & ZQPSD_PIXELS_RGBA) != 0 ? PixelOrder::Rgba : PixelOrder::Bgra;
    target.applyUserMask = (flags & ZQPSD_PIXELS_NO_MASK) == 0;
    reader_.DecodeImage(index, target);
}

void CZqDocument::CheckCompositeCompression() const
{
    // The legacy decoder takes every code but raw for RLE; ZIP data would
    // come out as noise or a run-length error.
    std::uint16_t code = psd::kCompressionRaw;
    const auto read = [&] { code = reader_.At(reader_.ImageDataPos()).U16(); };
    if (!platform::GuardMappedReads(reader_.Data(), reader_.Size(), read)) {
        Fail(ZQPSD_ERR_OUT_OF_BOUNDS);
    }
    if (code > psd::kCompressionRle) Fail(ZQPSD_ERR_COMPRESSION_OR_SIZE);
}

void CZqDocument::ReadMask(std::int32_t index, std::uint8_t* plane, std::size_t stride,
                           std::size_t size) const
{
    const PsdLayerRecord& record = Record(index);
    if (record.maskDataLength == 0) Fail(ZQPSD_ERR_NO_MASK);
    const RECT& rect = record.maskBounds;
    CheckBuffer(plane, ZqPsd_RectWidth(&rect), ZqPsd_RectHeight(&rect), 1, stride, size);
    DecodeUserMask(reader_, record, plane, static_cast<std::int64_t>(stride));
}

}  // namespace zq
