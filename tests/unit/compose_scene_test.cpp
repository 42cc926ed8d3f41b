// The compositor's scenes: masks, vector masks, clipping, groups, knockout,
// blend-if, dissolve, effects, fills, artboards, one node alone, the pixel
// formats and fetched sources, and the scenes and targets it refuses.
#include "common/error.h"
#include "compose_scenes.h"
#include "zqpsd.h"

#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <numeric>

namespace {

using namespace zq::compose;
using namespace zqtest;

constexpr Rgba kRed{1, 0, 0, 1};
constexpr Rgba kGreen{0, 1, 0, 1};
constexpr Rgba kBlue{0, 0, 1, 1};
constexpr Rgba kGrey{0.5f, 0.5f, 0.5f, 1};
constexpr Rgba kWhite{1, 1, 1, 1};

// Uses EXPECT, not ASSERT, so a wrong colour reports each of its bad channels and the test goes on
// to its next check.
void ExpectNear(const Rgba& got, const Rgba& want, const char* what, float tolerance = 1e-5f)
{
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(got[k], want[k], tolerance) << what << " channel " << k;
}

// Construction and rendering both sit inside the try, so a scene refused at either point gives its
// code. Exceptions of another type pass through and fail the test. The default only of -1 renders
// the whole scene; otherwise it is the index of a node.
std::int32_t StatusOf(const Scene& scene, const RenderTarget& target, std::int32_t only = -1)
{
    try {
        CZqRenderer(scene, only).Render(target);
        return ZQPSD_OK;
    } catch (const zq::CZqError& error) {
        return error.Code();
    }
}

// ---- Vector paths ----

// Path records: 26 bytes each, coordinates 8.24 fractions of the canvas.
class CPath {
public:
    // The size is that of the canvas, by which Knot divides coordinates. It must match the scene
    // the path is used in, or the shape is scaled.
    CPath(double width, double height) : width_(width), height_(height) {}

    // A subpath of straight edges through points (canvas pixels).
    CPath& Polygon(const std::vector<std::pair<double, double>>& points, std::int16_t operation = 1,
                   bool nonZero = false)
    {
        // The words are the knot count, the operation and the fill rule, 2 for non-zero and 1 for
        // even-odd. Operation -1 becomes 65535 in the cast, which writes the same two bytes, FF
        // FF.
        Record(0, {static_cast<std::uint16_t>(points.size()), static_cast<std::uint16_t>(operation),
                   static_cast<std::uint16_t>(nonZero ? 2 : 1)});
        // Both handles lie on the anchor, which makes each Bezier segment a straight line.
        for (const auto& [x, y] : points) Knot({x, y}, {x, y}, {x, y});
        return *this;
    }

    // A circle of four Bezier arcs.
    CPath& Circle(double cx, double cy, double r)
    {
        Record(0, {4, 1, 1});
        // The usual handle length for a quarter circle, 4/3 x (sqrt(2) - 1) of the radius. The
        // knots then run clockwise from the top, each handle lying along the tangent at its
        // anchor.
        const double k = 0.5522847498 * r;
        Knot({cx - k, cy - r}, {cx, cy - r}, {cx + k, cy - r});
        Knot({cx + r, cy - k}, {cx + r, cy}, {cx + r, cy + k});
        Knot({cx + k, cy + r}, {cx, cy + r}, {cx - k, cy + r});
        Knot({cx - r, cy + k}, {cx - r, cy}, {cx - r, cy - k});
        return *this;
    }

    // A record of the given selector with a payload of zeros, for building paths that break the
    // expected order or use an odd selector.
    CPath& Raw(std::uint16_t selector) { return Record(selector, {}); }

    const std::vector<std::uint8_t>& Bytes() const { return bytes_; }

private:
    CPath& Record(std::uint16_t selector, const std::vector<std::uint16_t>& words)
    {
        Put16(selector);
        for (std::uint16_t w : words) Put16(w);
        // Pads the payload to 24 bytes, 26 with the selector: a header of three words gets 18
        // zeros. At most 12 words fit; with more, the resize would cut off what was just written.
        bytes_.resize(bytes_.size() + 24 - 2 * words.size(), 0);
        return *this;
    }
    void Knot(std::pair<double, double> preceding, std::pair<double, double> anchor,
              std::pair<double, double> leaving)
    {
        Put16(2);
        // Each point is written y first, although the pairs hold x first. Y is a fraction of the
        // height and x of the width, so swapping them would go unnoticed on square canvases with
        // symmetric shapes.
        for (const auto& [x, y] : {preceding, anchor, leaving}) {
            // Rounded to the nearest 1/2^24: 2.5 on a canvas of 8 is 0.3125, or 5242880, stored as
            // 00 50 00 00.
            Put32(static_cast<std::int32_t>(std::lround(y / height_ * (1 << 24))));
            Put32(static_cast<std::int32_t>(std::lround(x / width_ * (1 << 24))));
        }
    }
    void Put16(std::uint16_t v)
    {
        bytes_.push_back(static_cast<std::uint8_t>(v >> 8));
        bytes_.push_back(static_cast<std::uint8_t>(v));
    }
    void Put32(std::int32_t v)
    {
        // Shifting the unsigned form writes the bytes high to low, and a negative coordinate keeps
        // its two's complement bits.
        const auto u = static_cast<std::uint32_t>(v);
        for (int shift = 24; shift >= 0; shift -= 8)
            bytes_.push_back(static_cast<std::uint8_t>(u >> shift));
    }

    double width_, height_;
    std::vector<std::uint8_t> bytes_;
};

// Alpha of a white layer covering the canvas behind a vector mask.
std::vector<float> MaskedAlpha(std::int32_t size, const CPath& path, bool inverted = false)
{
    CSceneBuilder scene(size, size);
    Node& layer = scene.Solid({0, 0, size, size}, kWhite);
    layer.vectorMask.present = true;
    layer.vectorMask.inverted = inverted;
    layer.vectorMask.records = scene.Keep(path.Bytes());
    layer.vectorMask.size = path.Bytes().size();
    std::vector<float> alpha;
    // The layer is opaque and nothing lies under it, so the alpha of a pixel is exactly the
    // coverage the vector mask gives it.
    for (const Rgba& p : RenderFloat(scene.Scene(), {0, 0, size, size})) alpha.push_back(p[3]);
    return alpha;
}

TEST(ComposeVectorMask, SquaresCoverTheirPixelsAndHalvesAtHalfPixelEdges)
{
    // Edges on whole coordinates fall between pixels: 2 to 6 covers pixels 2 to 5 fully and
    // touches no other, so no partial coverage is expected.
    const std::vector<float> whole =
        MaskedAlpha(8, CPath(8, 8).Polygon({{2, 2}, {6, 2}, {6, 6}, {2, 6}}));
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            const bool inside = x >= 2 && x < 6 && y >= 2 && y < 6;
            EXPECT_NEAR(whole[y * 8 + x], inside ? 1.0f : 0.0f, 1e-6) << x << "," << y;
        }
    }
    // The square now runs from 2.5 to 5.5. Pixel (3, 3) is fully inside, (3, 2) is covered in its
    // lower half, and (2, 2) in one quarter, 0.5 x 0.5. The partial values get a looser tolerance
    // than the full one.
    const std::vector<float> offset =
        MaskedAlpha(8, CPath(8, 8).Polygon({{2.5, 2.5}, {5.5, 2.5}, {5.5, 5.5}, {2.5, 5.5}}));
    EXPECT_NEAR(offset[3 * 8 + 3], 1.0f, 1e-6);
    EXPECT_NEAR(offset[2 * 8 + 3], 0.5f, 1e-3);   // an edge
    EXPECT_NEAR(offset[2 * 8 + 2], 0.25f, 1e-3);  // a corner
    const std::vector<float> inverted =
        MaskedAlpha(8, CPath(8, 8).Polygon({{2, 2}, {6, 2}, {6, 6}, {2, 6}}), true);
    EXPECT_NEAR(inverted[0], 1.0f, 1e-6);
    EXPECT_NEAR(inverted[3 * 8 + 3], 0.0f, 1e-6);
}

TEST(ComposeVectorMask, FillRulesAndOperationsMakeHoles)
{
    const std::vector<std::pair<double, double>> outer = {{1, 1}, {7, 1}, {7, 7}, {1, 7}};
    const std::vector<std::pair<double, double>> inner = {{3, 3}, {5, 3}, {5, 5}, {3, 5}};
    // The same corners as inner, visited the other way round. Under the non-zero rule the windings
    // then cancel, 1 - 1 = 0, and leave a hole, while the same direction gives 1 + 1 = 2 and stays
    // filled. Even-odd counts two crossings and makes a hole either way.
    const std::vector<std::pair<double, double>> innerReversed = {{3, 3}, {3, 5}, {5, 5}, {5, 3}};
    struct Case {
        const char* what;
        CPath path;
        float centre;  // inside both squares
        float ring;    // inside the outer square only
    };
    // The second subpath belongs to the first's shape (operation -1), or is
    // a shape of its own, subtracted (2) or intersected (3).
    const Case cases[] = {
        {"even-odd", CPath(8, 8).Polygon(outer).Polygon(inner, -1), 0, 1},
        {"non-zero, same direction", CPath(8, 8).Polygon(outer, 1, true).Polygon(inner, -1, true),
         1, 1},
        {"non-zero, reversed", CPath(8, 8).Polygon(outer, 1, true).Polygon(innerReversed, -1, true),
         0, 1},
        {"subtracted shape", CPath(8, 8).Polygon(outer).Polygon(inner, 2), 0, 1},
        {"intersected shape", CPath(8, 8).Polygon(outer).Polygon(inner, 3), 1, 0},
    };
    for (const Case& c : cases) {
        // Three pixels tell the cases apart: (4, 4) lies in both squares, (1, 1) in the outer one
        // alone, and (0, 0) in neither, which must stay empty whatever the operation.
        const std::vector<float> alpha = MaskedAlpha(8, c.path);
        EXPECT_NEAR(alpha[4 * 8 + 4], c.centre, 1e-6) << c.what;
        EXPECT_NEAR(alpha[1 * 8 + 1], c.ring, 1e-6) << c.what;
        EXPECT_NEAR(alpha[0], 0.0f, 1e-6) << c.what;
    }
}

TEST(ComposeVectorMask, CurvesAreFlattenedFinely)
{
    const std::vector<float> alpha = MaskedAlpha(64, CPath(64, 64).Circle(32, 32, 20));
    const double area = std::accumulate(alpha.begin(), alpha.end(), 0.0);
    constexpr double pi = 3.14159265358979;
    // The sum of the coverage is the area of the shape, about 1256.6 for radius 20. The 0.3%
    // allowed is under 4 pixels, so a circle flattened into few chords, which lose area, would
    // fail.
    EXPECT_NEAR(area, pi * 400, pi * 400 * 0.003);
    EXPECT_NEAR(alpha[32 * 64 + 32], 1.0f, 1e-6);
    // Pixel 58 is 26 to the right of the centre, well beyond the radius.
    EXPECT_NEAR(alpha[32 * 64 + 58], 0.0f, 1e-6);
}

TEST(ComposeVectorMask, DensityAndFeatherSoftenIt)
{
    CSceneBuilder scene(40, 40);
    Node& layer = scene.Solid({0, 0, 40, 40}, kWhite);
    const CPath square = CPath(40, 40).Polygon({{10, 10}, {30, 10}, {30, 30}, {10, 30}});
    layer.vectorMask = {true,  true, false, scene.Keep(square.Bytes()), square.Bytes().size(),
                        0.25f, 0.0f};
    // Pixel (2, 2) is outside the square, where the mask would hide everything. At density 0.25 it
    // hides a quarter: 1 - 0.25 x (1 - 0) = 0.75.
    EXPECT_NEAR(RenderPixel(scene.Scene(), 2, 2)[3], 0.75f, 1e-6);

    layer.vectorMask.density = 1;
    layer.vectorMask.feather = 2;
    std::vector<float> alpha;
    for (const Rgba& p : RenderFloat(scene.Scene(), {0, 0, 40, 40})) alpha.push_back(p[3]);
    // Blurring moves coverage across the edges but keeps its total, 20 x 20 = 400, as long as the
    // blur does not reach the canvas border 10 pixels away.
    EXPECT_NEAR(std::accumulate(alpha.begin(), alpha.end(), 0.0), 400.0, 0.5);
    EXPECT_NEAR(alpha[20 * 40 + 20], 1.0f, 1e-5);
    EXPECT_NEAR(alpha[20 * 40 + 2], 0.0f, 1e-5);
    // Across the left edge (between pixels 9 and 10) the blur is symmetric.
    for (int d = 0; d < 6; ++d) {
        // Pixels 9 - d and 10 + d mirror each other about the edge at x = 10, so what one loses
        // the other gains. Row 20 is in the middle of the square, away from the influence of its
        // top and bottom.
        EXPECT_NEAR(alpha[20 * 40 + 9 - d] + alpha[20 * 40 + 10 + d], 1.0f, 1e-4) << d;
    }
    // Shows that a blur took place at all: the sharp mask gives 0 here, and would pass the sums
    // above too.
    EXPECT_GT(alpha[20 * 40 + 9], 0.2f);
}

TEST(ComposeVectorMask, MalformedRecordsAreRefused)
{
    CSceneBuilder scene(8, 8);
    Node& layer = scene.Solid({0, 0, 8, 8}, kWhite);
    layer.vectorMask.present = true;
    // Selector 2 is a knot with no subpath begun before it, and 9 is a selector the renderer does
    // not accept. Both give the code for invalid data, not the argument code used for broken
    // scenes.
    for (const CPath& path : {CPath(8, 8).Raw(2), CPath(8, 8).Raw(9)}) {
        layer.vectorMask.records = scene.Keep(path.Bytes());
        layer.vectorMask.size = path.Bytes().size();
        std::vector<std::uint8_t> out(8 * 8 * 4);
        EXPECT_EQ(StatusOf(scene.Scene(),
                           {PixelFormat::kRgba8, {0, 0, 8, 8}, out.data(), 32, out.size()}),
                  ZQPSD_ERR_INVALID);
    }
    // Disabled, it is not even read.
    layer.vectorMask.enabled = false;
    // The records are still those of the last refused path, so any attempt to read them would end
    // this render with an error.
    EXPECT_NEAR(RenderPixel(scene.Scene(), 0, 0)[3], 1.0f, 1e-6);
}

// ---- User masks ----

TEST(ComposeMask, HidesByItsSamplesAndDefaultColourUnlessDisabled)
{
    CSceneBuilder scene(4, 1);
    Node& layer = scene.Solid({0, 0, 4, 1}, kRed);
    layer.mask.present = true;
    // The mask covers pixels 1 and 2 with one sample each. Pixels 0 and 3 are outside its bounds
    // and take the default colour, 255, which shows them.
    layer.mask.bounds = {1, 0, 3, 1};
    layer.mask.defaultColor = 255;
    layer.mask.plane = {SampleFormat::kUint8, scene.Keep({0, 128}), 2};
    const std::vector<Rgba> shown = RenderFloat(scene.Scene(), {0, 0, 4, 1});
    EXPECT_NEAR(shown[0][3], 1.0f, 1e-6);
    EXPECT_NEAR(shown[1][3], 0.0f, 1e-6);
    EXPECT_NEAR(shown[2][3], 128.0f / 255.0f, 1e-6);
    EXPECT_NEAR(shown[3][3], 1.0f, 1e-6);

    layer.mask.density = 0.5f;  // hides half as much
    // Pixel 1 has sample 0: 1 - 0.5 x (1 - 0) = 0.5.
    EXPECT_NEAR(RenderPixel(scene.Scene(), 1, 0)[3], 0.5f, 1e-6);
    layer.mask.enabled = false;
    EXPECT_NEAR(RenderPixel(scene.Scene(), 1, 0)[3], 1.0f, 1e-6);
}

TEST(ComposeMask, FeatherBlursSymmetricallyAndKeepsWhatItHides)
{
    CSceneBuilder scene(41, 1);
    Node& layer = scene.Solid({0, 0, 41, 1}, kWhite);
    layer.mask.present = true;
    // A hidden column, tall enough that across it the blur is one-sided.
    layer.mask.bounds = {20, -50, 21, 51};
    layer.mask.defaultColor = 255;
    layer.mask.feather = 3;
    // One sample per row for 101 rows, 50 on either side of the single canvas row. The mask
    // reaches beyond the canvas, and the blur has to take those rows into account.
    layer.mask.plane = {SampleFormat::kUint8, scene.Keep(std::vector<std::uint8_t>(101, 0)), 1};
    std::vector<float> hidden;
    for (const Rgba& p : RenderFloat(scene.Scene(), {0, 0, 41, 1})) hidden.push_back(1 - p[3]);
    // One column was hidden fully, so however widely the blur spreads it, the hidden amounts along
    // the row still add up to 1.
    EXPECT_NEAR(std::accumulate(hidden.begin(), hidden.end(), 0.0), 1.0, 1e-4);
    for (int d = 1; d <= 20; ++d) {
        EXPECT_NEAR(hidden[20 - d], hidden[20 + d], 1e-6) << d;
        // Hiding must not grow with the distance from the column; the small allowance is for
        // rounding where neighbours are nearly equal.
        EXPECT_LE(hidden[20 + d], hidden[20 + d - 1] + 1e-7) << d;
    }
    // Bounds on the peak: unblurred it would be 1, and a far too wide blur would flatten it
    // towards 0.
    EXPECT_GT(hidden[20], 0.05f);
    EXPECT_LT(hidden[20], 0.5f);
    EXPECT_NEAR(hidden[0], 0.0f, 1e-6);
}

// ---- Clipping ----

TEST(ComposeClipping, MembersShowInsideTheBasesShapeWithItsAlpha)
{
    // A base half transparent (and at fill 0: the shape still clips).
    for (float fill : {1.0f, 0.0f}) {
        CSceneBuilder scene(2, 1);
        Node& base = scene.Solid({0, 0, 1, 1}, {1, 0, 0, 0.5f});
        // Fill removes the base's own colour but not its shape. The opaque blue member covers the
        // red anyway, so both fills must give the same result: blue at the base's alpha of 0.5.
        base.fill = fill;
        scene.Solid({0, 0, 2, 1}, kBlue).clipped = true;
        const std::vector<Rgba> out = RenderFloat(scene.Scene(), {0, 0, 2, 1});
        ExpectNear(out[0], {0, 0, 1, 0.5f}, "inside the base");
        // An exact comparison: the member also covers this pixel, but with no base there nothing
        // may be drawn, not even a trace.
        EXPECT_EQ(out[1][3], 0.0f) << "outside the base";
    }
}

TEST(ComposeClipping, BlendingAsGroupKeepsMembersFromWhatLiesUnder)
{
    // Grey under a half transparent red base; a grey member in multiply.
    for (const bool asGroup : {true, false}) {
        CSceneBuilder scene(1, 1);
        scene.Solid({0, 0, 1, 1}, kGrey);
        Node& base = scene.Solid({0, 0, 1, 1}, {1, 0, 0, 0.5f});
        base.blendClippedAsGroup = asGroup;
        Node& member = scene.Solid({0, 0, 1, 1}, kGrey);
        member.clipped = true;
        member.blend = BlendMode::kMultiply;
        // As a group, red x grey is (0.5, 0, 0), and half of it over grey gives 0.25 + 0.25 = 0.5
        // and 0 + 0.25 = 0.25. Apart, the base first makes (0.75, 0.25, 0.25); multiplied by grey
        // that is (0.375, 0.125, 0.125), and the mean of the two is (0.5625, 0.1875, 0.1875).
        const Rgba out = RenderPixel(scene.Scene(), 0, 0);
        // As a group: red x grey at the base's alpha over grey. Apart: the
        // member multiplies the pink below, cut to half by the shape.
        ExpectNear(out, asGroup ? Rgba{0.5f, 0.25f, 0.25f, 1} : Rgba{0.5625f, 0.1875f, 0.1875f, 1},
                   asGroup ? "as group" : "apart");
    }
}

TEST(ComposeClipping, HiddenBasesHideMembersAndGroupsClipToo)
{
    CSceneBuilder scene(2, 1);
    scene.Solid({0, 0, 2, 1}, kWhite);
    Node& base = scene.Solid({0, 0, 1, 1}, kRed);
    Node& clippedGroup = scene.Group(BlendMode::kPassThrough);
    // The clip is set on the group, not on its member, so the blue layer is confined to the base
    // through its parent.
    clippedGroup.clipped = true;
    scene.Solid({0, 0, 2, 1}, kBlue, scene.IndexOf(clippedGroup));
    std::vector<Rgba> out = RenderFloat(scene.Scene(), {0, 0, 2, 1});
    ExpectNear(out[0], kBlue, "group member inside the base");
    ExpectNear(out[1], kWhite, "group member outside the base");

    // The clipped group keeps its own visible flag, yet disappears with its base instead of
    // turning into an unclipped group.
    base.visible = false;
    out = RenderFloat(scene.Scene(), {0, 0, 2, 1});
    ExpectNear(out[0], kWhite, "hidden base");
}

TEST(ComposeClipping, AClippedLayerWithoutBaseIsDrawnAsItIs)
{
    CSceneBuilder scene(1, 1);
    Node& group = scene.Group(BlendMode::kPassThrough);
    // The flag has no earlier sibling in this group to refer to, so it is ignored and the layer
    // shows in full.
    scene.Solid({0, 0, 1, 1}, kGreen, scene.IndexOf(group)).clipped = true;
    ExpectNear(RenderPixel(scene.Scene(), 0, 0), kGreen, "first in its group");
}

// ---- Groups ----

TEST(ComposeGroups, PassThroughMembersSeeUnderTheGroupIsolatedOnesDoNot)
{
    for (const BlendMode mode : {BlendMode::kPassThrough, BlendMode::kNormal}) {
        CSceneBuilder scene(1, 1);
        scene.Solid({0, 0, 1, 1}, kGrey);
        Node& group = scene.Group(mode);
        scene.Solid({0, 0, 1, 1}, kGrey, scene.IndexOf(group)).blend = BlendMode::kMultiply;
        // In the pass-through group the member multiplies the grey underneath, 0.5 x 0.5 = 0.25.
        // In the isolated group it finds nothing to multiply, stays 0.5, and is then laid over the
        // grey.
        const float expected = mode == BlendMode::kPassThrough ? 0.25f : 0.5f;
        ExpectNear(RenderPixel(scene.Scene(), 0, 0), {expected, expected, expected, 1},
                   BlendModeKey(mode));
    }
}

TEST(ComposeGroups, OpacityMasksAndModesApplyToTheGroupAsAWhole)
{
    // Two opaque reds in a group at 50%: the group fades once, not twice.
    for (const BlendMode mode : {BlendMode::kPassThrough, BlendMode::kNormal}) {
        CSceneBuilder scene(2, 1);
        scene.Solid({0, 0, 2, 1}, kWhite);
        Node& group = scene.Group(mode);
        group.opacity = 0.5f;
        group.mask.present = true;
        group.mask.bounds = {1, 0, 2, 1};
        group.mask.defaultColor = 255;
        group.mask.plane = {SampleFormat::kUint8, scene.Keep({0}), 1};
        scene.Solid({0, 0, 2, 1}, kRed, scene.IndexOf(group));
        scene.Solid({0, 0, 2, 1}, kRed, scene.IndexOf(group));
        const std::vector<Rgba> out = RenderFloat(scene.Scene(), {0, 0, 2, 1});
        // Opaque red at half strength over white is (1, 0.5, 0.5). Fading each of the two layers
        // separately would leave 0.25 in green and blue. The second pixel is hidden by the mask's
        // one sample, while the default colour leaves the first shown.
        ExpectNear(out[0], {1, 0.5f, 0.5f, 1}, BlendModeKey(mode));
        ExpectNear(out[1], kWhite, "masked");
    }
    // A group's own mode blends its result.
    CSceneBuilder scene(1, 1);
    scene.Solid({0, 0, 1, 1}, kGrey);
    Node& group = scene.Group(BlendMode::kMultiply);
    scene.Solid({0, 0, 1, 1}, kGrey, scene.IndexOf(group));
    ExpectNear(RenderPixel(scene.Scene(), 0, 0), {0.25f, 0.25f, 0.25f, 1}, "multiply group");
}

TEST(ComposeGroups, HiddenGroupsAndLayersAreLeftOut)
{
    CSceneBuilder scene(1, 1);
    scene.Solid({0, 0, 1, 1}, kWhite);
    Node& group = scene.Group(BlendMode::kNormal);
    scene.Solid({0, 0, 1, 1}, kRed, scene.IndexOf(group));
    // The topmost layer, so if its flag were ignored the result would be blue in both checks.
    scene.Solid({0, 0, 1, 1}, kBlue).visible = false;
    ExpectNear(RenderPixel(scene.Scene(), 0, 0), kRed, "shown group");
    // The red member stays visible in its own right; hiding the parent is enough to leave it out.
    group.visible = false;
    ExpectNear(RenderPixel(scene.Scene(), 0, 0), kWhite, "hidden group");
}

TEST(ComposeGroups, ArtboardsShowTheirMembersOverTheirBackgroundInsideTheirRectangle)
{
    CSceneBuilder scene(3, 1);
    Node& board = scene.Group(BlendMode::kNormal);
    board.artboard = {true, {0, 0, 2, 1}, false, {0, 1, 0}};
    // The member covers pixels 1 and 2, while the artboard's rectangle ends before pixel 2. Pixel
    // 0 therefore shows the green background, 1 the member, and 2 nothing.
    scene.Solid({1, 0, 3, 1}, kRed, scene.IndexOf(board));
    const std::vector<Rgba> out = RenderFloat(scene.Scene(), {0, 0, 3, 1});
    ExpectNear(out[0], kGreen, "background");
    ExpectNear(out[1], kRed, "member");
    EXPECT_EQ(out[2][3], 0.0f) << "outside the artboard";
}

// ---- Knockout, blend-if, dissolve ----

TEST(ComposeKnockout, ShallowRevealsTheGroupsBackdropDeepTheBackground)
{
    // Background green; blue under a group holding red and, above it, a
    // knockout layer at fill 0 in a group of its own.
    for (const Knockout knockout : {Knockout::kShallow, Knockout::kDeep}) {
        CSceneBuilder scene(1, 1);
        scene.Solid({0, 0, 1, 1}, kGreen);
        Node& outer = scene.Group(BlendMode::kPassThrough);
        scene.Solid({0, 0, 1, 1}, kBlue, scene.IndexOf(outer));
        Node& inner = scene.Group(BlendMode::kPassThrough, scene.IndexOf(outer));
        scene.Solid({0, 0, 1, 1}, kRed, scene.IndexOf(inner));
        Node& hole = scene.Solid({0, 0, 1, 1}, kWhite, scene.IndexOf(inner));
        hole.knockout = knockout;
        // At fill 0 the layer adds no white of its own, so the pixel shows purely what the
        // knockout uncovers. Red, inside the same group, must vanish in both cases: shallow goes
        // back to the blue under inner, deep to the green.
        hole.fill = 0;
        Scene s = scene.Scene();
        // Names node 0, the green layer, as the background a deep knockout goes down to. It is set
        // on the local scene value, not in the builder.
        s.background = 0;
        ExpectNear(RenderPixel(s, 0, 0), knockout == Knockout::kShallow ? kBlue : kGreen,
                   knockout == Knockout::kShallow ? "shallow" : "deep");
    }
}

TEST(ComposeBlendIf, RangesOfTheLayerAndOfWhatLiesUnderFadeIt)
{
    CSceneBuilder scene(2, 1);
    scene.Solid({0, 0, 2, 1}, kGrey);
    // The samples are 51/255 = 0.2 and 204/255 = 0.8, one on each side of the limit 0.5. The limit
    // is given twice, which makes a hard step instead of a fade.
    std::vector<std::uint8_t> layer = {51, 51, 51, 255, 204, 204, 204, 255};
    Node& node = scene.Pixels({0, 0, 2, 1}, layer);
    node.blendIf.present = true;
    node.blendIf.gray.self = {0.5f, 0.5f, 1, 1};  // dark samples of the layer not drawn
    std::vector<Rgba> out = RenderFloat(scene.Scene(), {0, 0, 2, 1});
    ExpectNear(out[0], kGrey, "dark sample");
    ExpectNear(out[1], {0.8f, 0.8f, 0.8f, 1}, "light sample");

    // Under grey 0.5, a white fade from 0.25 to 0.75 lets half through.
    node.blendIf.gray.self = {};
    node.blendIf.gray.under = {0, 0, 0.25f, 0.75f};
    out = RenderFloat(scene.Scene(), {0, 0, 2, 1});
    // Grey 0.5 is halfway down the fade, (0.75 - 0.5) / (0.75 - 0.25) = 0.5, so half of the layer
    // is mixed in: 0.5 + 0.5 x (0.8 - 0.5) = 0.65.
    EXPECT_NEAR(out[1][0], 0.5f + 0.5f * 0.3f, 1e-5);
}

TEST(ComposeDissolve, DrawsWholePixelsByChanceTheSameInEveryTile)
{
    CSceneBuilder scene(64, 64, Precision::kEightBit);
    scene.Solid({0, 0, 64, 64}, {1, 0, 0, 0.5f}).blend = BlendMode::kDissolve;
    const std::vector<std::uint8_t> whole = Render8(scene.Scene(), {0, 0, 64, 64});
    int drawn = 0;
    for (std::size_t i = 0; i < 64 * 64; ++i) {
        const int alpha = whole[4 * i + 3];
        // Half transparency must become a choice between drawn and not drawn, with no alpha in
        // between. ASSERT stops at the first bad pixel instead of reporting thousands.
        ASSERT_TRUE(alpha == 0 || alpha == 255);
        drawn += alpha == 255;
    }
    // The chance of a pixel is its alpha, so about 2048 of 4096 are drawn; the tolerance allows
    // some 205 either way.
    EXPECT_NEAR(drawn / 4096.0, 0.5, 0.05);
    // Neither the origin nor the size of this area matches the whole render, so a choice made from
    // the position within the area or a tile would give another pattern.
    const std::vector<std::uint8_t> part = Render8(scene.Scene(), {17, 5, 40, 30});
    for (int y = 5; y < 30; ++y) {
        for (int x = 17; x < 40; ++x) {
            // The part is 40 - 17 = 23 pixels wide and starts at (17, 5); both indices name the
            // same canvas pixel.
            ASSERT_EQ(Pixel8(part, (y - 5) * 23 + (x - 17)), Pixel8(whole, y * 64 + x));
        }
    }
}

// ---- Effects and fills ----

TEST(ComposeEffects, ColourOverlaysBlendAfterTheLayerOrIntoIt)
{
    Effect red;
    red.color[0] = 1;
    const Effect effects[] = {red};
    for (const bool interiorAsGroup : {false, true}) {
        CSceneBuilder scene(1, 1);
        scene.Solid({0, 0, 1, 1}, kGrey);
        Node& layer = scene.Solid({0, 0, 1, 1}, kWhite);
        layer.blend = BlendMode::kMultiply;
        // Into the layer, red replaces white first and multiply then gives red x grey = (0.5, 0,
        // 0). After it, white x grey gives grey, and the opaque red is laid over that.
        layer.blendInteriorEffectsAsGroup = interiorAsGroup;
        layer.effects = effects;
        // Into the layer: red, multiplied with grey. After: red over all.
        ExpectNear(RenderPixel(scene.Scene(), 0, 0), interiorAsGroup ? Rgba{0.5f, 0, 0, 1} : kRed,
                   interiorAsGroup ? "as group" : "after");
    }
    // The opacity fades the layer with its effects once; the fill does not
    // reach the effect.
    CSceneBuilder scene(1, 1);
    scene.Solid({0, 0, 1, 1}, kWhite);
    Node& layer = scene.Solid({0, 0, 1, 1}, {0, 0, 0, 1});
    layer.opacity = 0.5f;
    layer.fill = 0;
    layer.effects = effects;
    // Black is gone at fill 0, and red at half opacity over white is (1, 0.5, 0.5). Opacity
    // applied twice would give (1, 0.75, 0.75), and a fill that reached the effect would leave
    // plain white.
    ExpectNear(RenderPixel(scene.Scene(), 0, 0), {1, 0.5f, 0.5f, 1}, "opacity");
}

TEST(ComposeFills, SolidFillsCoverTheCanvasWithinTheirMasks)
{
    CSceneBuilder scene(8, 8);
    Node& fill = scene.Group(BlendMode::kNormal);  // made a fill below
    fill.kind = NodeKind::kSolidFill;
    fill.blend = BlendMode::kNormal;
    fill.color[2] = 1;
    // The left half of the canvas. The fill is given neither bounds nor pixels, so the mask alone
    // limits where it shows.
    const CPath path = CPath(8, 8).Polygon({{0, 0}, {4, 0}, {4, 8}, {0, 8}});
    fill.vectorMask.present = true;
    fill.vectorMask.records = scene.Keep(path.Bytes());
    fill.vectorMask.size = path.Bytes().size();
    const std::vector<Rgba> out = RenderFloat(scene.Scene(), {0, 0, 8, 8});
    ExpectNear(out[3 * 8 + 1], kBlue, "inside");
    EXPECT_EQ(out[3 * 8 + 6][3], 0.0f);

    // Fills and adjustments not drawn yet are counted.
    fill.kind = NodeKind::kGradientFill;
    // The count is available once the renderer is built, without a call of Render.
    EXPECT_EQ(CZqRenderer(scene.Scene()).NotDrawn(), 1);
}

// ---- One node alone ----

TEST(ComposeOnly, RendersOneNodeWithItsClippedLayersOnTransparency)
{
    CSceneBuilder scene(2, 1);
    scene.Solid({0, 0, 2, 1}, kWhite);
    Node& base = scene.Solid({0, 0, 1, 1}, kRed);
    base.visible = false;
    base.opacity = 0.5f;
    scene.Solid({0, 0, 2, 1}, kBlue).clipped = true;
    scene.Solid({0, 0, 2, 1}, kGreen);
    // Node 1 is the base, the second node added. Asking for it by index draws it although it is
    // hidden, and takes its clipped member along but neither the white below nor the green above.
    const std::vector<Rgba> out = RenderFloat(scene.Scene(), {0, 0, 2, 1}, 1);
    ExpectNear(out[0], {0, 0, 1, 0.5f}, "the base with its member, at its opacity");
    EXPECT_EQ(out[1][3], 0.0f);
}

// ---- Formats, areas, sources ----

TEST(ComposeFormats, EverySampleFormatAndTargetFormatAgree)
{
    // An 8-bit value v corresponds to v x 257 in 16 bits: 128 x 257 = 32896, and 255 x 257 =
    // 65535.
    const std::uint16_t wide[4] = {0, 32896, 65535, 65535};  // 0, 128, 255 in 16 bits
    const float floats[4] = {0, 128.0f / 255.0f, 1, 1};
    const std::uint8_t bytes[4] = {0, 128, 255, 255};
    // The third field is the stride in bytes of a four channel row, so it grows with the sample
    // size: 4, 8 and 16.
    const ImageSource sources[] = {{SampleFormat::kUint8, bytes, 4},
                                   {SampleFormat::kUint16, wide, 8},
                                   {SampleFormat::kFloat, floats, 16}};
    for (const ImageSource& source : sources) {
        CSceneBuilder scene(1, 1);
        Node& layer = scene.Solid({0, 0, 1, 1}, kWhite);
        layer.pixels = source;
        std::vector<std::uint8_t> rgba = Render8(scene.Scene(), {0, 0, 1, 1});
        EXPECT_EQ(Pixel8(rgba, 0), (Rgba8{0, 128, 255, 255}));
        rgba = Render8(scene.Scene(), {0, 0, 1, 1}, PixelFormat::kBgra8);
        EXPECT_EQ(Pixel8(rgba, 0), (Rgba8{255, 128, 0, 255}));
        std::uint16_t out16[4];
        CZqRenderer(scene.Scene()).Render({PixelFormat::kRgba16, {0, 0, 1, 1}, out16, 8, 8});
        // Must be exact for all three sources, so the 8-bit and float samples have to widen to
        // 32896 without rounding away from it.
        EXPECT_EQ(out16[1], 32896);
        EXPECT_EQ(out16[3], 65535);
    }
}

TEST(ComposeFormats, AnyAreaGivesThatPartOfTheWholeAndTransparencyBeyond)
{
    CSceneBuilder scene(300, 200, Precision::kEightBit);
    std::vector<std::uint8_t> noise(300 * 200 * 4);
    // The multiplication comes before the shift, so this is a fixed pattern from the index that
    // needs no random source.
    for (std::size_t i = 0; i < noise.size(); ++i)
        noise[i] = static_cast<std::uint8_t>(i * 7919 >> 3);
    scene.Pixels({0, 0, 300, 200}, noise);
    Node& top = scene.Pixels({0, 0, 300, 200}, noise);
    top.blend = BlendMode::kOverlay;
    top.opacity = 0.7f;
    const std::vector<std::uint8_t> whole = Render8(scene.Scene(), {0, 0, 300, 200});
    // Starts 10 pixels left of the canvas and ends 30 rows below it, while its right edge stops
    // short of the canvas's. It is 300 pixels wide, like the whole.
    const std::vector<std::uint8_t> part = Render8(scene.Scene(), {-10, 150, 290, 230});
    for (int y = 150; y < 230; ++y) {
        for (int x = -10; x < 290; ++x) {
            const Rgba8 got = Pixel8(part, (y - 150) * 300 + (x + 10));
            // Outside the canvas the colour channels must be 0 as well as the alpha, so nothing is
            // left over in the caller's buffer.
            if (x < 0 || y >= 200) {
                ASSERT_EQ(got, (Rgba8{0, 0, 0, 0})) << x << "," << y;
            } else {
                ASSERT_EQ(got, Pixel8(whole, y * 300 + x)) << x << "," << y;
            }
        }
    }
}

// The context passed to FetchRgba. It points to pixels owned by the test, which must outlive the
// renders, and its status lets the test make a fetch fail.
struct FetchedImage {
    const std::vector<std::uint8_t>* rgba;
    std::int32_t width;
    std::int32_t status;
};

// Copies the requested area row by row to the start of the target. The stride is the target's, in
// bytes, while source rows are width x 4 bytes apart. The area must lie within the image, as it is
// not checked here.
std::int32_t FetchRgba(void* context, const Rect& area, void* target, std::size_t stride)
{
    const auto& image = *static_cast<FetchedImage*>(context);
    // Reports the failure before anything is written to the target.
    if (image.status != ZQPSD_OK) return image.status;
    for (std::int32_t y = area.top; y < area.bottom; ++y) {
        std::memcpy(
            static_cast<std::uint8_t*>(target) + static_cast<std::size_t>(y - area.top) * stride,
            image.rgba->data() + (static_cast<std::size_t>(y) * image.width + area.left) * 4,
            static_cast<std::size_t>(area.right - area.left) * 4);
    }
    return ZQPSD_OK;
}

TEST(ComposeSources, FetchedPixelsRenderAsHeldOnesAndTheirFailureEndsTheRender)
{
    std::vector<std::uint8_t> rgba(200 * 150 * 4);
    for (std::size_t i = 0; i < rgba.size(); ++i) rgba[i] = static_cast<std::uint8_t>(i * 31);
    CSceneBuilder held(200, 150, Precision::kEightBit);
    held.Pixels({0, 0, 200, 150}, rgba).blend = BlendMode::kScreen;
    FetchedImage image{&rgba, 200, ZQPSD_OK};
    CSceneBuilder fetched(200, 150, Precision::kEightBit);
    Node& layer = fetched.Pixels({0, 0, 200, 150}, {});
    layer.blend = BlendMode::kScreen;
    // There is no data and no stride; the samples come from the callback, which gets &image back
    // as its context.
    layer.pixels = {SampleFormat::kUint8, nullptr, 0, FetchRgba, &image};
    EXPECT_EQ(Render8(fetched.Scene(), {0, 0, 200, 150}), Render8(held.Scene(), {0, 0, 200, 150}));

    // The scene refers to image by pointer, so the next render sees the new status without the
    // layer being set again.
    image.status = ZQPSD_ERR_BAD_RLE;
    std::vector<std::uint8_t> out(200 * 150 * 4);
    // The callback's code has to arrive unchanged, not replaced by a general error.
    EXPECT_EQ(StatusOf(fetched.Scene(),
                       {PixelFormat::kRgba8, {0, 0, 200, 150}, out.data(), 800, out.size()}),
              ZQPSD_ERR_BAD_RLE);
}

// ---- Refused scenes and targets ----

TEST(ComposeErrors, BrokenScenesAndTargetsAreRefused)
{
    std::vector<std::uint8_t> out(16 * 4);
    // Exactly 4 x 4 pixels of 4 bytes with rows of 16, so one byte less in size or stride is
    // already too little.
    const RenderTarget target{PixelFormat::kRgba8, {0, 0, 4, 4}, out.data(), 16, out.size()};
    struct Case {
        const char* what;
        // The lambdas below capture nothing, so they convert to a plain function pointer.
        void (*spoil)(CSceneBuilder&);
    };
    const Case cases[] = {
        {"parent cycle",
         [](CSceneBuilder& s) {
             s[0].parent = 1;
             s[1].parent = 0;
         }},
        {"parent not a group", [](CSceneBuilder& s) { s[1].parent = 2; }},
        {"parent out of range", [](CSceneBuilder& s) { s[2].parent = 7; }},
        {"opacity not a number", [](CSceneBuilder& s) { s[2].opacity = std::nanf(""); }},
        {"fill above 1", [](CSceneBuilder& s) { s[2].fill = 1.5f; }},
        {"pixels missing", [](CSceneBuilder& s) { s[2].pixels.data = nullptr; }},
        {"stride below the row", [](CSceneBuilder& s) { s[2].pixels.stride = 4; }},
        {"inverted bounds",
         [](CSceneBuilder& s) {
             s[2].bounds = {3, 0, 1, 4};
         }},
        {"mask plane missing",
         [](CSceneBuilder& s) {
             s[2].mask.present = true;
             s[2].mask.bounds = {0, 0, 2, 2};
         }},
    };
    // Each case spoils a fresh scene, so the faults cannot add up. Nodes 0 and 1 are groups and 2
    // is the red layer, hence parent 2 names a layer and parent 7 no node at all.
    for (const Case& c : cases) {
        CSceneBuilder scene(4, 4);
        scene.Group(BlendMode::kNormal);
        scene.Group(BlendMode::kNormal);
        scene.Solid({0, 0, 4, 4}, kRed);
        c.spoil(scene);
        EXPECT_EQ(StatusOf(scene.Scene(), target), ZQPSD_ERR_ARGUMENT) << c.what;
    }

    CSceneBuilder scene(4, 4);
    scene.Solid({0, 0, 4, 4}, kRed);
    RenderTarget small = target;
    // A buffer of 63 bytes for 64 has a code of its own, unlike a stride below the 16 bytes of a
    // row, which is a wrong argument.
    small.size = out.size() - 1;
    EXPECT_EQ(StatusOf(scene.Scene(), small), ZQPSD_ERR_BUFFER_TOO_SMALL);
    RenderTarget narrow = target;
    narrow.stride = 15;
    EXPECT_EQ(StatusOf(scene.Scene(), narrow), ZQPSD_ERR_ARGUMENT);
    RenderTarget inverted = target;
    inverted.area = {4, 0, 0, 4};
    EXPECT_EQ(StatusOf(scene.Scene(), inverted), ZQPSD_ERR_ARGUMENT);
    // The scene has a single node, so index 5 names none.
    EXPECT_EQ(StatusOf(scene.Scene(), target, 5), ZQPSD_ERR_ARGUMENT);
    RenderTarget empty = target;
    // Left equals right, so there are no pixels to write. Such an area succeeds even with a null
    // pointer and a bottom beyond the canvas, in contrast to the inverted one above.
    empty.area = {2, 2, 2, 9};
    empty.pixels = nullptr;
    EXPECT_EQ(StatusOf(scene.Scene(), empty), ZQPSD_OK);
}

}  // namespace
