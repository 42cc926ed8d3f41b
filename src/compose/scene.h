// What the compositor draws: a scene of layers and groups, described
// without reference to any file. The document model (or a test) builds one
// from a document's layer records; the scene only points at its pixels,
// masks and path records, which must stay valid and unchanged while a
// renderer made from the scene exists.
//
// Colour is straight (not premultiplied): the colour samples of the scene's
// colour model (Scene::model: RGB, grey, CMYK or Lab), then alpha.
// Coordinates are canvas pixels; a rectangle's right and bottom are
// exclusive.
#pragma once

#include "common/rect.h"
#include "compose/adjustment.h"
#include "compose/blend_mode.h"
#include "compose/color_model.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace zq::compose {

using Rect = ::zq::Rect;

// How samples are stored: 8-bit (0..255), 16-bit in host byte order
// (0..65535) or 32-bit float (0..1).
enum class SampleFormat : std::uint8_t { kUint8, kUint16, kFloat };

// Fills a rectangle of an image (canvas coordinates, inside the image's
// bounds) into target, rows targetStride bytes apart, in the image's own
// format and channel count. Called from worker threads at once when the
// renderer uses them. Returns 0, or a status that ends the render with it.
using FetchRows = std::int32_t (*)(void* context, const Rect& area, void* target,
                                   std::size_t targetStride);

// The samples of an image that covers a rectangle of the canvas: at data
// (the rectangle's top-left sample, rows stride bytes apart), or, with data
// null, from fetch.
struct ImageSource {
    SampleFormat format = SampleFormat::kUint8;
    const void* data = nullptr;
    std::size_t stride = 0;
    FetchRows fetch = nullptr;
    void* context = nullptr;
};

// A user (raster) mask: one sample per pixel of bounds; outside it the mask
// is defaultColor. Density scales how much the mask hides (1: fully, 0:
// not at all); feather blurs it by a radius of that many pixels.
struct UserMask {
    bool present = false;
    bool enabled = true;
    Rect bounds;
    ImageSource plane;  // one channel
    std::uint8_t defaultColor = 0;
    float density = 1;
    float feather = 0;
    // The file's "position relative to layer" flag: how the mask moves with
    // the layer in an editor. The bounds are canvas coordinates either way.
    bool relativeToLayer = false;
};

// A vector mask: the path records of a "vmsk" or "vsms" block, after its
// version and flags (26-byte records, coordinates fractions of the canvas).
struct VectorMask {
    bool present = false;
    bool enabled = true;
    bool inverted = false;
    const std::uint8_t* records = nullptr;
    std::size_t size = 0;
    float density = 1;
    float feather = 0;
};

// "Blend if": a layer is drawn where its own samples and those under it lie
// in the given ranges, fading out between each pair of limits. Values are
// 0..1: black is (low, high), white is (low, high); a sample below black
// low or above white high is not drawn, one between black high and white
// low fully.
struct BlendRange {
    float blackLow = 0;
    float blackHigh = 0;
    float whiteLow = 1;
    float whiteHigh = 1;
};
struct ChannelBlendRanges {
    BlendRange self;
    BlendRange under;
};
struct BlendRanges {
    bool present = false;
    ChannelBlendRanges gray;  // by the samples' luminosity (blend_models.h)
    // Per colour channel of the scene's model.
    ChannelBlendRanges channels[kMaxColorChannels];
};

enum class Knockout : std::uint8_t {
    kNone,
    // To the backdrop of the group that holds the layer.
    kShallow,
    // To the bottom of the document: transparency, or the background
    // layer (Scene::background).
    kDeep,
};

// Layer effects. The compositor draws colour overlays; the others are
// counted as not drawn (CZqRenderer::NotDrawn) until it draws them.
enum class EffectKind : std::uint8_t {
    kColorOverlay,
    kDropShadow,
    kInnerShadow,
    kOuterGlow,
    kInnerGlow,
    kBevel,
    kSatin,
    kGradientOverlay,
    kPatternOverlay,
    kStroke,
};

struct Effect {
    EffectKind kind = EffectKind::kColorOverlay;
    bool enabled = true;
    BlendMode blend = BlendMode::kNormal;
    float opacity = 1;
    float color[kMaxColorChannels] = {0, 0, 0, 0};
};

enum class NodeKind : std::uint8_t {
    // A layer with pixels of its own (also text, shape and smart object
    // layers: their stored pixels are what the application drew).
    kPixels,
    // A group: the nodes whose parent it is.
    kGroup,
    // A fill layer that covers the canvas with one colour (Node::color),
    // limited by its masks.
    kSolidFill,
    // Not drawn yet: gradient and pattern fills.
    kGradientFill,
    kPatternFill,
    // An adjustment layer (Node::adjustment): changes the image under it
    // within its group, or within its clipping group when clipped, through
    // its masks, in its blend mode, at its opacity and fill opacity; the
    // alpha stays as it is.
    kAdjustment,
};

// An artboard (a group): its members show only inside rect, over a
// background of colour (0..1) unless transparent.
struct Artboard {
    bool present = false;
    Rect rect;
    bool transparent = false;
    float color[kMaxColorChannels] = {1, 1, 1, 1};
};

struct Adjustment {
    char key[4] = {};  // the layer record's block key, e.g. "levl", "curv"
    // Null, or of kind kNone, for settings that could not be read: not
    // drawn, and counted.
    const AdjustmentSettings* settings = nullptr;
};

struct Node {
    NodeKind kind = NodeKind::kPixels;
    // The group node holding this one, -1 at the top of the document.
    std::int32_t parent = -1;
    BlendMode blend = BlendMode::kNormal;
    float opacity = 1;
    // Scales the layer's own pixels but not its effects.
    float fill = 1;
    bool visible = true;
    // Clipped to the nearest node below it with the same parent that is not
    // clipped itself (its base); with no such node, drawn unclipped.
    bool clipped = false;
    // As a base: the clipped layers are blended with the base alone and the
    // result with the base's blend mode ("blend clipped layers as group").
    // Otherwise each is blended with what lies under it, in its own mode.
    bool blendClippedAsGroup = true;
    // Interior effects (colour overlay) are blended into the layer before
    // its blend mode ("blend interior effects as group") instead of after.
    bool blendInteriorEffectsAsGroup = false;
    Knockout knockout = Knockout::kNone;
    BlendRanges blendIf;
    UserMask mask;
    VectorMask vectorMask;

    // kPixels: samples of bounds, the model's colour channels then alpha.
    Rect bounds;
    ImageSource pixels;
    // kSolidFill: the colour in the scene's model, 0..1.
    float color[kMaxColorChannels] = {0, 0, 0, 0};
    Adjustment adjustment;
    std::span<const Effect> effects;
    // kGroup.
    Artboard artboard;
};

enum class Precision : std::uint8_t {
    // Results kept on the 8-bit grid after every layer, as an application
    // working in 8 bits per channel stores them.
    kEightBit,
    // Floating point throughout (16- and 32-bit documents).
    kFloat,
};

struct Scene {
    std::int32_t width = 0;
    std::int32_t height = 0;
    Precision precision = Precision::kEightBit;
    // Stacking order, bottom first: a group's members keep their order among
    // themselves, before or after the group node itself.
    std::span<const Node> nodes;
    // Index of the document's background layer (the bottom one, opaque),
    // where deep knockout stops; -1 without.
    std::int32_t background = -1;
    // The colour model of every sample and colour of the scene.
    ColorModel model = ColorModel::kRgb;
};

}  // namespace zq::compose
