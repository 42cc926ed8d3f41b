#include "document/document.h"

#include "document/text.h"
#include "reader/document_reader.h"
#include "reader/image_decode.h"

#include <algorithm>
#include <cstring>

namespace zq {

namespace {

LayerKind KindOf(const model::Layer& layer)
{
    if (!layer.properties.section) return LayerKind::Pixel;
    switch (layer.properties.section->type) {
        case psd::kSectionOpenFolder:
        case psd::kSectionClosedFolder: return LayerKind::GroupStart;
        case psd::kSectionBoundingDivider: return LayerKind::GroupEnd;
        default: return LayerKind::Pixel;
    }
}

reader::ReadOptions DocumentDialect()
{
    return reader::ReadOptions{reader::Dialect::Document, psd::kLargestSideLarge, false};
}

}  // namespace

CZqDocument::CZqDocument(const char* path)
    : source_(model::Source::OpenFile(path, platform::PathText::Utf8))
{
    model_ = reader::ReadDocument(source_, DocumentDialect());
    CheckSupported();
    Index();
}

CZqDocument::CZqDocument(const std::uint8_t* data, std::size_t size)
    : source_(model::Source::InMemory(data, size))
{
    model_ = reader::ReadDocument(source_, DocumentDialect());
    CheckSupported();
    Index();
}

void CZqDocument::CheckSupported() const
{
    const model::Header& h = model_.header;
    if (h.version != psd::kVersion) {
        ZQ_FAIL(ZQPSD_ERR_NOT_PSD, "a PSB (large document format) file: only PSD is read");
    }
    if (h.height > psd::kLargestSide || h.width > psd::kLargestSide) {
        ZQ_FAIL(ZQPSD_ERR_TOO_LARGE, "%u x %u pixels (at most %u a side)", h.width, h.height,
                psd::kLargestSide);
    }
    if (h.channels >= psd::kChannelLimit) {
        ZQ_FAIL(ZQPSD_ERR_NOT_PSD, "%u channels (at most %u are read)", h.channels,
                static_cast<unsigned>(psd::kChannelLimit - 1));
    }
    if (h.depth != psd::kDepth8) {
        ZQ_FAIL(ZQPSD_ERR_NOT_8BIT, "depth %u bits: only 8 bits per channel are read", h.depth);
    }
    if (h.mode != psd::kModeRgb) {
        ZQ_FAIL(ZQPSD_ERR_NOT_RGB, "colour mode %u: only RGB (3) is read", h.mode);
    }
    // The walk has read every layer channel's compression code already.
    struct Unread {
        std::size_t layer;
        std::int16_t channel;
        std::uint16_t compression;
    } unread{0, 0, psd::kCompressionRaw};
    source_->Read([&] {
        for (std::size_t i = 0; i < model_.layers.size(); ++i) {
            for (const model::Channel& channel : model_.layers[i].channels) {
                const std::uint16_t code = source_->At(channel.stored.Offset()).U16();
                if (code > psd::kCompressionRle && unread.compression == psd::kCompressionRaw) {
                    unread = Unread{i, channel.id, code};
                }
            }
        }
    });
    if (unread.compression != psd::kCompressionRaw) {
        ZQ_FAIL(ZQPSD_ERR_COMPRESSION_OR_SIZE,
                "layer %zu, channel %d: ZIP compression (%u) is not read", unread.layer,
                unread.channel, unread.compression);
    }
}

void CZqDocument::Index()
{
    const std::vector<model::Layer>& layers = model_.layers;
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
        if (node.kind == LayerKind::GroupStart) open.push_back(i);
        if (node.kind == LayerKind::GroupEnd && !open.empty()) open.pop_back();
    }

    // The Unicode name when the layer has one, else the Pascal name read as
    // Mac Roman.
    names_.reserve(layers.size());
    for (const model::Layer& layer : layers) {
        if (layer.properties.unicodeName) {
            names_.push_back(text::Utf16ToUtf8(*layer.properties.unicodeName));
        } else {
            const std::vector<std::uint8_t> bytes = layer.name.ToVector();
            names_.push_back(text::MacRomanToUtf8(bytes.data(), bytes.size()));
        }
    }
}

const model::Layer& CZqDocument::Layer(std::int32_t index) const
{
    if (index < 0 || static_cast<std::size_t>(index) >= model_.layers.size()) {
        ZQ_FAIL(ZQPSD_ERR_BAD_INDEX, "layer %d of %zu", index, model_.layers.size());
    }
    return model_.layers[static_cast<std::size_t>(index)];
}

const CZqDocument::Node& CZqDocument::TreeNode(std::int32_t index) const
{
    Layer(index);
    return nodes_[static_cast<std::size_t>(index)];
}

const std::string& CZqDocument::LayerName(std::int32_t index) const
{
    Layer(index);
    return names_[static_cast<std::size_t>(index)];
}

std::int32_t CZqDocument::GroupId(std::int32_t index) const
{
    Layer(index);
    const auto& groups = model_.properties.layerGroups;
    if (!groups || static_cast<std::size_t>(index) >= groups->size()) return 0;
    return (*groups)[static_cast<std::size_t>(index)];
}

void CheckBuffer(const void* pixels, std::int64_t width, std::int64_t height,
                 std::int64_t bytesPerPixel, std::size_t stride, std::size_t size)
{
    if (width <= 0 || height <= 0) return;
    const std::uint64_t row = static_cast<std::uint64_t>(width) * bytesPerPixel;
    if (pixels == nullptr || stride < row) {
        ZQ_FAIL(ZQPSD_ERR_ARGUMENT, "a null buffer or a stride below %llu bytes",
                static_cast<unsigned long long>(row));
    }
    // stride x (height - 1) + row, without overflow.
    const std::uint64_t rows = static_cast<std::uint64_t>(height - 1);
    if ((rows > 0 && stride > (UINT64_MAX - row) / rows) || size < rows * stride + row) {
        ZQ_FAIL(ZQPSD_ERR_BUFFER_TOO_SMALL, "the image needs %llu bytes",
                static_cast<unsigned long long>(rows * stride + row));
    }
}

void CZqDocument::ReadImage(std::int32_t index, void* pixels, std::size_t stride, std::size_t size,
                            PixelOrder order, bool applyUserMask) const
{
    if (index >= 0) Layer(index);
    if (index < 0) CheckMergedCompression();
    const Rect rect = reader::ImageRect(model_, index);
    CheckBuffer(pixels, rect.Width(), rect.Height(), 4, stride, size);
    PixelTarget target;
    target.pixels = static_cast<std::uint8_t*>(pixels);
    target.stride = static_cast<std::int64_t>(stride);
    target.order = order;
    target.applyUserMask = applyUserMask;
    reader::DecodeImage(*source_, model_, index, target);
}

void CZqDocument::CheckMergedCompression() const
{
    // The decoder of this build takes every code but raw for RLE; ZIP data
    // would come out as noise or a run-length error.
    std::uint16_t code = psd::kCompressionRaw;
    source_->Read([&] { code = source_->At(model_.merged.stored.Offset()).U16(); });
    if (code > psd::kCompressionRle) {
        ZQ_FAIL(ZQPSD_ERR_COMPRESSION_OR_SIZE, "the merged image's compression %u is not read",
                code);
    }
}

void CZqDocument::ReadMask(std::int32_t index, std::uint8_t* plane, std::size_t stride,
                           std::size_t size) const
{
    const model::Layer& layer = Layer(index);
    if (!layer.mask) ZQ_FAIL(ZQPSD_ERR_NO_MASK, "layer %d has no user mask", index);
    const Rect& rect = layer.mask->rect;
    CheckBuffer(plane, rect.Width(), rect.Height(), 1, stride, size);
    reader::DecodeUserMask(*source_, layer, plane, static_cast<std::int64_t>(stride));
}

}  // namespace zq
