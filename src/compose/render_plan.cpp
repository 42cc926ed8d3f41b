/*
 * Checks a scene and compiles its tree of layers into a flat list of operations: draws, and pushes
 * and pops of frames. MakePlan validates first, since the builder uses parents and enums as they
 * come. The builder then works off a stack of actions: siblings are expanded into steps, and steps
 * are emitted as operations whose bounds are settled in that moment from what has been emitted
 * before. Paths, feathered masks and adjustments are prepared on the way and kept in the plan by
 * node index.
 */
#include "compose/render_plan.h"

#include "common/error.h"
#include "compose/blend_functions.h"
#include "compose/mask_feather.h"
#include "compose/samples.h"
#include "zqpsd_status.h"

#include <algorithm>
#include <cmath>

namespace zq::compose {

namespace {

// The code after a check goes on as if its condition held, so it depends on Fail not returning.
void Require(bool condition)
{
    if (!condition) Fail(ZQPSD_ERR_ARGUMENT);
}

bool InUnitRange(float v)
{
    return std::isfinite(v) && v >= 0.0f && v <= 1.0f;
}

// Empty rectangles pass. The limits are strict, so a rectangle from the scene cannot be mistaken
// for one with open sides, which PrepareFeather recognises by the value kUnbounded itself.
bool ValidRect(const Rect& r)
{
    return r.left <= r.right && r.top <= r.bottom && r.left > -kUnbounded && r.top > -kUnbounded &&
           r.right < kUnbounded && r.bottom < kUnbounded;
}

// Either the samples are in memory, with rows at least as long as the bounds need, or there must
// be a function to fetch them. For example, 100 pixels of 4 channels at 2 bytes need a stride of
// 800. Empty bounds need neither.
void CheckSource(const ImageSource& source, const Rect& bounds, std::size_t channels)
{
    if (IsEmpty(bounds)) return;
    const std::size_t row = static_cast<std::size_t>(bounds.right - bounds.left) * channels *
                            BytesPerSample(source.format);
    Require(source.data != nullptr ? source.stride >= row : source.fetch != nullptr);
}

void CheckRanges(const ChannelBlendRanges& ranges)
{
    for (const BlendRange* r : {&ranges.self, &ranges.under}) {
        Require(InUnitRange(r->blackLow) && InUnitRange(r->blackHigh) && InUnitRange(r->whiteLow) &&
                InUnitRange(r->whiteHigh));
    }
}

// A curve may carry a table of 256 entries, a list of points, both or neither. The inputs of the
// points must rise strictly, so no two points share an input and the distance between neighbours
// is never zero.
void CheckCurve(const Curve& curve)
{
    Require(curve.table.empty() || curve.table.size() == 256);
    Require(curve.points.size() <= kMaxCurvePoints);
    for (std::size_t i = 0; i < curve.points.size(); ++i) {
        Require(InUnitRange(curve.points[i][0]) && InUnitRange(curve.points[i][1]));
        if (i > 0) Require(curve.points[i][0] > curve.points[i - 1][0]);
    }
}

// Levels and curves are checked whatever the kind is, so settings of another kind must also hold a
// level count from 2 to 255.
void CheckAdjustment(const AdjustmentSettings& settings)
{
    Require(settings.kind <= AdjustmentKind::kSelectiveColor);
    Require(settings.posterizeLevels >= 2 && settings.posterizeLevels <= 255);
    CheckCurve(settings.curves.composite);
    for (const Curve& curve : settings.curves.channels) CheckCurve(curve);
}

void CheckNode(const Scene& scene, const Node& node)
{
    Require(node.kind <= NodeKind::kAdjustment);
    Require(static_cast<int>(node.blend) < kBlendModeCount);
    Require(node.knockout <= Knockout::kDeep);
    // Compared as signed 64-bit numbers: against the unsigned size a parent of -1, which means the
    // top, would turn into a huge value and fail.
    Require(node.parent >= -1 && node.parent < static_cast<std::int64_t>(scene.nodes.size()));
    // Children are reached solely through ExpandGroup, so a node under any other kind of parent
    // would silently drop out of the drawing.
    if (node.parent >= 0) Require(scene.nodes[node.parent].kind == NodeKind::kGroup);
    Require(InUnitRange(node.opacity) && InUnitRange(node.fill));
    Require(ValidRect(node.bounds));
    const auto channels = static_cast<std::size_t>(ColorChannels(scene.model));
    // Pixel layers store one channel more than the colour model has, while a mask plane below has
    // a single one.
    if (node.kind == NodeKind::kPixels) CheckSource(node.pixels, node.bounds, channels + 1);
    if (node.kind == NodeKind::kSolidFill) {
        for (float c : node.color) Require(InUnitRange(c));
    }
    // Missing settings are accepted; ExpandAdjustment counts such a node as not drawn.
    if (node.kind == NodeKind::kAdjustment && node.adjustment.settings != nullptr) {
        CheckAdjustment(*node.adjustment.settings);
    }
    // A mask that is absent or switched off is not looked at, so code that reads a mask must test
    // both flags first, as the builder does.
    if (node.mask.present && node.mask.enabled) {
        Require(ValidRect(node.mask.bounds));
        CheckSource(node.mask.plane, node.mask.bounds, 1);
        Require(InUnitRange(node.mask.density));
        Require(std::isfinite(node.mask.feather) && node.mask.feather >= 0);
    }
    if (node.vectorMask.present && node.vectorMask.enabled) {
        Require(node.vectorMask.records != nullptr || node.vectorMask.size == 0);
        Require(InUnitRange(node.vectorMask.density));
        Require(std::isfinite(node.vectorMask.feather) && node.vectorMask.feather >= 0);
    }
    if (node.artboard.present) {
        Require(ValidRect(node.artboard.rect));
        for (float c : node.artboard.color) Require(InUnitRange(c));
    }
    if (node.blendIf.present) {
        CheckRanges(node.blendIf.gray);
        for (const ChannelBlendRanges& c : node.blendIf.channels) CheckRanges(c);
    }
    // Effects are checked even when disabled, because the whole list may be handed on to a draw.
    for (const Effect& effect : node.effects) {
        Require(effect.kind <= EffectKind::kStroke);
        Require(static_cast<int>(effect.blend) < kBlendModeCount);
        Require(InUnitRange(effect.opacity));
        for (float c : effect.color) Require(InUnitRange(c));
    }
}

// Every parent chain must end at the top: a chain longer than the node count
// is a cycle. Depths are found once per node.
void CheckTree(const Scene& scene)
{
    const std::size_t n = scene.nodes.size();
    std::vector<std::int32_t> depth(n, -1);
    std::vector<std::int32_t> chain;
    for (std::size_t i = 0; i < n; ++i) {
        chain.clear();
        std::int32_t at = static_cast<std::int32_t>(i);
        // Climbs until the top or a node whose depth is known, so each node joins a chain that
        // gets its depths just once.
        while (at >= 0 && depth[at] < 0) {
            chain.push_back(at);
            // In a cycle no node ever gets a depth and the climb would not end. With three nodes,
            // of which 0 and 1 name each other as parent, the chain 0, 1, 0, 1 exceeds 3 and
            // fails.
            Require(chain.size() <= n);
            at = scene.nodes[at].parent;
        }
        // The chain runs upwards, so it is numbered from its far end: that node is at depth 0 or
        // one below the known ancestor, and the starting node gets the greatest depth.
        std::int32_t d = at < 0 ? 0 : depth[at] + 1;
        for (auto k = chain.rbegin(); k != chain.rend(); ++k) depth[*k] = d++;
    }
}

// Tells whether the mask's rectangle limits the node. A lower density or another default colour
// can leave something of the node outside it, and then the rectangle must not be used to cut the
// bounds.
bool HiddenByMask(const UserMask& mask)
{
    return mask.present && mask.enabled && mask.defaultColor == 0 && mask.density >= 1.0f;
}

// Where a clipping base's shape (a shape slot) applies to what is drawn:
// unit, inside a clipping group's frame (the members blend with the base as
// if it were opaque, and the shape then scales the alpha), or else as a cut
// of the members' coverage.
struct Clip {
    // The value -1 stands for no clipping.
    std::int32_t slot = -1;
    bool unit = false;
};

// Nested groups are handled with the explicit stack actions_ and not by recursion, so deep nesting
// uses heap memory and not the call stack. Expansion and emission alternate: a group's members are
// expanded after the push of its frame has been emitted. This is what lets the bounds of clipping
// shapes and frames be known when a later operation asks for them.
class CZqPlanBuilder {
public:
    CZqPlanBuilder(const Scene& scene, Plan& plan) : scene_(scene), plan_(plan)
    {
        const std::size_t n = scene.nodes.size();
        // Children of each group (and of the top, at 0), in stacking order.
        firstChild_.assign(n + 2, 0);
        // Counting sort by parent. Counts go two places up so that after the running sum entry
        // parent + 1 is where its children begin and parent + 2 where they end. With parents -1,
        // 0, 0 the sums are 0, 1, 3, 3, 3: the top owns position 0 and node 0 owns positions 1 and
        // 2.
        for (const Node& node : scene.nodes) ++firstChild_[node.parent + 2];
        for (std::size_t k = 1; k < firstChild_.size(); ++k) firstChild_[k] += firstChild_[k - 1];
        children_.resize(n);
        // A copy that serves as write positions, as firstChild_ itself must stay intact for
        // ChildrenOf. Going through the nodes by rising index keeps the stacking order within each
        // group.
        std::vector<std::size_t> fill(firstChild_.begin(), firstChild_.end() - 1);
        for (std::size_t i = 0; i < n; ++i) {
            children_[fill[scene.nodes[i].parent + 1]++] = static_cast<std::int32_t>(i);
        }
        // Sized once for all nodes, with entries left empty until a node needs them. The
        // references and pointers the builder takes to entries rely on these vectors not growing
        // later.
        plan.paths.resize(n);
        plan.feathered.resize(n);
        plan.featheredPaths.resize(n);
        plan.adjustments.resize(n);
    }

    // A negative only draws the whole scene. Otherwise one node is drawn with the nodes clipped to
    // it, even if it is hidden itself; the groups around it, with their masks and opacity, take no
    // part, nor does a base it may be clipped to.
    void Build(std::int32_t only)
    {
        // The document draws onto one transparent frame.
        if (only < 0) {
            actions_.push_back(Action::Siblings(-1, 0, Clip{}));
        } else {
            ExpandUnit(
                only,
                UnitMembers(ChildrenOf(scene_.nodes[only].parent), PositionAmongSiblings(only)),
                Clip{}, true);
        }
        while (!actions_.empty()) {
            // Copied and removed before it runs, because running it pushes further actions, which
            // may move the vector's contents.
            const Action action = actions_.back();
            actions_.pop_back();
            Run(action);
        }
    }

private:
    // A range of children_, which keeps its size after construction, so a span stays usable while
    // actions run.
    struct Span {
        const std::int32_t* begin;
        const std::int32_t* end;
        std::size_t size() const { return static_cast<std::size_t>(end - begin); }
    };

    // What is left to do, last first: an operation to emit, the rest of a
    // group's members, or the end of a shape slot's use.
    struct Action {
        enum Kind : std::uint8_t { kEmit, kSiblings, kRelease } kind;
        std::int32_t parent = -1;
        std::size_t position = 0;
        Clip clip;
        Op op;
        // A push and its pop share a ref, an index of pushes_.
        std::int32_t ref = -1;

        static Action Siblings(std::int32_t parent, std::size_t position, Clip clip)
        {
            Action a{kSiblings};
            a.parent = parent;
            a.position = position;
            a.clip = clip;
            return a;
        }
        static Action Emit(const Op& op, std::int32_t ref = -1)
        {
            Action a{kEmit};
            a.op = op;
            a.ref = ref;
            return a;
        }
    };

    struct OpenPush {
        std::int32_t op;
        Rect content;
        // A copy's: what the frame under it held when it was pushed.
        Rect under;
    };

    // Where the frame being drawn into holds anything so far.
    Rect FrameExtent() const
    {
        // A pass-through copy also shows what was under it, so both parts count.
        return open_.empty() ? rootContent_ : Union(open_.back().content, open_.back().under);
    }

    // A parent of -1 gives the nodes at the top of the scene.
    Span ChildrenOf(std::int32_t parent) const
    {
        const std::int32_t* base = children_.data();
        return {base + firstChild_[parent + 1], base + firstChild_[parent + 2]};
    }

    std::size_t PositionAmongSiblings(std::int32_t node) const
    {
        const Span siblings = ChildrenOf(scene_.nodes[node].parent);
        return static_cast<std::size_t>(std::find(siblings.begin, siblings.end, node) -
                                        siblings.begin);
    }

    // The clipped nodes right above the one at position: its members.
    Span UnitMembers(Span siblings, std::size_t position) const
    {
        // Hidden nodes are included, so that the caller steps over them too. The base itself is
        // not tested: a clipped node at the bottom of its group, with nothing to be clipped to,
        // acts as a base.
        const std::int32_t* end = siblings.begin + position + 1;
        while (end != siblings.end && scene_.nodes[*end].clipped) ++end;
        return {siblings.begin + position + 1, end};
    }

    // Slots are numbered like a stack, taken on expansion and given back by a release action. The
    // plan records the greatest number in use at once. The bounds are reset, so if the base turns
    // out to draw nothing, its members are cut to nothing instead of to the bounds of an earlier
    // user.
    std::int32_t NewShapeSlot()
    {
        const std::int32_t slot = shapeDepth_++;
        plan_.shapeSlots = std::max(plan_.shapeSlots, shapeDepth_);
        if (slotBounds_.size() < static_cast<std::size_t>(shapeDepth_))
            slotBounds_.resize(shapeDepth_);
        slotBounds_[slot] = Rect{};
        return slot;
    }

    // Steps are made before they are emitted, when the index of the push is not known yet. The pop
    // therefore carries this reference, and Emit fills in the index when the push comes.
    std::int32_t NewRef()
    {
        pushes_.push_back(-1);
        return static_cast<std::int32_t>(pushes_.size() - 1);
    }

    Rect ClipBounds(std::int32_t clipIn) const
    {
        return clipIn < 0 ? kEverywhere : slotBounds_[clipIn];
    }

    // Where a node's masks let anything through.
    Rect MaskExtent(std::int32_t index)
    {
        const Node& node = scene_.nodes[index];
        Rect extent = kEverywhere;
        // The blur carries the mask past its rectangle, so the extent grows by the margin: 10 to
        // 50 with a margin of 6 becomes 4 to 56.
        if (HiddenByMask(node.mask)) {
            const auto margin = static_cast<std::int32_t>(FeatherMargin(node.mask.feather));
            const Rect& m = node.mask.bounds;
            extent = {m.left - margin, m.top - margin, m.right + margin, m.bottom + margin};
        }
        const CZqPathCoverage* path = Path(index);
        if (path != nullptr && node.vectorMask.density >= 1.0f) {
            Rect reach = path->Bounds();
            // Where the value outside is not 0, Bounds() is already the whole plane and needs no
            // margin. Otherwise the blur can reach one margin beyond the shapes. An empty extent
            // is passed on as empty, since widening it would create an area out of nothing.
            if (node.vectorMask.feather > 0 && path->Outside() == 0.0f) {
                const std::int32_t margin = FeatherMargin(node.vectorMask.feather);
                const Rect& d = path->Detail();
                reach = IsEmpty(d) ? Rect{}
                                   : Rect{d.left - margin, d.top - margin, d.right + margin,
                                          d.bottom + margin};
            }
            extent = Intersect(extent, reach);
        }
        return extent;
    }

    // Parses the records on first use and returns null for a node without an active vector mask.
    // Malformed records therefore raise their error while the plan is being made, not while it is
    // drawn.
    const CZqPathCoverage* Path(std::int32_t index)
    {
        const Node& node = scene_.nodes[index];
        if (!node.vectorMask.present || !node.vectorMask.enabled) return nullptr;
        std::unique_ptr<CZqPathCoverage>& path = plan_.paths[index];
        if (!path) {
            path = std::make_unique<CZqPathCoverage>(node.vectorMask.records, node.vectorMask.size,
                                                     scene_.width, scene_.height,
                                                     node.vectorMask.inverted);
            // The maximum over the paths built, so one set of working vectors can serve each of
            // them in turn.
            plan_.mostCrossings = std::max(plan_.mostCrossings, path->MostCrossings());
        }
        return path.get();
    }

    // Blurs a node's feathered masks once, over extent (where the node can
    // draw).
    void PrepareFeather(std::int32_t index, const Rect& extent)
    {
        const Node& node = scene_.nodes[index];
        // The first call decides the area that is blurred; later calls for the same node find the
        // result and leave it.
        if (node.mask.present && node.mask.enabled && node.mask.feather > 0 &&
            !plan_.feathered[index]) {
            plan_.feathered[index] = std::make_unique<PreparedMask>(FeatherMask(node.mask, extent));
        }
        const CZqPathCoverage* path = Path(index);
        if (path == nullptr || !(node.vectorMask.feather > 0) || plan_.featheredPaths[index]) {
            return;
        }
        // The path's coverage where it has any detail near extent, as a mask
        // plane of floats, feathered as user masks are.
        const std::int32_t margin = FeatherMargin(node.vectorMask.feather);
        // The blur draws on pixels up to a margin away, so the area is widened. Open sides are
        // left as they are, because moving them would lose the marker value.
        const Rect around{extent.left == -kUnbounded ? extent.left : extent.left - margin,
                          extent.top == -kUnbounded ? extent.top : extent.top - margin,
                          extent.right == kUnbounded ? extent.right : extent.right + margin,
                          extent.bottom == kUnbounded ? extent.bottom : extent.bottom + margin};
        // Beyond the shapes the coverage is constant, so a plane of just this part is enough and
        // the default colour below stands for the rest.
        const Rect detail = Intersect(path->Detail(), around);
        std::vector<float> coverage;
        std::vector<float> rows;
        std::vector<CZqPathCoverage::Crossing> crossings;
        std::vector<std::uint32_t> active;
        if (!IsEmpty(detail)) {
            const auto width = static_cast<std::size_t>(detail.right - detail.left);
            coverage.resize(width * static_cast<std::size_t>(detail.bottom - detail.top));
            rows.resize(2 * (width + 2));
            crossings.reserve(path->MostCrossings());
            active.reserve(path->MostCrossings());
            path->Cover(detail, coverage.data(), width, {rows.data(), crossings, active});
        }
        UserMask plane;
        plane.present = true;
        plane.bounds = detail;
        plane.plane = {SampleFormat::kFloat, coverage.data(),
                       static_cast<std::size_t>(detail.right - detail.left) * sizeof(float)};
        // Outside() is either 0 or 1 exactly, so the comparison merely picks the matching end of
        // the byte range.
        plane.defaultColor = path->Outside() > 0.5f ? 255 : 0;
        plane.feather = node.vectorMask.feather;
        plan_.featheredPaths[index] = std::make_unique<PreparedMask>(FeatherMask(plane, extent));
    }

    void Run(const Action& action)
    {
        switch (action.kind) {
            // Gives back the slot taken last, which works because releases are queued in the
            // reverse nesting of the slots.
            case Action::kRelease: --shapeDepth_; return;
            case Action::kSiblings: RunSiblings(action); return;
            case Action::kEmit: Emit(action.op, action.ref); return;
        }
    }

    // Appends an operation in its final order and settles its bounds. Pushes open an entry in
    // open_; pops close it and merge the result into the frame below; draws add to the frame they
    // go into. A draw whose bounds come out empty is left out of the plan.
    void Emit(Op op, std::int32_t ref)
    {
        const auto index = static_cast<std::int32_t>(plan_.ops.size());
        switch (op.kind) {
            case OpKind::kPushIsolated:
            case OpKind::kPushCopy:
                pushes_[ref] = index;
                // FrameExtent() is evaluated before the new entry is added, so it describes the
                // frame the copy is made from. An isolated frame starts out empty.
                open_.push_back(
                    {index, Rect{}, op.kind == OpKind::kPushCopy ? FrameExtent() : Rect{}});
                plan_.ops.push_back(op);
                // One more than the open pushes, for the document's own frame.
                plan_.mostFrames =
                    std::max(plan_.mostFrames, static_cast<std::int32_t>(open_.size()) + 1);
                return;
            case OpKind::kPopIsolated:
            case OpKind::kPopCopy: {
                // A clipping shape's extent is known once its base is
                // emitted, before its members.
                Op& push = plan_.ops[pushes_[ref]];
                // A frame matters no further than it was drawn into, than its own limits allow and
                // than the clipping shape reaches.
                const Rect bounds =
                    Intersect(Intersect(open_.back().content, op.bounds), ClipBounds(op.clipIn));
                open_.pop_back();
                // The push learns its bounds and its partner only now, so a frame can be limited
                // to what its pop will use. This has to happen before the pop is appended, as
                // growing plan_.ops would leave the reference push dangling.
                push.bounds = bounds;
                push.pop = index;
                op.bounds = bounds;
                if (op.shapeOut >= 0) slotBounds_[op.shapeOut] = bounds;
                plan_.ops.push_back(op);
                if (!open_.empty()) {
                    open_.back().content = Union(open_.back().content, bounds);
                } else {
                    rootContent_ = Union(rootContent_, bounds);
                }
                return;
            }
            case OpKind::kKeepDeepBackdrop: plan_.ops.push_back(op); return;
            case OpKind::kDraw:
                op.bounds = Intersect(op.bounds, ClipBounds(op.clipIn));
                // An adjustment changes nothing where its frame is empty.
                if (op.source == SourceKind::kAdjusted)
                    op.bounds = Intersect(op.bounds, FrameExtent());
                // Stored ahead of the test for emptiness: a clipping base that draws nothing must
                // leave an empty shape, so that the members clipped to it vanish too.
                if (op.shapeOut >= 0) slotBounds_[op.shapeOut] = op.bounds;
                if (IsEmpty(op.bounds)) return;
                if (op.knockout == Knockout::kDeep) plan_.deepBackdrop = true;
                plan_.ops.push_back(op);
                if (!open_.empty()) {
                    open_.back().content = Union(open_.back().content, op.bounds);
                } else {
                    rootContent_ = Union(rootContent_, op.bounds);
                }
                return;
        }
    }

    void RunSiblings(const Action& action)
    {
        const Span siblings = ChildrenOf(action.parent);
        std::size_t position = action.position;
        if (position >= siblings.size()) return;
        const Span members = UnitMembers(siblings, position);
        // The rest of the group after this unit, then the unit itself.
        actions_.push_back(
            Action::Siblings(action.parent, position + 1 + members.size(), action.clip));
        ExpandUnit(siblings.begin[position], members, action.clip, false);
    }

    // Pushes the actions that draw a clipping base and its members (or a
    // node on its own), to run in order.
    void ExpandUnit(std::int32_t base, Span members, Clip clip, bool forceVisible)
    {
        const Node& node = scene_.nodes[base];
        // A hidden base takes its clipped members with it.
        if (!node.visible && !forceVisible) return;
        bool anyMember = false;
        for (const std::int32_t* m = members.begin; m != members.end; ++m) {
            anyMember = anyMember || scene_.nodes[*m].visible;
        }
        std::vector<Action> steps;
        // Without a visible member nobody reads the shape, so neither a slot nor a frame is spent
        // on it.
        if (!anyMember) {
            ExpandNode(base, clip, -1, false, steps);
        } else {
            const std::int32_t shape = NewShapeSlot();
            // An adjustment as a base changes what lies under it, and its
            // members are cut by its masks.
            const bool asGroup = (node.blendClippedAsGroup || node.kind == NodeKind::kGroup) &&
                                 node.kind != NodeKind::kAdjustment;
            const std::int32_t ref = asGroup ? NewRef() : -1;
            if (asGroup) {
                Op push;
                push.kind = OpKind::kPushIsolated;
                steps.push_back(Action::Emit(push, ref));
            }
            // As a group, the base is drawn unclipped into the frame of its own, and the
            // surrounding clip is applied once, at the pop. Otherwise the base takes that clip
            // directly.
            ExpandNode(base, asGroup ? Clip{} : clip, shape, asGroup, steps);
            // In the clipping group's frame the members blend with the base
            // inside its shape; on their own, they are cut by it.
            const Clip memberClip{shape, asGroup};
            for (const std::int32_t* m = members.begin; m != members.end; ++m) {
                if (scene_.nodes[*m].visible) ExpandNode(*m, memberClip, -1, false, steps);
            }
            if (asGroup) {
                // The clipping group blends as its base would.
                Op pop;
                pop.kind = OpKind::kPopIsolated;
                pop.node = base;
                // The unit has been drawn in a frame of its own, so there is nothing left to pass
                // through and normal blending takes that mode's place.
                pop.blend = node.blend == BlendMode::kPassThrough ? BlendMode::kNormal : node.blend;
                pop.opacity = node.opacity;
                pop.clipIn = clip.slot;
                pop.clipUnit = clip.unit;
                pop.bounds = kEverywhere;
                steps.push_back(Action::Emit(pop, ref));
            }
            // Queued after the last step that refers to the slot, the pop included; an earlier
            // release would let another unit overwrite the shape.
            steps.push_back(Action{Action::kRelease});
        }
        // The backdrop for deep knockouts is kept right after the background and its clipped
        // members, before anything above them is drawn.
        if (base == scene_.background && node.parent < 0) {
            Op keep;
            keep.kind = OpKind::kKeepDeepBackdrop;
            steps.push_back(Action::Emit(keep));
        }
        // Reversed, because actions are taken from the end: the first step has to end up last.
        actions_.insert(actions_.end(), steps.rbegin(), steps.rend());
    }

    // Appends the steps of one node. As the base of a clipping group drawn
    // as one (inGroup), it blends normally at full opacity into the group's
    // frame, which takes its mode and opacity; shapeOut receives its shape.
    void ExpandNode(std::int32_t index, Clip clip, std::int32_t shapeOut, bool inGroup,
                    std::vector<Action>& steps)
    {
        const Node& node = scene_.nodes[index];
        const BlendMode blend =
            inGroup || node.blend == BlendMode::kPassThrough ? BlendMode::kNormal : node.blend;
        const float opacity = inGroup ? 1.0f : node.opacity;
        if (node.kind == NodeKind::kGroup) {
            ExpandGroup(index, clip, shapeOut, blend, opacity, inGroup, steps);
            return;
        }
        if (node.kind == NodeKind::kAdjustment) {
            ExpandAdjustment(index, clip, shapeOut, blend, opacity, steps);
            return;
        }
        // Other kinds leave no step, just a count. If such a node is a clipping base, its slot
        // stays empty and its members disappear with it.
        if (node.kind != NodeKind::kPixels && node.kind != NodeKind::kSolidFill) {
            ++plan_.notDrawn;
            return;
        }

        Op draw;
        draw.node = index;
        draw.source = node.kind == NodeKind::kPixels ? SourceKind::kPixels : SourceKind::kColor;
        std::copy(node.color, node.color + kMaxColorChannels, draw.color);
        draw.blend = blend;
        draw.knockout = node.knockout;
        draw.masks = true;
        draw.blendIf = node.blendIf.present;
        // Fill and opacity are kept apart: overlays blended after the layer ignore its fill, but
        // its opacity fades them as well.
        draw.fill = node.fill;
        draw.opacity = opacity;
        // Set for the blend modes that need the fill inside their formula, and pointless at full
        // fill.
        draw.fillStage = FillActsBeforeClamping(blend) && node.fill < 1.0f;
        draw.clipIn = clip.slot;
        draw.clipUnit = clip.unit;
        // A solid fill has no edges of its own, so its masks and the clip alone limit it. For the
        // feathering it is given the canvas as its area, where pixels use their own bounds.
        const Rect extent = node.kind == NodeKind::kPixels ? node.bounds : kEverywhere;
        draw.bounds = Intersect(extent, MaskExtent(index));
        PrepareFeather(index, node.kind == NodeKind::kPixels
                                  ? node.bounds
                                  : Rect{0, 0, scene_.width, scene_.height});

        std::size_t overlays = 0;
        bool others = false;
        for (const Effect& effect : node.effects) {
            if (!effect.enabled) continue;
            if (effect.kind == EffectKind::kColorOverlay) {
                ++overlays;
            } else {
                others = true;
            }
        }
        // Counts the node once, however many effects of other kinds it has.
        if (others) ++plan_.notDrawn;
        // One operation is enough here. The interior list is the node's whole list, with disabled
        // effects and other kinds still in it.
        if (overlays == 0 || node.blendInteriorEffectsAsGroup) {
            if (overlays > 0) draw.interior = node.effects;
            draw.shapeOut = shapeOut;
            steps.push_back(Action::Emit(draw));
            return;
        }

        // Effects blended after the layer: the layer at its fill, then each
        // overlay through the layer's shape, all faded by the opacity.
        const std::int32_t shape = shapeOut >= 0 ? shapeOut : NewShapeSlot();
        const bool fade = opacity < 1.0f;
        const std::int32_t ref = fade ? NewRef() : -1;
        // Fading layer and overlay one by one would let the layer show through. At opacity 0.5 an
        // opaque overlay would leave 0.25 backdrop, 0.25 layer and 0.5 overlay, not half backdrop
        // and half overlay. So they are drawn at full strength into a copy, and its pop applies
        // the opacity once.
        if (fade) {
            Op push;
            push.kind = OpKind::kPushCopy;
            steps.push_back(Action::Emit(push, ref));
            draw.opacity = 1.0f;
        }
        draw.shapeOut = shape;
        steps.push_back(Action::Emit(draw));
        for (const Effect& effect : node.effects) {
            if (!effect.enabled || effect.kind != EffectKind::kColorOverlay) continue;
            Op overlay;
            overlay.node = index;
            overlay.source = SourceKind::kShape;
            overlay.shapeIn = shape;
            // Handed on for a unit clip alone; in the other case the overlay is limited by the
            // layer's shape.
            overlay.clipIn = draw.clipUnit ? draw.clipIn : -1;
            overlay.clipUnit = draw.clipUnit;
            overlay.blend =
                effect.blend == BlendMode::kPassThrough ? BlendMode::kNormal : effect.blend;
            overlay.opacity = effect.opacity;
            std::copy(effect.color, effect.color + kMaxColorChannels, overlay.color);
            overlay.bounds = draw.bounds;
            steps.push_back(Action::Emit(overlay));
        }
        if (fade) {
            // Carries no node and no masks: the masks have already acted on the layer's draw
            // inside the copy.
            Op pop;
            pop.kind = OpKind::kPopCopy;
            pop.opacity = opacity;
            pop.bounds = kEverywhere;
            steps.push_back(Action::Emit(pop, ref));
        }
        if (shapeOut < 0) steps.push_back(Action{Action::kRelease});
    }

    // An adjustment layer: its settings made ready once, drawn over the
    // whole plane within its masks.
    void ExpandAdjustment(std::int32_t index, Clip clip, std::int32_t shapeOut, BlendMode blend,
                          float opacity, std::vector<Action>& steps)
    {
        const Node& node = scene_.nodes[index];
        const AdjustmentSettings* settings = node.adjustment.settings;
        // The formulas of red, green and blue are not drawn in scenes of
        // other models yet.
        if (settings == nullptr || settings->kind == AdjustmentKind::kNone ||
            (scene_.model != ColorModel::kRgb && !MapsEachChannel(settings->kind))) {
            ++plan_.notDrawn;
            return;
        }
        if (!plan_.adjustments[index]) {
            plan_.adjustments[index] =
                std::make_unique<CZqPreparedAdjustment>(*settings, scene_.precision);
        }
        Op draw;
        draw.node = index;
        draw.source = SourceKind::kAdjusted;
        draw.blend = blend;
        draw.masks = true;
        draw.blendIf = node.blendIf.present;
        draw.fill = node.fill;
        draw.opacity = opacity;
        draw.fillStage = FillActsBeforeClamping(blend) && node.fill < 1.0f;
        draw.clipIn = clip.slot;
        draw.clipUnit = clip.unit;
        draw.shapeOut = shapeOut;
        // Limited by the masks alone at this point; Emit cuts it further to where the frame holds
        // anything.
        draw.bounds = MaskExtent(index);
        PrepareFeather(index, Rect{0, 0, scene_.width, scene_.height});
        steps.push_back(Action::Emit(draw));
    }

    // Wraps the members between a push and a pop, or queues them directly when the group has no
    // effect as a whole. The members are left as one siblings action, expanded after the push has
    // been emitted, so their bounds collect in the group's own frame.
    void ExpandGroup(std::int32_t index, Clip clip, std::int32_t shapeOut, BlendMode blend,
                     float opacity, bool inGroup, std::vector<Action>& steps)
    {
        const Node& node = scene_.nodes[index];
        const Span members = ChildrenOf(index);
        // A group's own effects are not drawn yet.
        if (std::any_of(node.effects.begin(), node.effects.end(),
                        [](const Effect& e) { return e.enabled; })) {
            ++plan_.notDrawn;
        }
        // Such a group emits nothing; an artboard with a background is still drawn without
        // members.
        if (members.size() == 0 && !(node.artboard.present && !node.artboard.transparent)) return;
        // As the base of a clipping group it cannot pass through, since its shape must be found
        // apart from what lies under it.
        const bool passThrough = node.blend == BlendMode::kPassThrough && !inGroup;
        const bool masked = (node.mask.present && node.mask.enabled) ||
                            (node.vectorMask.present && node.vectorMask.enabled);
        if (masked) {
            Path(index);
            // Members may draw anywhere, so there is no smaller area to name at this stage.
            PrepareFeather(index, kEverywhere);
        }
        // Looks at direct members, hidden ones included. One with a shallow knockout needs the
        // group to have a frame, which rules out the shortcut below.
        bool knockouts = false;
        for (const std::int32_t* m = members.begin; m != members.end; ++m) {
            knockouts = knockouts || scene_.nodes[*m].knockout == Knockout::kShallow;
        }
        const Artboard& board = node.artboard;
        // Nothing has to be applied to the group as a whole, so its members go straight into the
        // current frame and take over the clip. This saves a frame per plain folder.
        if (passThrough && opacity >= 1.0f && !masked && !knockouts && shapeOut < 0 &&
            !board.present) {
            steps.push_back(Action::Siblings(index, 0, clip));
            return;
        }
        const std::int32_t ref = NewRef();
        Op push;
        push.kind = passThrough ? OpKind::kPushCopy : OpKind::kPushIsolated;
        push.node = index;
        steps.push_back(Action::Emit(push, ref));
        // Emitted before the members so that it lies under them.
        if (board.present && !board.transparent) {
            Op background;
            background.node = index;
            background.source = SourceKind::kColor;
            std::copy(board.color, board.color + kMaxColorChannels, background.color);
            background.bounds = board.rect;
            steps.push_back(Action::Emit(background));
        }
        // A pass-through group's members blend with what lies under it, in
        // its copy, and take the clipping shape there.
        steps.push_back(Action::Siblings(index, 0, passThrough ? clip : Clip{}));
        Op pop;
        pop.kind = passThrough ? OpKind::kPopCopy : OpKind::kPopIsolated;
        pop.node = index;
        pop.blend = blend;
        // An isolated group is faded by both values, 0.5 and 0.5 giving 0.25. A pass-through group
        // ignores its fill, which is also why the shortcut above does not ask for it.
        pop.opacity = opacity * (passThrough ? 1.0f : node.fill);
        pop.masks = masked;
        pop.knockout = passThrough ? Knockout::kNone : node.knockout;
        pop.fillStage = false;
        // A pass-through group's members have taken the clip already; applying it at the pop would
        // cut them a second time.
        pop.clipIn = passThrough ? -1 : clip.slot;
        pop.clipUnit = !passThrough && clip.unit;
        pop.shapeOut = shapeOut;
        pop.bounds = MaskExtent(index);
        // An artboard shows nothing of its members outside its rectangle.
        if (board.present) pop.bounds = Intersect(pop.bounds, board.rect);
        steps.push_back(Action::Emit(pop, ref));
        if (pop.knockout == Knockout::kDeep) plan_.deepBackdrop = true;
    }

    const Scene& scene_;
    Plan& plan_;
    std::vector<std::size_t> firstChild_;
    std::vector<std::int32_t> children_;
    std::vector<Action> actions_;
    // Index in plan_.ops of each push by reference, -1 until it is emitted.
    std::vector<std::int32_t> pushes_;
    std::vector<OpenPush> open_;
    std::vector<Rect> slotBounds_;
    std::int32_t shapeDepth_ = 0;
    // What has been drawn into the document's own frame, the counterpart of content for the time
    // when no push is open.
    Rect rootContent_;
};

}  // namespace

// Makes the plan for the whole scene, or for one node if only is not -1. Raises ZQPSD_ERR_ARGUMENT
// for a scene that breaks the rules checked here; the path parser may raise its own error while
// building.
Plan MakePlan(const Scene& scene, std::int32_t only)
{
    Require(scene.width >= 0 && scene.height >= 0);
    Require(scene.precision <= Precision::kFloat);
    Require(scene.model <= ColorModel::kLab);
    // Node indices are stored in 32-bit signed integers throughout the plan, so the count has to
    // stay within them.
    Require(scene.nodes.size() < static_cast<std::size_t>(kUnbounded));
    Require(only >= -1 && only < static_cast<std::int64_t>(scene.nodes.size()));
    Require(scene.background >= -1 &&
            scene.background < static_cast<std::int64_t>(scene.nodes.size()));
    // Has to come before CheckTree and the builder, which both use parent as an index without
    // testing its range.
    for (const Node& node : scene.nodes) CheckNode(scene, node);
    CheckTree(scene);
    Plan plan;
    plan.channels = ColorChannels(scene.model);
    CZqPlanBuilder(scene, plan).Build(only);
    return plan;
}

}  // namespace zq::compose
