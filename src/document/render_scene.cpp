#include "document/render_scene.h"

#include "blocks/adjustment_settings.h"
#include "blocks/artboard.h"
#include "blocks/layer_block.h"
#include "blocks/layer_content.h"
#include "blocks/solid_color_fill.h"
#include "common/error.h"
#include "platform/workers.h"
#include "reader/document_reader.h"
#include "reader/image_planes.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>
#include <optional>

namespace zq {

namespace {

// How a document's layers reach the compositor: the colour model drawn in,
// and whether as the library's 8-bit RGBA (indexed and bitmap documents) or
// as native samples of the model's channels (RGB of 8 bits thus as RGBA).
struct SceneForm {
    compose::ColorModel model = compose::ColorModel::kRgb;
    bool rgba8 = true;
};

SceneForm FormOf(const model::Header& header)
{
    switch (header.mode) {
        case psd::kModeRgb: return {compose::ColorModel::kRgb, false};
        case psd::kModeGrayscale:
        case psd::kModeDuotone:
        case psd::kModeMultichannel: return {compose::ColorModel::kGray, false};
        case psd::kModeCmyk: return {compose::ColorModel::kCmyk, false};
        case psd::kModeLab: return {compose::ColorModel::kLab, false};
        default: return {};  // indexed, bitmap
    }
}

compose::SampleFormat SampleFormatOf(std::size_t bytes)
{
    return bytes == 2   ? compose::SampleFormat::kUint16
           : bytes == 4 ? compose::SampleFormat::kFloat
                        : compose::SampleFormat::kUint8;
}

// Runs decode(k) for each k in [0, count), pixels(k) pixels each: on the
// caller's thread, or on the library's workers when there are any and
// enough to decode, the largest first. A failure is that of the first k
// that fails, however many threads decode.
template <typename Pixels, typename Decode>
void DecodeAll(std::size_t count, const Pixels& pixels, const Decode& decode)
{
    // Decodes of at least this many pixels in all are worth waking the
    // workers for.
    constexpr std::size_t kPixelsForWorkers = std::size_t{1} << 19;
    std::size_t total = 0;
    for (std::size_t k = 0; k < count; ++k) total += pixels(k);
    const std::size_t workers =
        total < kPixelsForWorkers ? 1 : std::min(platform::WorkerCount(), count);
    if (workers <= 1) {
        for (std::size_t k = 0; k < count; ++k) decode(k);
        return;
    }
    std::vector<std::size_t> order(count);
    for (std::size_t k = 0; k < count; ++k) order[k] = k;
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return pixels(a) > pixels(b); });
    std::vector<std::int32_t> status(count, ZQPSD_OK);
    std::atomic<std::size_t> next{0};
    platform::RunOnWorkers(workers, [&](std::size_t) {
        for (;;) {
            const std::size_t k = next.fetch_add(1, std::memory_order_relaxed);
            if (k >= order.size()) return;
            const std::size_t job = order[k];
            try {
                decode(job);
            } catch (const CZqError& error) {
                status[job] = error.Code();
            } catch (const std::bad_alloc&) {
                status[job] = ZQPSD_ERR_NO_MEMORY;
            } catch (...) {
                status[job] = InternalErrorStatus("layer decode");
            }
        }
    });
    for (std::size_t job = 0; job < count; ++job) {
        if (status[job] == ZQPSD_OK) continue;
        // The first failure again on this thread, for its message.
        decode(job);
        Fail(status[job]);
    }
}

// Band buffers of every layer together hold about this many bytes, and a
// band at least this many pixels (so that its tiles are worth the workers).
constexpr std::size_t kBandBytes = std::size_t{8} << 20;
constexpr std::int64_t kBandPixels = 256 * 1024;
// Bands are whole rows of the compositor's tiles where they can be.
constexpr std::int64_t kBandRowStep = 64;

// Hands the compositor rows of a layer's band.
std::int32_t FetchBand(void* context, const Rect& area, void* target, std::size_t stride)
{
    const auto& band = *static_cast<const CZqRenderScene::LayerBand*>(context);
    if (area.top < band.top || area.bottom > band.bottom) return ZQPSD_ERR_ARGUMENT;
    const std::size_t offset = static_cast<std::size_t>(area.left - band.bounds.left) * band.pixel;
    const std::size_t bytes = static_cast<std::size_t>(area.right - area.left) * band.pixel;
    for (std::int32_t y = area.top; y < area.bottom; ++y) {
        std::memcpy(
            static_cast<std::uint8_t*>(target) + static_cast<std::size_t>(y - area.top) * stride,
            band.samples.get() + static_cast<std::size_t>(y - band.top) * band.stride + offset,
            bytes);
    }
    return ZQPSD_OK;
}

compose::BlendMode ModeOf(const char key[4])
{
    compose::BlendMode mode = compose::BlendMode::kNormal;
    compose::BlendModeFromKey(key, &mode);
    return mode;
}

// The record's blending ranges ("blend if"): for the composite grey and each
// colour channel, the layer's own range, then the one under it; each four
// bytes, the black limits and the white limits. Ranges that pass every value
// are none.
compose::BlendRanges BlendIfOf(const model::Layer& layer, int channels)
{
    compose::BlendRanges ranges;
    const std::vector<std::uint8_t> bytes = layer.blendingRanges.ToVector();
    const auto range = [&](std::size_t at) {
        // Each limit pair is stored high byte, low byte.
        return compose::BlendRange{bytes[at + 1] / 255.0f, bytes[at] / 255.0f,
                                   bytes[at + 3] / 255.0f, bytes[at + 2] / 255.0f};
    };
    bool passesAll = true;
    for (std::size_t c = 0; c <= static_cast<std::size_t>(channels) && 8 * c + 8 <= bytes.size();
         ++c) {
        compose::ChannelBlendRanges& r = c == 0 ? ranges.gray : ranges.channels[c - 1];
        r.self = range(8 * c);
        r.under = range(8 * c + 4);
        for (std::size_t k = 0; k < 8; k += 4) {
            passesAll = passesAll && bytes[8 * c + k] == 0 && bytes[8 * c + k + 1] == 0 &&
                        bytes[8 * c + k + 2] == 255 && bytes[8 * c + k + 3] == 255;
        }
    }
    ranges.present = !passesAll && bytes.size() >= 8;
    return ranges;
}

}  // namespace

CZqRenderScene::CZqRenderScene(const CZqDocument& document, std::int32_t only)
{
    const model::Document& model = document.Model();
    const std::int32_t count = document.LayerCount();
    // A document without layers is its merged image; one with transparency
    // as the library's 8-bit RGBA, which takes the white matte back out.
    SceneForm form = FormOf(model.header);
    if (count == 0 && reader::MergedHasTransparency(model)) form = SceneForm{};
    const int channels = compose::ColorChannels(form.model);
    const std::size_t sampleBytes = form.rgba8 ? 1 : document.BytesPerSample();
    const std::size_t pixelBytes = form.rgba8 ? 4 : (channels + 1) * sampleBytes;
    const compose::SampleFormat samples = SampleFormatOf(sampleBytes);
    // Masks are native at any depth; a bitmap's unpacked bits are bytes.
    const compose::SampleFormat maskSamples = SampleFormatOf(document.BytesPerSample());
    struct MaskJob {
        std::int32_t layer;
        std::int16_t channel;
        std::vector<std::uint8_t>* plane;
        std::size_t stride;
        std::size_t pixels;
    };
    std::vector<MaskJob> masks;
    document_ = &document;
    form_ = {channels, form.rgba8};
    output_.model = form.model;
    output_.mode = model.header.mode;
    output_.depth = form.rgba8 ? psd::kDepth8 : model.header.depth;
    std::vector<std::int32_t> nodeOf(static_cast<std::size_t>(count), -1);
    std::int32_t nodes = 0;
    for (std::int32_t i = 0; i < count; ++i) {
        if (document.TreeNode(i).kind != LayerKind::GroupEnd) nodeOf[i] = nodes++;
    }
    nodes_.resize(static_cast<std::size_t>(count == 0 ? 1 : nodes));
    bands_.resize(nodes_.size());
    masks_.resize(nodes_.size());
    paths_.resize(nodes_.size());
    adjustments_.resize(nodes_.size());

    for (std::int32_t i = 0; i < count; ++i) {
        const std::int32_t k = nodeOf[i];
        if (k < 0) continue;
        const model::Layer& layer = model.layers[static_cast<std::size_t>(i)];
        const CZqDocument::Node& tree = document.TreeNode(i);
        const model::LayerProperties& properties = layer.properties;
        compose::Node& node = nodes_[static_cast<std::size_t>(k)];
        const bool group = tree.kind == LayerKind::GroupStart;
        node.kind = group ? compose::NodeKind::kGroup : compose::NodeKind::kPixels;
        node.parent = tree.parent >= 0 ? nodeOf[tree.parent] : -1;
        node.visible = layer.Visible();
        node.opacity = layer.opacity / 255.0f;
        node.fill = properties.fillOpacity.value_or(255) / 255.0f;
        node.clipped = layer.clipping != psd::kClippingBase;
        // A group's mode is its section divider's ("pass" for pass-through).
        const bool groupKey = group && properties.section && properties.section->hasBlendKey;
        node.blend = ModeOf(groupKey ? properties.section->blendKey : layer.blendKey);
        node.blendClippedAsGroup = properties.blendClippedAsGroup.value_or(true);
        node.blendInteriorEffectsAsGroup = properties.blendInteriorAsGroup.value_or(false);
        if (properties.knockout && *properties.knockout != 0) {
            node.knockout =
                *properties.knockout == 2 ? compose::Knockout::kDeep : compose::Knockout::kShallow;
        }
        node.blendIf = BlendIfOf(layer, channels);

        // Layers hidden themselves or by a group are not drawn, nor decoded;
        // a layer rendered alone shows however it is set.
        bool shown = node.visible || i == only;
        for (std::int32_t p = tree.parent; shown && p >= 0; p = document.TreeNode(p).parent) {
            shown = document.Layer(p).Visible() || p == only;
        }
        if (i == only) node.visible = true;
        if (!shown) continue;

        if (!group && layer.bounds.HasPixels()) {
            node.bounds = layer.bounds;
            LayerBand& band = bands_[static_cast<std::size_t>(k)];
            band.layer = i;
            band.bounds = layer.bounds;
            band.pixel = pixelBytes;
            node.pixels = compose::ImageSource{samples, nullptr, 0, &FetchBand, &band};
        }
        if (layer.mask) {
            const model::LayerMask& m = *layer.mask;
            // Where the mask plane was rendered from the vector mask (which
            // is drawn from its path), the real user mask is the one.
            const bool real = m.hasRealMask && (m.flags & psd::kMaskFromOtherData) != 0 &&
                              std::any_of(layer.channels.begin(), layer.channels.end(),
                                          [](const model::Channel& c) {
                                              return c.id == psd::kChannelRealUserMask;
                                          });
            const std::int16_t channel = real ? psd::kChannelRealUserMask : psd::kChannelUserMask;
            const bool stored =
                std::any_of(layer.channels.begin(), layer.channels.end(),
                            [channel](const model::Channel& c) { return c.id == channel; });
            node.mask.present = true;
            node.mask.enabled = real ? (m.realFlags & psd::kMaskDisabled) == 0 : m.Enabled();
            node.mask.bounds = real ? m.realRect : m.rect;
            node.mask.defaultColor = real ? m.realDefaultColor : m.defaultColor;
            // Without a plane the mask is its default colour throughout.
            if (!stored) node.mask.bounds = Rect{};
            if ((m.flags & psd::kMaskHasParameters) != 0) {
                if ((m.parameters & psd::kUserMaskDensity) != 0) {
                    node.mask.density = m.userDensity / 255.0f;
                }
                if ((m.parameters & psd::kUserMaskFeather) != 0) {
                    node.mask.feather = static_cast<float>(m.userFeather);
                }
            }
            const Rect& r = node.mask.bounds;
            if (r.HasPixels() && node.mask.enabled) {
                const auto w = static_cast<std::size_t>(r.Width());
                const auto h = static_cast<std::size_t>(r.Height());
                const std::size_t bytes = document.BytesPerSample();
                std::vector<std::uint8_t>& plane = masks_[static_cast<std::size_t>(k)];
                plane.resize(bytes * w * h);
                masks.push_back({i, channel, &plane, bytes * w, w * h});
                node.mask.plane = compose::ImageSource{maskSamples, plane.data(), bytes * w};
            }
        }
        // A fill or shape layer with pixels holds what the application drew,
        // its vector mask included.
        const blocks::LayerKind kind = blocks::KindOf(layer);
        const bool filled = kind.content == blocks::LayerContent::kSolidFill ||
                            kind.content == blocks::LayerContent::kGradientFill ||
                            kind.content == blocks::LayerContent::kPatternFill ||
                            kind.content == blocks::LayerContent::kShape;
        if (properties.vectorMask && !(filled && layer.bounds.HasPixels())) {
            std::vector<std::uint8_t>& path = paths_[static_cast<std::size_t>(k)];
            path = properties.vectorMask->records.ToVector();
            const std::uint32_t flags = properties.vectorMask->flags;
            node.vectorMask.present = true;
            node.vectorMask.records = path.data();
            node.vectorMask.size = path.size();
            node.vectorMask.inverted = (flags & psd::kVectorMaskInverted) != 0;
            node.vectorMask.enabled = (flags & psd::kVectorMaskDisabled) == 0;
            if (layer.mask && (layer.mask->flags & psd::kMaskHasParameters) != 0) {
                if ((layer.mask->parameters & psd::kVectorMaskDensity) != 0) {
                    node.vectorMask.density = layer.mask->vectorDensity / 255.0f;
                }
                if ((layer.mask->parameters & psd::kVectorMaskFeather) != 0) {
                    node.vectorMask.feather = static_cast<float>(layer.mask->vectorFeather);
                }
            }
        }
        if (kind.content == blocks::LayerContent::kArtboard) {
            if (const std::optional<blocks::ArtboardSettings> board = blocks::ReadArtboard(layer)) {
                node.artboard.present = true;
                node.artboard.rect = board->rect;
                node.artboard.transparent = board->transparent;
                SceneColor(output_, board->color, node.artboard.color);
            }
        }
        // Adjustments draw from their settings, as do fills without pixels
        // of their own; gradient and pattern fills are not drawn yet: the
        // compositor counts them. (Brightness/contrast's legacy block makes
        // no layer kind, but is an adjustment.)
        const model::TaggedBlock* adjustment =
            group || (kind.content != blocks::LayerContent::kAdjustment &&
                      kind.content != blocks::LayerContent::kPixel)
                ? nullptr
                : blocks::AdjustmentBlock(layer);
        const bool solid = kind.content == blocks::LayerContent::kSolidFill ||
                           (kind.content == blocks::LayerContent::kShape &&
                            blocks::LayerBlock(layer, psd::kSolidColorKey) != nullptr);
        if (adjustment != nullptr) {
            node.kind = compose::NodeKind::kAdjustment;
            std::memcpy(node.adjustment.key, adjustment->key, 4);
            auto settings =
                std::make_unique<compose::AdjustmentSettings>(blocks::ReadAdjustment(layer));
            settings->exposure.linear = model.header.depth == psd::kDepth32;
            node.adjustment.settings = settings.get();
            adjustments_[static_cast<std::size_t>(k)] = std::move(settings);
        } else if (!layer.bounds.HasPixels() && solid) {
            float rgb[3];
            const bool read = blocks::ReadSolidColorFill(layer, rgb);
            if (read) SceneColor(output_, rgb, node.color);
            node.kind = read ? compose::NodeKind::kSolidFill : compose::NodeKind::kGradientFill;
        } else if (!layer.bounds.HasPixels() &&
                   kind.content == blocks::LayerContent::kGradientFill) {
            node.kind = compose::NodeKind::kGradientFill;
        } else if (!layer.bounds.HasPixels() &&
                   kind.content == blocks::LayerContent::kPatternFill) {
            node.kind = compose::NodeKind::kPatternFill;
        }
    }

    const Rect canvas = model.header.Canvas();
    if (count == 0 && canvas.HasPixels()) {
        LayerBand& band = bands_[0];
        band.layer = -1;
        band.bounds = canvas;
        band.pixel = pixelBytes;
        nodes_[0].bounds = canvas;
        nodes_[0].pixels = compose::ImageSource{samples, nullptr, 0, &FetchBand, &band};
    }
    DecodeAll(
        masks.size(), [&](std::size_t k) { return masks[k].pixels; },
        [&](std::size_t k) {
            const MaskJob& job = masks[k];
            document.ReadMaskSamples(job.layer, job.channel, job.plane->data(), job.stride,
                                     job.plane->size());
        });
    // Rows a band: the band buffers of all layers within kBandBytes, but
    // kBandPixels of the canvas at least.
    std::size_t rowBytes = 0;
    for (const LayerBand& band : bands_) {
        if (band.bounds.HasPixels())
            rowBytes += static_cast<std::size_t>(band.bounds.Width()) * band.pixel;
    }
    const std::int64_t width = std::max<std::int64_t>(canvas.Width(), 1);
    const std::int64_t rows = std::max<std::int64_t>(
        static_cast<std::int64_t>(kBandBytes / std::max<std::size_t>(rowBytes, 1)),
        (kBandPixels + width - 1) / width);
    bandRows_ = static_cast<std::int32_t>(
        std::min<std::int64_t>((rows + kBandRowStep - 1) / kBandRowStep * kBandRowStep,
                               std::max<std::int64_t>(canvas.Height(), 1)));

    scene_.width = static_cast<std::int32_t>(model.header.width);
    scene_.height = static_cast<std::int32_t>(model.header.height);
    scene_.precision =
        output_.depth == psd::kDepth8 ? compose::Precision::kEightBit : compose::Precision::kFloat;
    scene_.model = form.model;
    scene_.nodes = nodes_;
    renderer_ = std::make_unique<compose::CZqRenderer>(
        scene_, only >= 0 && static_cast<std::size_t>(only) < nodeOf.size() ? nodeOf[only] : -1);
}

void CZqRenderScene::Render(compose::RenderTarget target)
{
    UseRenderOutput(output_, target);
    const Rect area = target.area;
    const std::size_t pixel = compose::BytesPerPixel(target.format);
    if (area.right < area.left || area.bottom < area.top ||
        (!IsEmpty(area) &&
         (target.pixels == nullptr ||
          target.stride < static_cast<std::size_t>(area.right - area.left) * pixel))) {
        renderer_->Render(target);  // refuses it
        return;
    }
    std::vector<std::size_t> due;
    due.reserve(bands_.size());
    // Band after band from the top: each layer's rows there decoded, then
    // drawn.
    for (std::int32_t top = area.top; top < area.bottom;) {
        const std::int32_t bottom = static_cast<std::int32_t>(
            std::min<std::int64_t>(std::int64_t{top} + bandRows_, area.bottom));
        const Rect rows{area.left, top, area.right, bottom};
        due.clear();
        for (std::size_t k = 0; k < bands_.size(); ++k) {
            const LayerBand& band = bands_[k];
            if (band.bounds.HasPixels() && !IsEmpty(Intersect(band.bounds, rows))) due.push_back(k);
        }
        DecodeAll(
            due.size(),
            [&](std::size_t j) {
                const Rect& b = bands_[due[j]].bounds;
                return static_cast<std::size_t>(b.Width()) *
                       static_cast<std::size_t>(std::min(b.bottom, bottom) - std::max(b.top, top));
            },
            [&](std::size_t j) { DecodeBand(bands_[due[j]], top, bottom); });
        compose::RenderTarget part = target;
        part.area = rows;
        const std::size_t skip = static_cast<std::size_t>(top - area.top) * target.stride;
        part.pixels = static_cast<std::uint8_t*>(target.pixels) + skip;
        part.size = target.size > skip ? target.size - skip : 0;
        renderer_->Render(part);
        top = bottom;
    }
}

void CZqRenderScene::DecodeBand(LayerBand& band, std::int32_t top, std::int32_t bottom) const
{
    band.top = std::max(top, band.bounds.top);
    band.bottom = std::min(bottom, band.bounds.bottom);
    if (!band.reader) band.reader = document_->RenderRows(band.layer, form_.channels, form_.rgba8);
    band.stride = static_cast<std::size_t>(band.bounds.Width()) * band.pixel;
    const std::size_t bytes = band.stride * static_cast<std::size_t>(band.bottom - band.top);
    if (band.room < bytes) {
        band.samples.reset(new std::uint8_t[bytes]);
        band.room = bytes;
    }
    band.reader->Read(band.top - band.bounds.top, band.bottom - band.top, band.samples.get(),
                      static_cast<std::int64_t>(band.stride));
}

}  // namespace zq
