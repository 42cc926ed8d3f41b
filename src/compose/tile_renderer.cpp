/*
 * Draws one tile of the canvas by running a plan's operations in order over float planes cut from
 * a single arena. Render keeps a stack of frames: a push opens a frame for a group, a draw
 * composites into the top frame, and a pop merges that frame into the one below. A draw normally
 * puts colour in source_ and shape in coverage_, cuts the coverage by masks, clipping and "blend
 * if", then calls Composite; simple 8-bit RGB layers can skip these steps. The working planes are
 * overwritten from step to step, so the order of calls matters and one renderer can draw only one
 * tile at a time.
 */
#include "compose/tile_renderer.h"

#include "compose/blend_models.h"
#include "compose/samples.h"

#include <algorithm>

namespace zq::compose {

namespace {

// Planes of the scratch frames (source, stage), coverage, scratch and
// blended colours, for a model of channels colour channels.
std::size_t ScratchPlanes(int channels)
{
    // Must agree with what the constructor takes from the arena. RGB needs 2 x 4 + 1 + 1 + 3 = 13
    // planes, CMYK 2 x 5 + 1 + 1 + 4 = 16.
    const auto c = static_cast<std::size_t>(channels);
    return 2 * (c + 1) + 1 + 1 + c;
}

// One more slot than the deepest stack needs when a deep backdrop is kept; Render reserves the
// last slot for it.
std::int32_t FrameSlotCount(const Plan& plan)
{
    return plan.mostFrames + (plan.deepBackdrop ? 1 : 0);
}

// How much of a "blend if" range lets a sample through.
float RangeWeight(const BlendRange& r, float v)
{
    // Equal limits make a hard edge without dividing by zero, because the earlier tests have then
    // taken every value that could reach the division. With black limits 0.2 and 0.4, a sample of
    // 0.3 gets weight 0.5.
    if (v < r.blackLow) return 0.0f;
    if (v < r.blackHigh) return (v - r.blackLow) / (r.blackHigh - r.blackLow);
    if (v <= r.whiteLow) return 1.0f;
    if (v <= r.whiteHigh) return (r.whiteHigh - v) / (r.whiteHigh - r.whiteLow);
    return 0.0f;
}

// True when no sample from 0 to 1 would be weakened, which lets ApplyBlendIf leave the range out.
bool IsFullRange(const BlendRange& r)
{
    return r.blackLow <= 0.0f && r.blackHigh <= 0.0f && r.whiteLow >= 1.0f && r.whiteHigh >= 1.0f;
}

}  // namespace

// Memory for one pixel of a tile, without the path rows. An RGB plan with two frame slots and one
// shape slot needs 4 x 2 + 1 + 13 = 22 floats.
std::size_t CZqTileRenderer::FloatsPerPixel(const Plan& plan)
{
    return static_cast<std::size_t>(plan.channels + 1) *
               static_cast<std::size_t>(FrameSlotCount(plan)) +
           static_cast<std::size_t>(plan.shapeSlots) + ScratchPlanes(plan.channels);
}

// Allocates the planes once for tiles of up to tilePixels pixels and tileWidth columns; a larger
// tile passed to Render would run past its planes. The scene and the plan must outlive the
// renderer if scene_ and plan_ are references.
CZqTileRenderer::CZqTileRenderer(const Scene& scene, const Plan& plan, std::size_t tilePixels,
                                 std::int32_t tileWidth)
    : scene_(scene),
      plan_(plan),
      tilePixels_(tilePixels),
      tileWidth_(tileWidth),
      channels_(plan.channels)
{
    frameSlots_ = FrameSlotCount(plan);
    const auto pathRows = 2 * (static_cast<std::size_t>(tileWidth) + 2);
    arena_.assign(FloatsPerPixel(plan) * tilePixels + pathRows, 0.0f);
    // The arena holds the frame slots, then the shape slots, then the working planes, then the
    // path rows. SlotFrame and ShapeSlot compute their addresses from this order, so a change here
    // must be made there too.
    float* next = arena_.data() +
                  (static_cast<std::size_t>(channels_ + 1) * static_cast<std::size_t>(frameSlots_) +
                   static_cast<std::size_t>(plan.shapeSlots)) *
                      tilePixels;
    const auto take = [&] {
        float* p = next;
        next += tilePixels;
        return p;
    };
    const auto frame = [&] {
        Frame f{};
        for (int c = 0; c < channels_; ++c) f.c[c] = take();
        f.a = take();
        return f;
    };
    source_ = frame();
    stage_ = frame();
    coverage_ = take();
    scratch_ = take();
    for (int c = 0; c < channels_; ++c) blended_[c] = take();
    pathRows_ = next;
    crossings_.reserve(plan.mostCrossings);
    activeEdges_.reserve(plan.mostCrossings);
    // Room for four float samples per pixel. Five float samples take 20 bytes instead of 16, and
    // ReadSourceRows then grows the buffer.
    fetched_.reserve(tilePixels * 4 * sizeof(float));
    stack_.reserve(static_cast<std::size_t>(frameSlots_));
    isolated_.reserve(static_cast<std::size_t>(frameSlots_));
    freeSlots_.reserve(static_cast<std::size_t>(frameSlots_));
}

// Slots lie one after another, each with its colour planes first and alpha last: with three colour
// channels, slot 2 starts at plane 8. The pointers are writable although the method is const,
// since Result needs it too.
CZqTileRenderer::Frame CZqTileRenderer::SlotFrame(std::int32_t slot) const
{
    const auto planes = static_cast<std::size_t>(channels_ + 1);
    float* base =
        const_cast<float*>(arena_.data()) + planes * static_cast<std::size_t>(slot) * tilePixels_;
    Frame frame{};
    for (int c = 0; c < channels_; ++c)
        frame.c[c] = base + static_cast<std::size_t>(c) * tilePixels_;
    frame.a = base + static_cast<std::size_t>(channels_) * tilePixels_;
    return frame;
}

float* CZqTileRenderer::ShapeSlot(std::int32_t slot) const
{
    return const_cast<float*>(arena_.data()) +
           (static_cast<std::size_t>(channels_ + 1) * static_cast<std::size_t>(frameSlots_) +
            static_cast<std::size_t>(slot)) *
               tilePixels_;
}

ColorRun CZqTileRenderer::BlendedAt(std::size_t offset) const
{
    // Pointers past channels_ stay null, so a run's own channel count must limit the loops that
    // use it.
    ColorRun run{{}, channels_};
    for (int c = 0; c < channels_; ++c) run.c[c] = blended_[c] + offset;
    return run;
}

PixelRun CZqTileRenderer::RunOf(const Frame& frame, std::size_t offset) const
{
    PixelRun run{{}, frame.a + offset, channels_};
    for (int c = 0; c < channels_; ++c) run.c[c] = frame.c[c] + offset;
    return run;
}

// Slot 0 is the root frame. It holds this tile's picture only if the last Render returned true;
// after false it was not cleared and may show an earlier tile. The next Render overwrites it.
ConstPixelRun CZqTileRenderer::Result() const
{
    return Const(RunOf(SlotFrame(0), 0));
}

// Returns false if no operation reached the tile, in which case the caller must treat the tile as
// transparent and not read Result.
bool CZqTileRenderer::Render(const Rect& tile)
{
    tile_ = tile;
    rowStride_ = tile.right - tile.left;
    const std::size_t pixels = static_cast<std::size_t>(tile.right - tile.left) *
                               static_cast<std::size_t>(tile.bottom - tile.top);
    // All the state of a tile is set afresh here, so a render that ended early by an error leaves
    // nothing behind for the next one. The root counts as isolated: there is no frame under it.
    stack_.assign(1, 0);
    isolated_.assign(1, true);
    freeSlots_.clear();
    // Pushed from high to low so that slot 1 is handed out first. With four slots and a deep
    // backdrop, slot 0 is the root, slot 3 the backdrop, and slots 1 and 2 are free.
    for (std::int32_t s = frameSlots_ - 1; s >= 1; --s) {
        if (plan_.deepBackdrop && s == frameSlots_ - 1) continue;
        freeSlots_.push_back(s);
    }
    deepSlot_ = plan_.deepBackdrop ? frameSlots_ - 1 : -1;
    deepKept_ = false;
    // The root frame is cleared when the first operation reaches the tile;
    // a tile that none reaches stays transparent without it.
    bool touched = false;
    const Frame root = SlotFrame(0);

    const std::vector<Op>& ops = plan_.ops;
    for (std::size_t i = 0; i < ops.size(); ++i) {
        const Op& op = ops[i];
        const Rect area = Intersect(op.bounds, tile);
        // Keeping the deep backdrop counts as touching the tile even with an empty area, since it
        // copies whole planes and would otherwise copy an earlier tile's pixels.
        if (!touched && (!IsEmpty(area) || op.kind == OpKind::kKeepDeepBackdrop)) {
            for (int c = 0; c < channels_; ++c) std::fill_n(root.c[c], pixels, 0.0f);
            std::fill_n(root.a, pixels, 0.0f);
            touched = true;
        }
        switch (op.kind) {
            case OpKind::kPushIsolated:
            case OpKind::kPushCopy:
                if (IsEmpty(area)) {
                    // Jumps to the matching pop, and the loop's increment then steps past it. The
                    // push, the group's members and the pop are all skipped, which keeps the stack
                    // balanced.
                    i = static_cast<std::size_t>(op.pop);
                    continue;
                }
                Push(op, area);
                break;
            case OpKind::kPopIsolated: PopIsolated(op, area); break;
            case OpKind::kPopCopy: PopCopy(op, area); break;
            case OpKind::kDraw:
                if (!IsEmpty(area)) Draw(op, area);
                break;
            case OpKind::kKeepDeepBackdrop:
                if (deepSlot_ >= 0) {
                    const Frame deep = SlotFrame(deepSlot_);
                    const Frame top = SlotFrame(stack_.back());
                    // Copies whole planes in one go, which works because rows are packed at the
                    // tile's width.
                    for (int c = 0; c < channels_; ++c) std::copy_n(top.c[c], pixels, deep.c[c]);
                    std::copy_n(top.a, pixels, deep.a);
                    deepKept_ = true;
                }
                break;
        }
    }
    return touched;
}

// Opens a group's frame, either transparent (isolated) or as a copy of the frame below. Only the
// area is prepared; the slot's other pixels still hold whatever an earlier user left there.
void CZqTileRenderer::Push(const Op& op, const Rect& area)
{
    const std::int32_t slot = freeSlots_.back();
    freeSlots_.pop_back();
    const Frame frame = SlotFrame(slot);
    const Frame under = SlotFrame(stack_.back());
    const bool isolated = op.kind == OpKind::kPushIsolated;
    const auto n = static_cast<std::size_t>(area.right - area.left);
    for (std::int32_t y = area.top; y < area.bottom; ++y) {
        const std::size_t at = Offset(area.left, y);
        for (int c = 0; c < channels_; ++c) {
            if (isolated) {
                std::fill_n(frame.c[c] + at, n, 0.0f);
            } else {
                std::copy_n(under.c[c] + at, n, frame.c[c] + at);
            }
        }
        if (isolated) {
            std::fill_n(frame.a + at, n, 0.0f);
        } else {
            std::copy_n(under.a + at, n, frame.a + at);
        }
    }
    stack_.push_back(slot);
    isolated_.push_back(isolated);
}

// Fills the source colours and starts the coverage for one operation. Later steps only multiply
// the coverage, so it must be set here for the whole area. Composite takes a layer's shape from
// the coverage and not from source_.a.
void CZqTileRenderer::LoadSource(const Op& op, const Rect& area)
{
    const auto n = static_cast<std::size_t>(area.right - area.left);
    const std::int32_t height = area.bottom - area.top;
    if (op.source == SourceKind::kPixels) {
        const Node& node = scene_.nodes[op.node];
        const auto samples = static_cast<std::size_t>(channels_ + 1);
        const SourceRows rows = ReadSourceRows(node.pixels, node.bounds, area, samples, fetched_);
        const std::size_t at = Offset(area.left, area.top);
        float* planes[kMaxColorChannels + 1];
        for (int c = 0; c < channels_; ++c) planes[c] = source_.c[c] + at;
        planes[channels_] = source_.a + at;
        LoadPixels(node.pixels.format, rows, area.right - area.left, height, planes, samples,
                   static_cast<std::size_t>(rowStride_));
        for (std::int32_t y = area.top; y < area.bottom; ++y) {
            const std::size_t row = Offset(area.left, y);
            // The layer's own alpha becomes the starting coverage, which masks and clipping then
            // reduce.
            std::copy_n(source_.a + row, n, coverage_ + row);
        }
        return;
    }
    if (op.source == SourceKind::kAdjusted) {
        // The colour under the adjustment, adjusted; the blended planes
        // are free until the source is composited.
        const Frame top = SlotFrame(stack_.back());
        // Adjustments read the top frame as it is now, so everything below them must already be
        // composited.
        const CZqPreparedAdjustment& adjustment = *plan_.adjustments[op.node];
        for (std::int32_t y = area.top; y < area.bottom; ++y) {
            const std::size_t at = Offset(area.left, y);
            adjustment.Apply(Colors(RunOf(top, at)), ColorOf(RunOf(source_, at)), BlendedAt(at), n);
            std::fill_n(coverage_ + at, n, 1.0f);
        }
        return;
    }
    for (std::int32_t y = area.top; y < area.bottom; ++y) {
        const std::size_t at = Offset(area.left, y);
        // One colour over the whole area, its shape taken from a saved shape slot or, without one,
        // fully covered.
        for (int c = 0; c < channels_; ++c) std::fill_n(source_.c[c] + at, n, op.color[c]);
        if (op.source == SourceKind::kShape) {
            std::copy_n(ShapeSlot(op.shapeIn) + at, n, coverage_ + at);
        } else {
            std::fill_n(coverage_ + at, n, 1.0f);
        }
    }
}

// Writes a mask prepared in advance into scratch_: first its outside value everywhere, then its
// samples where its rectangle meets the area. The samples are packed, one row being as wide as the
// mask's bounds.
void CZqTileRenderer::LoadPrepared(const PreparedMask& prepared, const Rect& area)
{
    const auto n = static_cast<std::size_t>(area.right - area.left);
    for (std::int32_t y = area.top; y < area.bottom; ++y) {
        std::fill_n(scratch_ + Offset(area.left, y), n, prepared.outside);
    }
    const Rect inside = Intersect(area, prepared.bounds);
    if (IsEmpty(inside)) return;
    const auto width = static_cast<std::size_t>(inside.right - inside.left);
    const auto stride = static_cast<std::size_t>(prepared.bounds.right - prepared.bounds.left);
    for (std::int32_t y = inside.top; y < inside.bottom; ++y) {
        const float* from = prepared.samples.data() +
                            static_cast<std::size_t>(y - prepared.bounds.top) * stride +
                            static_cast<std::size_t>(inside.left - prepared.bounds.left);
        std::copy_n(from, width, scratch_ + Offset(inside.left, y));
    }
}

void CZqTileRenderer::ScaleCoverage(float density, const Rect& area)
{
    const auto n = static_cast<std::size_t>(area.right - area.left);
    for (std::int32_t y = area.top; y < area.bottom; ++y) {
        const std::size_t at = Offset(area.left, y);
        for (std::size_t x = 0; x < n; ++x) {
            // Density fades the mask towards 1. A mask value of 0.25 at density 0.5 gives 1 - 0.5
            // x 0.75 = 0.625; at density 0 the coverage is unchanged.
            coverage_[at + x] *= 1.0f - density * (1.0f - scratch_[at + x]);
        }
    }
}

// Multiplies the user mask and then the vector mask into the coverage, which must already be
// filled. Both go through scratch_, so each must be applied by ScaleCoverage before the next is
// loaded.
void CZqTileRenderer::ApplyMasks(std::int32_t index, const Rect& area)
{
    const Node& node = scene_.nodes[index];
    const auto n = static_cast<std::size_t>(area.right - area.left);
    const UserMask& mask = node.mask;
    if (mask.present && mask.enabled) {
        // A feathered mask was prepared in the plan and replaces reading the mask's own samples.
        if (const PreparedMask* feathered = plan_.feathered[index].get()) {
            LoadPrepared(*feathered, area);
        } else {
            const float outside = static_cast<float>(mask.defaultColor) / 255.0f;
            for (std::int32_t y = area.top; y < area.bottom; ++y) {
                std::fill_n(scratch_ + Offset(area.left, y), n, outside);
            }
            const Rect inside = Intersect(area, mask.bounds);
            if (!IsEmpty(inside)) {
                const SourceRows rows =
                    ReadSourceRows(mask.plane, mask.bounds, inside, 1, fetched_);
                LoadPlane(mask.plane.format, rows, inside.right - inside.left,
                          inside.bottom - inside.top, scratch_ + Offset(inside.left, inside.top),
                          static_cast<std::size_t>(rowStride_));
            }
        }
        ScaleCoverage(mask.density, area);
    }
    // The feathered form of the path wins over the exact one; applying both would cut the coverage
    // twice.
    if (const PreparedMask* feathered = plan_.featheredPaths[index].get()) {
        LoadPrepared(*feathered, area);
        ScaleCoverage(node.vectorMask.density, area);
    } else if (const CZqPathCoverage* path = plan_.paths[index].get()) {
        path->Cover(area, scratch_ + Offset(area.left, area.top),
                    static_cast<std::size_t>(rowStride_), {pathRows_, crossings_, activeEdges_});
        ScaleCoverage(node.vectorMask.density, area);
    }
}

// Weakens the coverage by the layer's own colours and by those of the frame under it. It has to
// run before Composite changes that frame. All weights multiply, so a single range that shuts a
// sample out hides the pixel.
void CZqTileRenderer::ApplyBlendIf(const Node& node, const Frame& under, const Rect& area)
{
    const BlendRanges& ranges = node.blendIf;
    const bool gray = !IsFullRange(ranges.gray.self) || !IsFullRange(ranges.gray.under);
    bool channel[kMaxColorChannels] = {};
    for (int c = 0; c < channels_; ++c) {
        channel[c] =
            !IsFullRange(ranges.channels[c].self) || !IsFullRange(ranges.channels[c].under);
    }
    const auto n = static_cast<std::size_t>(area.right - area.left);
    for (std::int32_t y = area.top; y < area.bottom; ++y) {
        const std::size_t at = Offset(area.left, y);
        for (std::size_t x = at; x < at + n; ++x) {
            float weight = 1.0f;
            if (gray) {
                weight *= RangeWeight(ranges.gray.self, Lightness(scene_.model, source_.c, x));
                weight *= RangeWeight(ranges.gray.under, Lightness(scene_.model, under.c, x));
            }
            for (int c = 0; c < channels_; ++c) {
                if (!channel[c]) continue;
                weight *= RangeWeight(ranges.channels[c].self, source_.c[c][x]) *
                          RangeWeight(ranges.channels[c].under, under.c[c][x]);
            }
            coverage_[x] *= weight;
        }
    }
}

// Blends each enabled colour overlay into the source colours, in list order, so a later overlay
// works on the result of the earlier ones. The coverage is not touched: an overlay recolours the
// layer but does not change its shape.
void CZqTileRenderer::ApplyInteriorEffects(const Op& op, const Rect& area)
{
    const auto n = static_cast<std::size_t>(area.right - area.left);
    const bool eightBit = scene_.precision == Precision::kEightBit;
    for (const Effect& effect : op.interior) {
        if (!effect.enabled || effect.kind != EffectKind::kColorOverlay) continue;
        for (std::int32_t y = area.top; y < area.bottom; ++y) {
            const std::size_t at = Offset(area.left, y);
            for (int c = 0; c < channels_; ++c) std::fill_n(stage_.c[c] + at, n, effect.color[c]);
            const ConstColorRun layer = Colors(RunOf(source_, at));
            const ConstColorRun overlay = Colors(RunOf(stage_, at));
            BlendColors(effect.blend, {false, eightBit, scene_.model}, layer, overlay,
                        BlendedAt(at), n);
            for (int c = 0; c < channels_; ++c) {
                float* s = source_.c[c] + at;
                const float* b = blended_[c] + at;
                // Moves the colour towards the blend by the effect's opacity: 0.2 towards 1.0 at
                // 0.5 gives 0.6.
                for (std::size_t x = 0; x < n; ++x) s[x] += effect.opacity * (b[x] - s[x]);
            }
        }
    }
}

// Picks out layers that can go from bytes to the frame without the working planes. An operation
// that saves its shape (shapeOut) cannot, because the short path does not fill coverage_.
bool CZqTileRenderer::DrawsDirectly(const Op& op) const
{
    if (op.source != SourceKind::kPixels || op.blend != BlendMode::kNormal) return false;
    const Node& node = scene_.nodes[op.node];
    const bool masked =
        op.masks && ((node.mask.present && node.mask.enabled) || plan_.paths[op.node] != nullptr);
    return channels_ == 3 && node.pixels.format == SampleFormat::kUint8 && !masked &&
           op.interior.empty() && op.clipIn < 0 && !op.blendIf && op.shapeOut < 0 &&
           op.knockout == Knockout::kNone && !op.fillStage;
}

void CZqTileRenderer::Draw(const Op& op, const Rect& area)
{
    if (DrawsDirectly(op)) {
        // Straight from the 8-bit source into the frame.
        const Node& node = scene_.nodes[op.node];
        const SourceRows rows = ReadSourceRows(node.pixels, node.bounds, area, 4, fetched_);
        const Frame top = SlotFrame(stack_.back());
        const auto n = static_cast<std::size_t>(area.right - area.left);
        const bool eightBit = scene_.precision == Precision::kEightBit;
        const float strength = op.opacity * op.fill;
        for (std::int32_t y = area.top; y < area.bottom; ++y) {
            const PixelRun target = RunOf(top, Offset(area.left, y));
            const std::uint8_t* row =
                rows.first + static_cast<std::size_t>(y - area.top) * rows.stride;
            // Decided for each row, so a layer with some transparent rows still copies its opaque
            // ones.
            if (strength >= 1.0f && AllOpaque(row, n)) {
                CopyBytes(target, row, n);  // what over gives, exactly
            } else {
                CompositeBytesOver(target, row, strength, n, eightBit);
            }
        }
        return;
    }
    LoadSource(op, area);
    if (!op.interior.empty()) ApplyInteriorEffects(op, area);
    if (op.masks) ApplyMasks(op.node, area);
    const auto n = static_cast<std::size_t>(area.right - area.left);
    // With clipUnit set, the base's shape is not cut out here; Composite uses it as the unit of
    // alpha instead.
    if (op.clipIn >= 0 && !op.clipUnit) CutByShape(op.clipIn, area);
    if (op.blendIf) ApplyBlendIf(scene_.nodes[op.node], SlotFrame(stack_.back()), area);
    // Saved after masks, clipping and "blend if", so layers clipped to this one see its final
    // shape, but before opacity and fill, which are not part of it.
    if (op.shapeOut >= 0) {
        float* shape = ShapeSlot(op.shapeOut);
        for (std::int32_t y = area.top; y < area.bottom; ++y) {
            const std::size_t at = Offset(area.left, y);
            std::copy_n(coverage_ + at, n, shape + at);
        }
    }
    Composite(op, area, source_);
}

void CZqTileRenderer::CutByShape(std::int32_t slot, const Rect& area)
{
    const float* shape = ShapeSlot(slot);
    const auto n = static_cast<std::size_t>(area.right - area.left);
    for (std::int32_t y = area.top; y < area.bottom; ++y) {
        const std::size_t at = Offset(area.left, y);
        for (std::size_t x = at; x < at + n; ++x) coverage_[x] *= shape[x];
    }
}

// Merges source colours, weighted by coverage_, into the top frame. It uses scratch_, blended_ and
// stage_ as working space, so none of them may hold anything still needed, and source may not be
// the stage frame. PopIsolated passes a group's frame as the source.
void CZqTileRenderer::Composite(const Op& op, const Rect& area, const Frame& source)
{
    const Frame top = SlotFrame(stack_.back());
    const auto n = static_cast<std::size_t>(area.right - area.left);
    // A clipping group's members blend with the base as if it were opaque
    // within its shape: the frame's alpha in units of the shape meanwhile,
    // and the 8-bit rounding after it is back.
    const float* unit = op.clipIn >= 0 && op.clipUnit ? ShapeSlot(op.clipIn) : nullptr;
    const bool rounding = scene_.precision == Precision::kEightBit;
    const bool eightBit = rounding && unit == nullptr;
    // Dissolve mixes colours as normal does; only its alpha differs, through the call to Dissolve
    // below.
    const bool normal = op.blend == BlendMode::kNormal || op.blend == BlendMode::kDissolve;
    for (std::int32_t y = area.top; y < area.bottom; ++y) {
        const std::size_t at = Offset(area.left, y);
        const PixelRun target = RunOf(top, at);
        const ConstColorRun color = Colors(RunOf(source, at));
        const ColorRun blended = BlendedAt(at);
        const PixelRun stage = RunOf(stage_, at);
        float* alpha = scratch_ + at;
        const float* cov = coverage_ + at;
        const ConstPixelRun targetIn = Const(target);
        const BlendStyle style{false, rounding, scene_.model};
        const ConstColorRun blendedIn{{blended.c[0], blended.c[1], blended.c[2], blended.c[3]},
                                      channels_};
        if (op.source == SourceKind::kAdjusted) {
            // An adjustment: the colour under it moves towards the blend of
            // it with its adjusted self; the alpha stays.
            if (!normal) {
                BlendStyle adjustedStyle = style;
                adjustedStyle.unclamped = op.fillStage;
                BlendColors(op.blend, adjustedStyle, Colors(targetIn), color, blended, n);
            }
            const ConstColorRun adjusted = normal ? color : blendedIn;
            float strength = op.opacity * op.fill;
            if (op.fillStage) {
                // The fill enters the unclamped blend, the opacity fades the
                // clamped result.
                for (int c = 0; c < channels_; ++c) {
                    for (std::size_t x = 0; x < n; ++x) {
                        // A blend of 1.4 over 0.5 at fill 0.5 gives 0.5 + 0.5 x 0.9 = 0.95.
                        // Clamping the blend to 1 first would give 0.75.
                        const float v =
                            targetIn.c[c][x] + op.fill * (blended.c[c][x] - targetIn.c[c][x]);
                        blended.c[c][x] = v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f;
                    }
                }
                strength = op.opacity;
            }
            for (std::size_t x = 0; x < n; ++x) alpha[x] = cov[x] * strength;
            ColorRun moved{{}, channels_};
            for (int c = 0; c < channels_; ++c) moved.c[c] = target.c[c];
            MoveTowardsAdjusted(moved, adjusted, alpha, n, rounding);
            // Leaves before the alpha is turned into shape units, so there is nothing to turn
            // back.
            continue;
        }
        if (unit != nullptr) AlphaToShapeUnits(target.a, unit + at, n);
        if (op.knockout != Knockout::kNone) {
            // What the layer's shape knocks out to, then the layer at its
            // fill opacity over that, faded in by shape x opacity.
            ConstPixelRun backdrop;
            if (op.knockout == Knockout::kDeep && deepKept_) {
                backdrop = Const(RunOf(SlotFrame(deepSlot_), at));
            } else if (op.knockout == Knockout::kShallow && !isolated_.back()) {
                backdrop = Const(RunOf(SlotFrame(stack_[stack_.size() - 2]), at));
            } else {
                for (int c = 0; c < channels_; ++c) std::fill_n(stage.c[c], n, 0.0f);
                std::fill_n(stage.a, n, 0.0f);
                backdrop = Const(stage);
            }
            // Here alpha holds the fill alone. The coverage enters in FadeTowards, so that inside
            // the shape the old content is replaced and not just covered.
            std::fill_n(alpha, n, op.fill);
            BlendColors(op.blend, style, Colors(backdrop), color, blended, n);
            CompositeOver(backdrop, color, alpha, blendedIn, stage, n, false);
            FadeTowards(target, Const(stage), op.opacity, cov, n, eightBit);
        } else if (op.fillStage) {
            for (std::size_t x = 0; x < n; ++x) alpha[x] = cov[x] * op.fill;
            BlendStyle unclamped = style;
            unclamped.unclamped = true;
            BlendColors(op.blend, unclamped, Colors(targetIn), color, blended, n);
            CompositeOver(targetIn, color, alpha, blendedIn, stage, n, false);
            // No coverage is passed because alpha already contains it; passing it again would
            // apply the shape twice.
            FadeTowards(target, Const(stage), op.opacity, nullptr, n, eightBit);
        } else {
            const float strength = op.opacity * op.fill;
            for (std::size_t x = 0; x < n; ++x) alpha[x] = cov[x] * strength;
            // Gets canvas coordinates and not offsets within the tile.
            if (op.blend == BlendMode::kDissolve) Dissolve(alpha, n, area.left, y);
            if (!normal) BlendColors(op.blend, style, Colors(targetIn), color, blended, n);
            // Reads and writes the same frame, so the blended colours have to be worked out before
            // this call.
            CompositeOver(targetIn, color, alpha, normal ? color : blendedIn, target, n, eightBit);
        }
        if (unit != nullptr) {
            AlphaFromShapeUnits(target.a, unit + at, n);
            if (rounding) RoundToEightBit(target, n);
        }
    }
}

// Closes an isolated group by drawing its frame like a layer on the one below. The pop comes first
// because Composite draws into whatever frame is on top of the stack.
void CZqTileRenderer::PopIsolated(const Op& op, const Rect& area)
{
    const std::int32_t slot = stack_.back();
    stack_.pop_back();
    isolated_.pop_back();
    const Frame group = SlotFrame(slot);
    const auto n = static_cast<std::size_t>(area.right - area.left);
    for (std::int32_t y = area.top; y < area.bottom; ++y) {
        const std::size_t at = Offset(area.left, y);
        // The group's alpha plays the part that a layer's own alpha plays in LoadSource.
        std::copy_n(group.a + at, n, coverage_ + at);
    }
    if (op.masks) ApplyMasks(op.node, area);
    if (op.clipIn >= 0 && !op.clipUnit) CutByShape(op.clipIn, area);
    if (op.shapeOut >= 0) {
        float* shape = ShapeSlot(op.shapeOut);
        for (std::int32_t y = area.top; y < area.bottom; ++y) {
            const std::size_t at = Offset(area.left, y);
            std::copy_n(coverage_ + at, n, shape + at);
        }
    }
    Composite(op, area, group);
    // The slot is given back only now, since Composite was still reading from it.
    freeSlots_.push_back(slot);
}

// Closes a group that started as a copy of its backdrop. The frame holds the backdrop with the
// members already blended in, so compositing it would count the backdrop twice; the frame below is
// faded towards it instead, by the group's opacity and masks.
void CZqTileRenderer::PopCopy(const Op& op, const Rect& area)
{
    const std::int32_t slot = stack_.back();
    stack_.pop_back();
    isolated_.pop_back();
    const Frame group = SlotFrame(slot);
    const Frame under = SlotFrame(stack_.back());
    const auto n = static_cast<std::size_t>(area.right - area.left);
    if (op.masks) {
        for (std::int32_t y = area.top; y < area.bottom; ++y) {
            // Starting from full coverage leaves the bare mask values after ApplyMasks. Without
            // masks the coverage is not filled, and null is passed below.
            std::fill_n(coverage_ + Offset(area.left, y), n, 1.0f);
        }
        ApplyMasks(op.node, area);
    }
    const bool eightBit = scene_.precision == Precision::kEightBit;
    for (std::int32_t y = area.top; y < area.bottom; ++y) {
        const std::size_t at = Offset(area.left, y);
        const PixelRun base = RunOf(under, at);
        const PixelRun top = RunOf(group, at);
        FadeTowards(base, Const(top), op.opacity, op.masks ? coverage_ + at : nullptr, n, eightBit);
    }
    freeSlots_.push_back(slot);
}

}  // namespace zq::compose
