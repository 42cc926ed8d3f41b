#include "document/render_scene.h"

#include "blocks/layer_content.h"
#include "reader/document_reader.h"

#include <cstring>

namespace zq {

namespace {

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
compose::BlendRanges BlendIfOf(const model::Layer& layer)
{
    compose::BlendRanges ranges;
    const std::vector<std::uint8_t> bytes = layer.blendingRanges.ToVector();
    const auto range = [&](std::size_t at) {
        // Each limit pair is stored high byte, low byte.
        return compose::BlendRange{bytes[at + 1] / 255.0f, bytes[at] / 255.0f,
                                   bytes[at + 3] / 255.0f, bytes[at + 2] / 255.0f};
    };
    bool passesAll = true;
    for (std::size_t c = 0; c < 4 && 8 * c + 8 <= bytes.size(); ++c) {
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
    std::vector<std::int32_t> nodeOf(static_cast<std::size_t>(count), -1);
    std::int32_t nodes = 0;
    for (std::int32_t i = 0; i < count; ++i) {
        if (document.TreeNode(i).kind != LayerKind::GroupEnd) nodeOf[i] = nodes++;
    }
    nodes_.resize(static_cast<std::size_t>(nodes));
    pixels_.resize(nodes_.size());
    masks_.resize(nodes_.size());
    paths_.resize(nodes_.size());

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
        node.blendIf = BlendIfOf(layer);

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
            const auto w = static_cast<std::size_t>(layer.bounds.Width());
            const auto h = static_cast<std::size_t>(layer.bounds.Height());
            std::vector<std::uint8_t>& pixels = pixels_[static_cast<std::size_t>(k)];
            pixels.resize(4 * w * h);
            document.ReadImage(i, pixels.data(), 4 * w, pixels.size(), PixelOrder::Rgba, false);
            node.pixels = compose::ImageSource{compose::SampleFormat::kUint8, pixels.data(), 4 * w};
        }
        if (layer.mask) {
            const model::LayerMask& m = *layer.mask;
            node.mask.present = true;
            node.mask.enabled = m.Enabled();
            node.mask.bounds = m.rect;
            node.mask.defaultColor = m.defaultColor;
            if ((m.flags & psd::kMaskHasParameters) != 0) {
                if ((m.parameters & psd::kUserMaskDensity) != 0) {
                    node.mask.density = m.userDensity / 255.0f;
                }
                if ((m.parameters & psd::kUserMaskFeather) != 0) {
                    node.mask.feather = static_cast<float>(m.userFeather);
                }
            }
            if (m.rect.HasPixels()) {
                const auto w = static_cast<std::size_t>(m.rect.Width());
                std::vector<std::uint8_t>& plane = masks_[static_cast<std::size_t>(k)];
                plane.resize(w * static_cast<std::size_t>(m.rect.Height()));
                document.ReadMask(i, plane.data(), w, plane.size());
                node.mask.plane =
                    compose::ImageSource{compose::SampleFormat::kUint8, plane.data(), w};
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
        // Adjustments and fills without pixels of their own are not drawn
        // yet: the compositor counts them.
        if (kind.content == blocks::LayerContent::kAdjustment) {
            node.kind = compose::NodeKind::kAdjustment;
            std::memcpy(node.adjustment.key, kind.key, 4);
        } else if (!layer.bounds.HasPixels() &&
                   (kind.content == blocks::LayerContent::kGradientFill ||
                    kind.content == blocks::LayerContent::kSolidFill)) {
            node.kind = compose::NodeKind::kGradientFill;
        } else if (!layer.bounds.HasPixels() &&
                   kind.content == blocks::LayerContent::kPatternFill) {
            node.kind = compose::NodeKind::kPatternFill;
        }
    }

    scene_.width = static_cast<std::int32_t>(model.header.width);
    scene_.height = static_cast<std::int32_t>(model.header.height);
    scene_.precision = model.header.depth == psd::kDepth8 ? compose::Precision::kEightBit
                                                          : compose::Precision::kFloat;
    scene_.nodes = nodes_;
    renderer_ = std::make_unique<compose::CZqRenderer>(
        scene_, only >= 0 && static_cast<std::size_t>(only) < nodeOf.size() ? nodeOf[only] : -1);
}

}  // namespace zq
