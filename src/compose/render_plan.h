// A scene turned into the steps that draw it: a flat list of operations on
// a stack of frames (the image being built for the document, a group or a
// clipping group), the same for every tile of the canvas. Made once per
// scene and render target node; checks the scene as it goes.
#pragma once

#include "compose/adjustments.h"
#include "compose/path_coverage.h"
#include "compose/scene.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace zq::compose {

enum class OpKind : std::uint8_t {
    // Blends a source into the top frame.
    kDraw,
    // A new top frame, transparent (an isolated group or clipping group).
    kPushIsolated,
    // A new top frame holding a copy of the one under it (a pass-through
    // group with an opacity or a mask, a layer whose effects are blended
    // with it at its opacity).
    kPushCopy,
    // Blends the top frame into the one under it and removes it.
    kPopIsolated,
    // Fades the frame under the top one towards the top one (by opacity
    // and masks) and removes the top one.
    kPopCopy,
    // Keeps a copy of the top frame (the background layer drawn) as what
    // deep knockout reveals.
    kKeepDeepBackdrop,
};

enum class SourceKind : std::uint8_t {
    kPixels,  // the node's samples
    kColor,   // Op::color over the node's canvas-wide extent (a solid fill)
    kShape,   // Op::color through the coverage kept in Op::shapeIn (an effect)
    // The top frame's colour adjusted (Plan::adjustments), drawn over it
    // without changing its alpha (an adjustment layer).
    kAdjusted,
};

struct Op {
    OpKind kind = OpKind::kDraw;
    SourceKind source = SourceKind::kPixels;
    BlendMode blend = BlendMode::kNormal;
    Knockout knockout = Knockout::kNone;
    // Draw: the node's masks and blend-if apply; pops: the group's masks.
    bool masks = false;
    bool blendIf = false;
    // The fill opacity enters the blend formula before clamping (the fill
    // stage), then the opacity fades the result.
    bool fillStage = false;
    std::int32_t node = -1;
    // What the operation can change; a push's covers its whole frame.
    Rect bounds;
    // A push: the index of its pop, to skip a frame outside the tile.
    std::int32_t pop = -1;
    float opacity = 1;
    float fill = 1;
    float color[kMaxColorChannels] = {0, 0, 0, 0};
    // Shape slots: multiplied into the coverage (a clipping base's shape),
    // receiving the coverage (for clipped layers and effects), or giving
    // it (kShape); -1 for none.
    std::int32_t clipIn = -1;
    std::int32_t shapeOut = -1;
    // With clipIn: blends inside a clipping group, the frame's alpha taken
    // relative to the shape (see CZqTileRenderer::Composite), instead of the
    // shape cutting the coverage.
    bool clipUnit = false;
    std::int32_t shapeIn = -1;
    // Colour overlays blended into the source's colour first.
    std::span<const Effect> interior;
};

struct PreparedMask {
    // A feathered mask, blurred once: float samples of bounds, outside
    // them the value outside.
    Rect bounds;
    std::vector<float> samples;
    float outside = 0;
};

struct Plan {
    std::vector<Op> ops;
    // Colour channels of the scene's model.
    int channels = 3;
    std::int32_t mostFrames = 1;
    std::int32_t shapeSlots = 0;
    bool deepBackdrop = false;
    // Per node, or null: its vector mask's coverage, its feathered user
    // mask, its feathered vector mask.
    std::vector<std::unique_ptr<CZqPathCoverage>> paths;
    std::vector<std::unique_ptr<PreparedMask>> feathered;
    std::vector<std::unique_ptr<PreparedMask>> featheredPaths;
    std::size_t mostCrossings = 0;
    // Per node, or null: its adjustment made ready.
    std::vector<std::unique_ptr<CZqPreparedAdjustment>> adjustments;
    // Visible nodes the compositor does not draw yet (gradient and pattern
    // fills, adjustments whose settings it lacks, effects other than colour
    // overlay).
    std::int32_t notDrawn = 0;
};

// Checks scene and makes its plan; with only >= 0, of that node alone
// (visible or not) with the layers clipped to it, on transparency. Raises
// ZQPSD_ERR_ARGUMENT for a scene that breaks its rules, ZQPSD_ERR_INVALID
// for malformed path records.
Plan MakePlan(const Scene& scene, std::int32_t only);

// Nodes' extent when it is the whole plane (fills, inverted masks).
inline constexpr std::int32_t kUnbounded = 1 << 30;
inline constexpr Rect kEverywhere{-kUnbounded, -kUnbounded, kUnbounded, kUnbounded};

}  // namespace zq::compose
