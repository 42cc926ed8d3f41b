/*
 * Answers queries about one opened document and reads its pixels, masks and planes into caller
 * buffers. Both constructors take the same path: open the source, read the model from it, then
 * derive palette, channel names, tree, extents and layer names. Those tables run parallel to the
 * model's layers, so one index, checked by Layer, serves them together. Pixel reads take a
 * negative index for the merged image; they work out the rectangle, check the buffer against it,
 * and then hand over to a decoder. ReadImage picks between two decoders by what the header and the
 * stored compression codes allow.
 */
#include "document/document.h"

#include "common/text.h"
#include "compose/matte.h"
#include "reader/document_reader.h"
#include "reader/image_decode.h"
#include "reader/image_planes.h"

#include <algorithm>
#include <cstring>

namespace zq {

namespace {

// A layer without a section divider, or with a divider of some other type, counts as a pixel
// layer, so an unfamiliar type neither opens nor closes a group in Index.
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

// Shared by both constructors, so a file and a block of memory holding the same bytes are read
// under the same rules and size limit.
reader::ReadOptions DocumentDialect()
{
    return reader::ReadOptions{reader::Dialect::Document, psd::kLargestSideLarge, true};
}

// Whether the plane-by-plane decoder of RGB 8-bit documents (the legacy
// exports') reads layer index: a PSD of that kind whose planes are all raw
// or RLE.
bool LegacyDecodable(const model::Source& source, const model::Document& doc,
                     const model::Layer& layer)
{
    // The header is tested first, so other kinds of document are turned away without touching the
    // source.
    const model::Header& h = doc.header;
    if (h.version != psd::kVersion || h.depth != psd::kDepth8 || h.mode != psd::kModeRgb) {
        return false;
    }
    // Starts true: a layer with no channels has no plane that could stand in the way.
    bool decodable = true;
    source.Read([&] {
        for (const model::Channel& channel : layer.channels) {
            // A channel's stored bytes begin with its compression code, and the codes above RLE
            // are the ZIP kinds. A single such plane sends the whole layer to the general decoder,
            // since one decoder reads the complete image.
            if (source.At(channel.stored.Offset()).U16() > psd::kCompressionRle) decodable = false;
        }
    });
    return decodable;
}

// Whether the same decoder reads the merged image as the document API
// shows it: an RGB 8-bit PSD whose merged image is raw or RLE, with three
// planes, or four whose fourth is its transparency (that decoder takes the
// last plane as alpha).
bool MergedLegacyDecodable(const model::Source& source, const model::Document& doc)
{
    const model::Header& h = doc.header;
    if (h.version != psd::kVersion || h.depth != psd::kDepth8 || h.mode != psd::kModeRgb) {
        return false;
    }
    // A fourth plane that is not transparency, a spot channel for one, would be shown as alpha by
    // that decoder, so such a file goes the general way.
    if (h.channels != 3 && !(h.channels == 4 && reader::MergedHasTransparency(doc))) return false;
    // Starts false, unlike the layer test: without a stored compression code there is nothing to
    // accept.
    bool decodable = false;
    source.Read([&] {
        const model::Bytes& merged = doc.merged.stored;
        // The size test guards the two-byte read; a merged image of 0 or 1 bytes leaves the answer
        // false.
        decodable = merged.Size() >= 2 && source.At(merged.Offset()).U16() <= psd::kCompressionRle;
    });
    return decodable;
}

}  // namespace

// The model must be read before ReadColorData and Index, which work from it. If a step throws
// there is no object, so the other methods can count on complete tables.
CZqDocument::CZqDocument(const char* path)
    : source_(model::Source::OpenFile(path, platform::PathText::Utf8))
{
    model_ = reader::ReadDocument(source_, DocumentDialect());
    ReadColorData();
    Index();
}

CZqDocument::CZqDocument(const std::uint8_t* data, std::size_t size)
    : source_(model::Source::InMemory(data, size))
{
    model_ = reader::ReadDocument(source_, DocumentDialect());
    ReadColorData();
    Index();
}

// In other colour modes palette_ stays empty and transparentIndex_ stays -1; ReadImage and
// RenderRows pass the empty palette on as a null pointer.
void CZqDocument::ReadColorData()
{
    // An indexed document's palette: 256 reds, greens and blues; what the
    // file does not hold is black.
    if (model_.header.mode == psd::kModeIndexed) {
        // Zeroed first, then overwritten as far as the file goes. With 700 bytes held, the 256
        // reds, 256 greens and first 188 blues are copied and the last 68 blues stay 0; longer
        // data is cut at the palette's size.
        palette_.assign(psd::kPaletteSize, 0);
        const std::int64_t held =
            std::min<std::int64_t>(model_.colorModeData.Size(), psd::kPaletteSize);
        source_->Copy(model_.colorModeData.Offset(), held, palette_.data());
        if (model_.properties.transparentIndex) {
            transparentIndex_ = *model_.properties.transparentIndex;
        }
    }
    // The merged image's extra channels, after its colour and transparency,
    // are named in order.
    for (const std::u16string& name : model_.properties.channelNames) {
        channelNames_.push_back(text::Utf16ToUtf8(name));
    }
}

// Fills nodes_, extents_ and names_, one entry for each layer record in the model's order. The
// extents need the finished tree, so the first loop must be complete before the second.
void CZqDocument::Index()
{
    const std::vector<model::Layer>& layers = model_.layers;
    const auto count = static_cast<std::int32_t>(layers.size());

    // The tree, from the top of the stack down: a group's record opens it,
    // its end marker closes it. A marker without an open group stays at the
    // top; a group never closed holds everything below it.
    nodes_.assign(layers.size(), Node{});
    std::vector<std::int32_t> open;
    // Records are stored bottom first, so a group reads as marker, members, group record. With
    // marker 0, layer 1 and group 2, the walk meets 2 (parent -1, depth 0), then 1 (parent 2,
    // depth 1), then 0 (parent 2, depth 1), which closes the group.
    for (std::int32_t i = count - 1; i >= 0; --i) {
        Node& node = nodes_[static_cast<std::size_t>(i)];
        node.kind = KindOf(layers[static_cast<std::size_t>(i)]);
        // Parent and depth are taken before the stack changes, so a group's node names the group
        // around it and not itself, while a marker still counts as inside the group it closes.
        node.parent = open.empty() ? -1 : open.back();
        node.depth = static_cast<std::int32_t>(open.size());
        if (node.kind == LayerKind::GroupStart) open.push_back(i);
        if (node.kind == LayerKind::GroupEnd && !open.empty()) open.pop_back();
    }

    // Extents: a layer's bounds; a group's, the union of its members' that
    // have pixels.
    extents_.assign(layers.size(), Rect{});
    for (std::int32_t i = 0; i < count; ++i) {
        if (nodes_[static_cast<std::size_t>(i)].kind != LayerKind::Pixel) continue;
        const Rect own = layers[static_cast<std::size_t>(i)].bounds;
        extents_[static_cast<std::size_t>(i)] = own;
        // A layer without pixels keeps its own bounds as its extent but must not stretch the
        // groups around it.
        if (!own.HasPixels()) continue;
        // Climbs through the enclosing groups, nested ones included. A parent's index is higher
        // than its child's, because the walk above opened it earlier, so the climb ends at -1.
        for (std::int32_t p = nodes_[static_cast<std::size_t>(i)].parent; p >= 0;
             p = nodes_[static_cast<std::size_t>(p)].parent) {
            Rect& group = extents_[static_cast<std::size_t>(p)];
            // The first member with pixels replaces the empty start value and later ones join it:
            // members spanning 10 to 20 and 40 to 50 across give a group from 10 to 50.
            group = group.HasPixels() ? Union(group, own) : own;
        }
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

// The range check that the other per-index methods lean on. The reference points into model_ and
// is good as long as the document is.
const model::Layer& CZqDocument::Layer(std::int32_t index) const
{
    if (index < 0 || static_cast<std::size_t>(index) >= model_.layers.size()) {
        ZQ_FAIL(ZQPSD_ERR_BAD_INDEX, "layer %d of %zu", index, model_.layers.size());
    }
    return model_.layers[static_cast<std::size_t>(index)];
}

const CZqDocument::Node& CZqDocument::TreeNode(std::int32_t index) const
{
    // Called for its range check alone; nodes_ has as many entries as the model has layers, so the
    // same index is then valid here. LayerName and Extent do likewise.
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
    // The id list comes from its own resource and may be shorter than the layer list; a layer past
    // its end has no group, which is 0.
    if (!groups || static_cast<std::size_t>(index) >= groups->size()) return 0;
    return (*groups)[static_cast<std::size_t>(index)];
}

void CheckBuffer(const void* pixels, std::int64_t width, std::int64_t height,
                 std::int64_t bytesPerPixel, std::size_t stride, std::size_t size)
{
    // An empty image touches no memory, so a null buffer or a zero stride passes for it.
    if (width <= 0 || height <= 0) return;
    const std::uint64_t row = static_cast<std::uint64_t>(width) * bytesPerPixel;
    if (pixels == nullptr || stride < row) {
        ZQ_FAIL(ZQPSD_ERR_ARGUMENT, "a null buffer or a stride below %llu bytes",
                static_cast<unsigned long long>(row));
    }
    // stride x (height - 1) + row, without overflow.
    const std::uint64_t rows = static_cast<std::uint64_t>(height - 1);
    // The division comes first so that the product after it cannot wrap round and let a small
    // buffer through; a single row has rows 0 and skips the division.
    if ((rows > 0 && stride > (UINT64_MAX - row) / rows) || size < rows * stride + row) {
        ZQ_FAIL(ZQPSD_ERR_BUFFER_TOO_SMALL, "the image needs %llu bytes",
                static_cast<unsigned long long>(rows * stride + row));
    }
}

// Two decoders can serve this call, and both get the same rectangle and buffer check. What differs
// is who removes the white matte of the merged image: this method after the first decoder, the
// decoder itself in the second case.
void CZqDocument::ReadImage(std::int32_t index, void* pixels, std::size_t stride, std::size_t size,
                            PixelOrder order, bool applyUserMask, bool stored) const
{
    if (index >= 0) Layer(index);
    const Rect rect = reader::ImageRect(model_, index);
    CheckBuffer(pixels, rect.Width(), rect.Height(), 4, stride, size);
    const bool legacy = index >= 0 ? LegacyDecodable(*source_, model_, Layer(index))
                                   : MergedLegacyDecodable(*source_, model_);
    if (legacy) {
        PixelTarget target;
        target.pixels = static_cast<std::uint8_t*>(pixels);
        target.stride = static_cast<std::int64_t>(stride);
        target.order = order;
        target.applyUserMask = applyUserMask;
        reader::DecodeImage(*source_, model_, index, target);
        // Three planes carry no alpha, so there is no matte to remove. With four, black at alpha
        // 128 is stored as about 127 and goes back to 0. With `stored` the caller wants the file's
        // values, so the step is skipped.
        if (index < 0 && !stored && model_.header.channels == 4) {
            for (std::int64_t y = 0; y < rect.Height(); ++y) {
                compose::UnmatteStoredRow(target.pixels + static_cast<std::size_t>(y) * stride,
                                          rect.Width());
            }
        }
        return;
    }
    reader::ImageOutput out;
    out.form = reader::ImageOutput::Form::Rgba8;
    out.pixels = static_cast<std::uint8_t*>(pixels);
    out.stride = static_cast<std::int64_t>(stride);
    out.order = order;
    out.applyUserMask = applyUserMask;
    out.unmatte = index < 0 && !stored;
    // Filled from the header and the palette data; the colour channel count and the alpha flag are
    // passed as 0 and false, the same way RenderRows does it.
    out.color = ColorInfo{model_.header.mode,
                          model_.header.depth,
                          0,
                          false,
                          palette_.empty() ? nullptr : palette_.data(),
                          transparentIndex_};
    reader::DecodeAnyImage(*source_, model_, index, out);
}

std::size_t CZqDocument::BytesPerSample() const
{
    return model_.header.depth == psd::kDepth16 ? 2 : model_.header.depth == psd::kDepth32 ? 4 : 1;
}

// The layout is worked out before the buffer check because the pixel size depends on it: three
// colours and transparency at depth 16 take 4 x 2 = 8 bytes a pixel.
void CZqDocument::ReadNative(std::int32_t index, void* samples, std::size_t stride,
                             std::size_t size) const
{
    if (index >= 0) Layer(index);
    const Rect rect = reader::ImageRect(model_, index);
    const reader::NativeLayout layout =
        index < 0 ? reader::MergedLayout(model_) : reader::LayerLayout(model_, Layer(index));
    CheckBuffer(samples, rect.Width(), rect.Height(),
                static_cast<std::int64_t>(layout.PixelBytes()), stride, size);
    reader::ImageOutput out;
    out.form = reader::ImageOutput::Form::Native;
    out.pixels = static_cast<std::uint8_t*>(samples);
    out.stride = static_cast<std::int64_t>(stride);
    reader::DecodeAnyImage(*source_, model_, index, out);
}

void CZqDocument::ReadPlane(std::int32_t index, std::int16_t channel, void* samples,
                            std::size_t stride, std::size_t size) const
{
    // The merged image's planes cover the canvas. A layer's rectangle is asked for by channel,
    // since a mask plane has a rectangle apart from the layer's bounds.
    Rect rect = model_.header.Canvas();
    if (index >= 0) rect = reader::PlaneRect(Layer(index), channel);
    CheckBuffer(samples, rect.Width(), rect.Height(), static_cast<std::int64_t>(BytesPerSample()),
                stride, size);
    reader::DecodePlaneSamples(*source_, model_, index, channel,
                               static_cast<std::uint8_t*>(samples),
                               static_cast<std::int64_t>(stride));
}

Rect CZqDocument::Extent(std::int32_t index) const
{
    Layer(index);
    return extents_[static_cast<std::size_t>(index)];
}

const std::string& CZqDocument::ChannelName(std::int32_t channel) const
{
    // Returned by reference for a plane that has no name, so it has to outlive the call. A channel
    // number out of range is an error instead.
    static const std::string kNone;
    if (channel < 0 || channel >= model_.header.channels) {
        ZQ_FAIL(ZQPSD_ERR_BAD_INDEX, "channel %d of %u", channel, model_.header.channels);
    }
    // Names belong to the planes after the colour and the transparency.
    const std::int32_t first =
        std::min<std::int32_t>(reader::ModeChannels(model_.header), model_.header.channels) +
        (reader::MergedHasTransparency(model_) ? 1 : 0);
    const std::int32_t k = channel - first;
    if (k < 0 || static_cast<std::size_t>(k) >= channelNames_.size()) return kNone;
    return channelNames_[static_cast<std::size_t>(k)];
}

// Tells two cases apart: a layer without a mask is an error, while a mask without a stored plane
// gives false, and the caller then fills in the default colour.
bool CZqDocument::ReadMaskSamples(std::int32_t index, std::int16_t channel, void* samples,
                                  std::size_t stride, std::size_t size) const
{
    const model::Layer& layer = Layer(index);
    if (!layer.mask) ZQ_FAIL(ZQPSD_ERR_NO_MASK, "layer %d has no user mask", index);
    // Looked up before ReadPlane, so that a false result leaves the buffer neither checked nor
    // written.
    const bool stored = std::any_of(layer.channels.begin(), layer.channels.end(),
                                    [&](const model::Channel& c) { return c.id == channel; });
    if (!stored) return false;
    ReadPlane(index, channel, samples, stride, size);
    return true;
}

void CZqDocument::ReadMask(std::int32_t index, std::uint8_t* plane, std::size_t stride,
                           std::size_t size) const
{
    const model::Layer& layer = Layer(index);
    if (!layer.mask) ZQ_FAIL(ZQPSD_ERR_NO_MASK, "layer %d has no user mask", index);
    const Rect& rect = layer.mask->rect;
    // The output is one byte a pixel at whatever depth the document has, so the check uses 1 and
    // not BytesPerSample.
    CheckBuffer(plane, rect.Width(), rect.Height(), 1, stride, size);
    if (!rect.HasPixels()) return;
    const auto width = static_cast<std::size_t>(rect.Width());
    const auto height = static_cast<std::size_t>(rect.Height());
    const std::size_t bytes = BytesPerSample();
    // One-byte samples go straight into the caller's rows.
    if (bytes == 1) {
        if (!ReadMaskSamples(index, psd::kChannelUserMask, plane, stride, size)) {
            for (std::size_t y = 0; y < height; ++y) {
                std::memset(plane + y * stride, layer.mask->defaultColor, width);
            }
        }
        return;
    }
    // Wider samples through a buffer of their own, to levels.
    std::vector<std::uint8_t> samples(width * height * bytes);
    if (!ReadMaskSamples(index, psd::kChannelUserMask, samples.data(), width * bytes,
                         samples.size())) {
        for (std::size_t y = 0; y < height; ++y) {
            // The default colour is a single byte already, so it needs no conversion from the
            // document's depth.
            std::memset(plane + y * stride, layer.mask->defaultColor, width);
        }
        return;
    }
    // Converted row by row, because the packed source and the caller's plane have different
    // strides; the padding after each row is left alone.
    for (std::size_t y = 0; y < height; ++y) {
        SamplesToLevels(model_.header.depth, samples.data() + y * width * bytes,
                        static_cast<std::int64_t>(width), plane + y * stride);
    }
}

// Describes the wanted form and leaves the decoding to the returned object. With rgba8 the
// colorChannels argument plays no part.
std::unique_ptr<reader::CZqImageRows> CZqDocument::RenderRows(std::int32_t index, int colorChannels,
                                                              bool rgba8) const
{
    if (index >= 0) Layer(index);
    reader::ImageOutput form;
    reader::NativeLayout layout;
    if (rgba8) {
        form.form = reader::ImageOutput::Form::Rgba8;
        // The user mask stays out of the alpha here, so the rows show the layer's own
        // transparency.
        form.applyUserMask = false;
        form.unmatte = index < 0;
        form.color = ColorInfo{model_.header.mode,
                               model_.header.depth,
                               0,
                               false,
                               palette_.empty() ? nullptr : palette_.data(),
                               transparentIndex_};
    } else {
        layout.depth = model_.header.depth;
        layout.bytesPerSample = BytesPerSample();
        layout.colorChannels = colorChannels;
        // Slots list channel ids in output order. For three colours a layer gets 0, 1, 2, -1, and
        // a merged RGB image with transparency gets 0, 1, 2, 3.
        for (int k = 0; k < colorChannels; ++k) {
            layout.slots.push_back(static_cast<std::int16_t>(k));
        }
        // A layer's transparency; the merged image's plane after its colour
        // where it has transparency, else none (opaque).
        const bool mergedAlpha = index < 0 && reader::MergedHasTransparency(model_);
        layout.slots.push_back(mergedAlpha
                                   ? static_cast<std::int16_t>(reader::ModeChannels(model_.header))
                                   : static_cast<std::int16_t>(psd::kChannelTransparency));
        // Set even where no transparency is stored, so the pixel size depends on colorChannels and
        // the depth and not on the layer.
        layout.hasAlpha = true;
        form.form = reader::ImageOutput::Form::Native;
        form.layout = &layout;
    }
    return std::make_unique<reader::CZqImageRows>(*source_, model_, index, form);
}

}  // namespace zq
