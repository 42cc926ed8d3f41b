// Adjustment layers in the compositor: each adjustment's formula on colours
// worked out by hand (and, where a real document's merged image shows one,
// on its values), then how an adjustment layer changes what lies under it.
#include "common/error.h"
#include "compose/adjustments.h"
#include "compose_scenes.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using namespace zq::compose;
using zqtest::CSceneBuilder;
using zqtest::Rgba;
using Rgb = std::array<float, 3>;
using Rgb8 = std::array<int, 3>;

// Runs an adjustment on a single pixel. Apply works on separate planes, so each channel is a plane
// of one value and the count is 1. The scratch planes are working space for Apply, and what is
// left in them is not looked at. The settings are prepared anew for each call, as the precision is
// fixed at that point.
Rgb Adjust(const AdjustmentSettings& settings, Rgb in, Precision precision = Precision::kFloat)
{
    const CZqPreparedAdjustment adjustment(settings, precision);
    float r = in[0], g = in[1], b = in[2];
    Rgb out{};
    float scratch[3];
    adjustment.Apply({{&r, &g, &b}}, {{&out[0], &out[1], &out[2]}},
                     {{&scratch[0], &scratch[1], &scratch[2]}}, 1);
    return out;
}

// The same for an 8-bit document, in levels of 0 to 255. The result is rounded only to give an
// integer; the expectation in the loop first makes sure that there was nothing to round, so a
// formula that forgets to go back to the levels cannot hide here.
Rgb8 Adjust8(const AdjustmentSettings& settings, Rgb8 in)
{
    const Rgb out =
        Adjust(settings, {in[0] / 255.0f, in[1] / 255.0f, in[2] / 255.0f}, Precision::kEightBit);
    Rgb8 levels;
    for (int c = 0; c < 3; ++c) {
        // Results of 8-bit documents are levels exactly.
        EXPECT_FLOAT_EQ(out[c] * 255.0f,
                        static_cast<float>(static_cast<int>(out[c] * 255.0f + 0.5f)));
        levels[c] = static_cast<int>(out[c] * 255.0f + 0.5f);
    }
    return levels;
}

// Settings of one kind, with what the callback does not set left at its default. Some expected
// values below rest on those defaults. The callback is run before this returns, so lambdas may
// capture their arguments by reference.
AdjustmentSettings Make(AdjustmentKind kind, const std::function<void(AdjustmentSettings&)>& set)
{
    AdjustmentSettings s;
    s.kind = kind;
    set(s);
    return s;
}

// ---- The formulas ----

TEST(ComposeAdjustment, EightBitFormulasGiveTheLevelsWorkedOutByHand)
{
    struct Case {
        const char* what;
        AdjustmentSettings settings;
        Rgb8 in;
        Rgb8 out;
    };
    // Sets the composite only. Here gamma is the third value, before the output range, unlike the
    // order in which a levels block stores them.
    const auto levels = [](const LevelsChannel& composite) {
        return Make(AdjustmentKind::kLevels, [&](auto& s) { s.levels.composite = composite; });
    };
    // The third value selects the legacy formula.
    const auto legacy = [](float brightness, float contrast) {
        return Make(AdjustmentKind::kBrightnessContrast, [&](auto& s) {
            s.brightnessContrast = {brightness, contrast, true};
        });
    };
    const auto exposure = [](float stops, float offset, float gamma) {
        return Make(AdjustmentKind::kExposure, [&](auto& s) {
            s.exposure = {stops, offset, gamma, false};
        });
    };
    const auto posterize = Make(AdjustmentKind::kPosterize, [](auto& s) { s.posterizeLevels = 4; });
    const auto threshold = Make(AdjustmentKind::kThreshold, [](auto& s) { s.threshold = 128; });
    // Traces of the less plain ones. Levels: (200 - 10) / 235 x 255 = 206.2. Contrast +50 scales
    // by 1 / (1 - 0.5) = 2, so 100 goes to 128 - 56 = 72 and 200 is clipped at 255. Four posterize
    // levels are 0, 85, 170 and 255, and each covers 64 input levels, so 63 and 64 part. The
    // threshold itself counts as white.
    const Case cases[] = {
        // (v - 10) / 235, then 1 / gamma.
        {"levels' input range",
         levels({10 / 255.0f, 245 / 255.0f, 1, 0, 1}),
         {10, 128, 200},
         {0, 128, 206}},
        {"levels' gamma", levels({0, 1, 2, 0, 1}), {64, 0, 255}, {128, 0, 255}},
        // Red's own levels first (0..128 stretched), the composite's output
        // range (51..255) after: 64 -> 0.5 -> 153, not 0.401 -> 204.
        {"levels, channel then composite",
         Make(AdjustmentKind::kLevels,
              [](auto& s) {
                  // Green and blue have no levels of their own and get the composite alone: 64
                  // becomes 51 + 64 x 204 / 255 = 102.2, and 0 becomes 51.
                  s.levels.channels[0].inputWhite = 128 / 255.0f;
                  s.levels.composite.outputBlack = 51 / 255.0f;
              }),
         {64, 64, 0},
         {153, 102, 51}},
        // A merged image's values: contrast -18 about level 128 first, then
        // brightness +19.
        {"legacy brightness and less contrast", legacy(19, -18), {186, 65, 65}, {195, 95, 95}},
        {"legacy contrast doubles the distance from 128",
         legacy(0, 50),
         {100, 200, 128},
         {72, 255, 128}},
        {"legacy contrast +100 is a threshold", legacy(0, 100), {127, 128, 0}, {0, 255, 0}},
        // In linear light (gamma 2.2): x 2 of 128 gives 175.4.
        {"exposure +1", exposure(1, 0, 1), {128, 0, 255}, {175, 0, 255}},
        // The same merged image, after the brightness/contrast above.
        {"exposure, offset and gamma",
         exposure(0.83f, -0.0579f, 0.75f),
         {195, 95, 95},
         {244, 79, 79}},
        {"invert", Make(AdjustmentKind::kInvert, [](auto&) {}), {100, 0, 255}, {155, 255, 0}},
        {"posterize: equal ranges of input", posterize, {63, 64, 191}, {0, 85, 170}},
        {"posterize: the top range", posterize, {192, 255, 127}, {255, 255, 85}},
        {"threshold on grey", threshold, {128, 128, 128}, {255, 255, 255}},
        {"threshold just below", threshold, {127, 127, 127}, {0, 0, 0}},
        // Red's luminosity is 0.3 x 255 = 77.
        {"threshold by luminosity", threshold, {255, 0, 0}, {0, 0, 0}},
        // A merged image's values: the reds' cyan +15, magenta -14, yellow
        // +33, black +6 (absolute) on the orange of a gradient map.
        {"selective colour, absolute",
         Make(AdjustmentKind::kSelectiveColor,
              [](auto& s) {
                  // The reds' weight is the largest channel less the middle one, 255 - 124 = 131.
                  // Red falls by 131 x (1.15 x 1.06 - 1) = 28.7 to 226, green rises by 131 x (1 -
                  // 0.86 x 1.06) = 11.6 to 136, and blue is already 0 and is clipped there.
                  s.selectiveColor.absolute = true;
                  const float reds[4] = {15, -14, 33, 6};
                  std::copy(reds, reds + 4, s.selectiveColor.adjust[kSelectiveReds]);
              }),
         {255, 124, 0},
         {226, 136, 0}},
    };
    for (const Case& c : cases) EXPECT_EQ(Adjust8(c.settings, c.in), c.out) << c.what;
}

TEST(ComposeAdjustment, CurvesAreNaturalSplinesLevelBeyondTheirEnds)
{
    // At 0.25 the straight line gives 0.375. The spline adds h x h x 3 / 16 with h = 0.5, which is
    // 0.046875, to make 0.421875. At 0.75 the same amount is added to 0.875. The second derivative
    // is 0 at both ends, which is what makes the spline natural.
    Curve curve;
    curve.points = {{0, 0}, {0.5f, 0.75f}, {1, 1}};
    // The natural spline's second derivative is -3 at the middle point.
    EXPECT_NEAR(EvaluateCurve(curve, 0.25f), 0.421875f, 1e-6f);
    EXPECT_NEAR(EvaluateCurve(curve, 0.75f), 0.921875f, 1e-6f);
    EXPECT_NEAR(EvaluateCurve(curve, 0.5f), 0.75f, 1e-6f);

    // Two points give a straight line, output = input + 0.1. Beyond the ends it must not be
    // carried on: 0.1 gives the first point's 0.3, not 0.2.
    Curve line;
    line.points = {{0.2f, 0.3f}, {0.8f, 0.9f}};
    EXPECT_FLOAT_EQ(EvaluateCurve(line, 0.1f), 0.3f);
    EXPECT_FLOAT_EQ(EvaluateCurve(line, 0.95f), 0.9f);
    EXPECT_NEAR(EvaluateCurve(line, 0.5f), 0.6f, 1e-6f);

    // Drawn with the pencil: a table of 256 levels, read between them.
    Curve drawn;
    // Falls from 1 to 0. An input of 0.5 lies at 127.5, halfway between the entries 128 / 255 and
    // 127 / 255, and so gives 0.5. The points stay empty: such a curve is held by its table alone.
    for (int i = 0; i < 256; ++i) drawn.table.push_back((255 - i) / 255.0f);
    EXPECT_NEAR(EvaluateCurve(drawn, 0.5f), 0.5f, 1e-6f);
    EXPECT_NEAR(EvaluateCurve(drawn, 1.0f), 0.0f, 1e-6f);

    // Each channel's curve, then the composite's.
    const AdjustmentSettings s = Make(AdjustmentKind::kCurves, [&](auto& a) {
        // The green channel tells the order: 0.25 becomes 0.75 by its own curve and 0.85 by the
        // composite's. The other way round it would be 0.35 and then 0.65. Red and blue have no
        // curve of their own and only get the composite's 0.6.
        a.curves.channels[1] = drawn;
        a.curves.composite = line;
    });
    const Rgb out = Adjust(s, {0.5f, 0.25f, 0.5f});
    EXPECT_NEAR(out[0], 0.6f, 1e-5f);
    EXPECT_NEAR(out[1], EvaluateCurve(line, 0.75f), 1e-3f);
    EXPECT_NEAR(out[2], 0.6f, 1e-5f);
}

TEST(ComposeAdjustment, ColourFormulasGiveTheColoursWorkedOutByHand)
{
    struct Case {
        const char* what;
        AdjustmentSettings settings;
        Rgb in;
        Rgb out;
    };
    // Changes the master values only; the ranges and the colorize settings stay at their defaults.
    const auto hue = [](float h, float s, float l) {
        return Make(AdjustmentKind::kHueSaturation, [&](auto& a) {
            a.hueSaturation.hue = h;
            a.hueSaturation.saturation = s;
            a.hueSaturation.lightness = l;
        });
    };
    // The range runs through 0 degrees. Pure red, at hue 0, lies between the inner bounds 345 and
    // 15 and is turned by the full 120, while blue at 240 lies outside the outer bounds 315 and
    // 45.
    const auto reds = Make(AdjustmentKind::kHueSaturation, [](auto& a) {
        a.hueSaturation.ranges[0] = {315, 345, 15, 45, 120, 0, 0};
    });
    // Range 0, 1 or 2 picks shadows, midtones or highlights, and the one amount is set there. The
    // pointers go into the settings being filled and are used at once, before those are returned.
    const auto balance = [](int range, int channel, float amount, bool preserve) {
        return Make(AdjustmentKind::kColorBalance, [&](auto& a) {
            float* ranges[3] = {a.colorBalance.shadows, a.colorBalance.midtones,
                                a.colorBalance.highlights};
            ranges[range][channel] = amount;
            a.colorBalance.preserveLuminosity = preserve;
        });
    };
    // Sets nothing, so the cases using it test the default weights too.
    const auto grey = Make(AdjustmentKind::kBlackAndWhite, [](auto&) {});
    // At density 0.5 each channel of white is multiplied by the mean of 1 and the filter's
    // channel: 1, 0.75 and 0.5.
    const auto filter = [](bool preserve) {
        return Make(AdjustmentKind::kPhotoFilter, [&](auto& a) {
            a.photoFilter = {{1, 0.5f, 0}, 0.5f, preserve};
        });
    };
    // These run in float, so the results are not put on levels. Values beyond the range are still
    // clipped: the midtones case reaches 0.5 + 0.7 = 1.2 and gives 1, and the shadows case falls
    // below 0 and gives 0.
    const Case cases[] = {
        {"hue +120 turns red green", hue(120, 0, 0), {1, 0, 0}, {0, 1, 0}},
        {"saturation -100 leaves the lightness", hue(0, -100, 0), {1, 0, 0}, {0.5f, 0.5f, 0.5f}},
        // HSL saturation 0.5 divided by 1 - 0.5.
        {"saturation +50", hue(0, 50, 0), {0.75f, 0.25f, 0.25f}, {1, 0, 0}},
        {"lightness +50 halves the way to white",
         hue(0, 0, 50),
         {0.2f, 0.4f, 0.6f},
         {0.6f, 0.7f, 0.8f}},
        {"lightness -50 halves the way to black",
         hue(0, 0, -50),
         {0.2f, 0.4f, 0.6f},
         {0.1f, 0.2f, 0.3f}},
        {"colorize takes its hue at the pixel's lightness",
         Make(AdjustmentKind::kHueSaturation,
              [](auto& a) {
                  // The input is a grey, which has no hue, so the colour can only come from the
                  // colorize values. At lightness 0.5 and full saturation, hue 240 is pure blue.
                  a.hueSaturation.colorize = true;
                  a.hueSaturation.colorizeHue = 240;
                  a.hueSaturation.colorizeSaturation = 100;
              }),
         {0.5f, 0.5f, 0.5f},
         {0, 0, 1}},
        {"the reds' range turns red", reds, {1, 0, 0}, {0, 1, 0}},
        {"the reds' range leaves blue", reds, {0, 0, 1}, {0, 0, 1}},
        // Mid grey is all midtones: 0.7 x 100%.
        {"colour balance, midtones",
         balance(1, 0, 100, false),
         {0.5f, 0.5f, 0.5f},
         {1, 0.5f, 0.5f}},
        {"colour balance, shadows", balance(0, 0, -50, false), {0.1f, 0.1f, 0.1f}, {0, 0.1f, 0.1f}},
        {"colour balance leaves highlights' range alone",
         balance(2, 2, 100, false),
         {0.5f, 0.5f, 0.5f},
         {0.5f, 0.5f, 0.5f}},
        // Grey is the smallest channel, plus the steps to the others
        // weighted by their hues (reds 40, yellows 60, blues 20).
        {"black & white of red", grey, {1, 0, 0}, {0.4f, 0.4f, 0.4f}},
        {"black & white of yellow", grey, {1, 1, 0}, {0.6f, 0.6f, 0.6f}},
        {"black & white of blue", grey, {0, 0, 1}, {0.2f, 0.2f, 0.2f}},
        // The tint (1, 0.5, 0) at luminosity 0.4, clipped towards it.
        {"black & white tinted",
         Make(AdjustmentKind::kBlackAndWhite,
              [](auto& a) {
                  // The tint's luminosity is 0.3 + 0.59 x 0.5 = 0.595. Moving it to 0.4 takes
                  // 0.195 from each channel: 0.805, 0.305, -0.195. To bring the negative blue to
                  // 0, the distances from 0.4 are scaled by 0.4 / 0.595, which gives 0.672269 and
                  // 0.336134.
                  a.blackAndWhite.tint = true;
                  const float tint[3] = {1, 0.5f, 0};
                  std::copy(tint, tint + 3, a.blackAndWhite.tintColor);
              }),
         {1, 0, 0},
         {0.672269f, 0.336134f, 0}},
        {"channel mixer, monochrome",
         Make(AdjustmentKind::kChannelMixer,
              [](auto& a) {
                  // Only the first row is set, and in monochrome all three channels are made from
                  // it, so each gets the input's green.
                  a.channelMixer.monochrome = true;
                  const float green[4] = {0, 100, 0, 0};
                  std::copy(green, green + 4, a.channelMixer.mix[0]);
              }),
         {0.73f, 0.25f, 0.4f},
         {0.25f, 0.25f, 0.25f}},
        {"channel mixer, swap and constant",
         Make(AdjustmentKind::kChannelMixer,
              [](auto& a) {
                  // Only red's row is replaced. Green and blue keep their default rows, which pass
                  // each channel through, so green is 0.4 plus the constant 10%, and blue stays
                  // 0.6.
                  const float blue[4] = {0, 0, 100, 0};
                  std::copy(blue, blue + 4, a.channelMixer.mix[0]);
                  a.channelMixer.constant[1] = 10;
              }),
         {0.2f, 0.4f, 0.6f},
         {0.6f, 0.5f, 0.6f}},
        {"photo filter multiplies at its density", filter(false), {1, 1, 1}, {1, 0.75f, 0.5f}},
        {"photo filter keeping luminosity keeps white", filter(true), {1, 1, 1}, {1, 1, 1}},
        {"saturation -100 of vibrance gives the luminosity",
         Make(AdjustmentKind::kVibrance, [](auto& a) { a.vibrance.saturation = -100; }),
         {1, 0, 0},
         {0.3f, 0.3f, 0.3f}},
        {"vibrance leaves grey",
         Make(AdjustmentKind::kVibrance, [](auto& a) { a.vibrance.vibrance = 100; }),
         {0.5f, 0.5f, 0.5f},
         {0.5f, 0.5f, 0.5f}},
        // Relative: there is no cyan in pure red to add to; absolute: all.
        {"selective colour, relative",
         Make(AdjustmentKind::kSelectiveColor,
              [](auto& a) { a.selectiveColor.adjust[kSelectiveReds][0] = 100; }),
         {1, 0, 0},
         {1, 0, 0}},
        {"selective colour, absolute",
         Make(AdjustmentKind::kSelectiveColor,
              [](auto& a) {
                  // Pure red belongs to the reds with its full weight, 1 - 0, so 100% cyan takes
                  // all of its red away. The relative case above differs only in this flag.
                  a.selectiveColor.absolute = true;
                  a.selectiveColor.adjust[kSelectiveReds][0] = 100;
              }),
         {1, 0, 0},
         {0, 0, 0}},
    };
    for (const Case& c : cases) {
        const Rgb out = Adjust(c.settings, c.in);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(out[k], c.out[k], 1e-4f) << c.what << " " << k;
    }
}

TEST(ComposeAdjustment, GradientMapsMixTheirStopsAsTheirMethodSays)
{
    // A gradient of two stops, at 0 and 1, looked up with a grey. As the three channels are equal,
    // the weights of the luminosity do not matter and the grey itself is the position.
    struct Case {
        const char* what;
        GradientInterpolation interpolation;
        bool reverse;
        // Held by the first stop, and places the even mix between it and the next one. With 0.25,
        // the position 0.25 has to give half of each colour.
        float midpoint;
        Rgb from, to;
        float grey;
        Rgb out;
    };
    const Rgb black{0, 0, 0}, white{1, 1, 1};
    // The encoded values use the sRGB curve: half of the light is 1.055 x 0.5^(1 / 2.4) - 0.055 =
    // 0.735357. An exponent of 1 / 2.2, as in the exposure formula, would give 0.7297. For the
    // perceptual case the light is 0.5 cubed, 0.125, which the same curve encodes as 0.388572.
    const Case cases[] = {
        {"classic",
         GradientInterpolation::kClassic,
         false,
         0.5f,
         black,
         white,
         0.25f,
         {0.25f, 0.25f, 0.25f}},
        {"reversed",
         GradientInterpolation::kClassic,
         true,
         0.5f,
         black,
         white,
         0.25f,
         {0.75f, 0.75f, 0.75f}},
        // At the midpoint the colours mix half and half.
        {"a midpoint",
         GradientInterpolation::kClassic,
         false,
         0.25f,
         {1, 0, 0},
         {0, 0, 1},
         0.25f,
         {0.5f, 0, 0.5f}},
        // Half of linear light, encoded.
        {"linear",
         GradientInterpolation::kLinear,
         false,
         0.5f,
         black,
         white,
         0.5f,
         {0.735357f, 0.735357f, 0.735357f}},
        // Half of Oklab's lightness is an eighth of the light.
        {"perceptual",
         GradientInterpolation::kPerceptual,
         false,
         0.5f,
         black,
         white,
         0.5f,
         {0.388572f, 0.388572f, 0.388572f}},
    };
    for (const Case& c : cases) {
        AdjustmentSettings s;
        s.kind = AdjustmentKind::kGradientMap;
        s.gradientMap.interpolation = c.interpolation;
        s.gradientMap.reverse = c.reverse;
        GradientStop a, b;
        a.location = 0;
        a.midpoint = c.midpoint;
        std::copy(c.from.begin(), c.from.end(), a.color);
        b.location = 1;
        std::copy(c.to.begin(), c.to.end(), b.color);
        // Given in rising order of location, as the reader of the blocks delivers them.
        s.gradientMap.stops = {a, b};
        const Rgb out = Adjust(s, {c.grey, c.grey, c.grey});
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(out[k], c.out[k], 1e-3f) << c.what << " " << k;
    }
    // Before the first stop and after the last, their colours.
    GradientMapSettings inside;
    // The stops leave room on both sides: 0.1 lies before the red one at 0.3 and 0.9 after the
    // blue one at 0.6. Both must give the stop's colour itself, without carrying the mix on.
    GradientStop red, blue;
    red.location = 0.3f;
    red.color[0] = 1;
    blue.location = 0.6f;
    blue.color[2] = 1;
    inside.stops = {red, blue};
    float rgb[3];
    EvaluateGradient(inside, 0.1f, rgb);
    EXPECT_EQ(rgb[0], 1.0f);
    EvaluateGradient(inside, 0.9f, rgb);
    EXPECT_EQ(rgb[2], 1.0f);
}

// ---- Adjustment layers in a scene ----

constexpr Rgba kWhite{1, 1, 1, 1};
constexpr Rgba kRed{1, 0, 0, 1};

void ExpectNear(const Rgba& got, const Rgba& want, const std::string& what)
{
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(got[c], want[c], 1e-5f) << what << " " << c;
}

// Adds an adjustment node on top of what the scene holds so far; a parent of -1 puts it at the top
// level. The node keeps the address of the settings, not a copy, so they must live until the scene
// has been rendered, and a temporary must not be passed. The node is returned so that the caller
// can set its opacity, mask or clipping.
Node& AddAdjustment(CSceneBuilder& scene, const AdjustmentSettings& settings,
                    std::int32_t parent = -1)
{
    Node& node = scene.Group(BlendMode::kNormal, parent);  // made an adjustment here
    node.kind = NodeKind::kAdjustment;
    node.adjustment.settings = &settings;
    return node;
}

TEST(ComposeAdjustmentLayer, ChangesTheColourUnderItAndKeepsItsAlpha)
{
    // Inverting the layer below, 0.2, 0.4, 0.6, gives 0.8, 0.6, 0.4. Half opacity or half fill is
    // the mean of the two, 0.5 in each channel. Alpha 0.5 is expected in each case, as an
    // adjustment adds no coverage.
    const AdjustmentSettings invert = Make(AdjustmentKind::kInvert, [](auto&) {});
    struct Case {
        const char* what;
        std::function<void(Node&)> set;
        Rgba out;
    };
    const Case cases[] = {
        {"as it is", [](Node&) {}, {0.8f, 0.6f, 0.4f, 0.5f}},
        {"at half opacity", [](Node& n) { n.opacity = 0.5f; }, {0.5f, 0.5f, 0.5f, 0.5f}},
        {"at half fill", [](Node& n) { n.fill = 0.5f; }, {0.5f, 0.5f, 0.5f, 0.5f}},
        // c x (1 - c).
        {"in multiply",
         [](Node& n) { n.blend = BlendMode::kMultiply; },
         {0.16f, 0.24f, 0.24f, 0.5f}},
        {"hidden by its mask",
         [](Node& n) {
             // A mask without pixels of its own is its default colour throughout, and 0 hides the
             // layer.
             n.mask.present = true;
             n.mask.defaultColor = 0;
         },
         {0.2f, 0.4f, 0.6f, 0.5f}},
        {"hidden", [](Node& n) { n.visible = false; }, {0.2f, 0.4f, 0.6f, 0.5f}},
    };
    for (const Case& c : cases) {
        // The scene is two pixels wide and the colour covers only the left one, so the right one
        // shows what an adjustment does where there is nothing under it.
        CSceneBuilder scene(2, 1);
        scene.Solid({0, 0, 1, 1}, {0.2f, 0.4f, 0.6f, 0.5f});
        // Nodes added later lie above earlier ones, so the adjustment has to come after the
        // colour.
        c.set(AddAdjustment(scene, invert));
        const std::vector<Rgba> out = zqtest::RenderFloat(scene.Scene(), {0, 0, 2, 1});
        ExpectNear(out[0], c.out, c.what);
        EXPECT_EQ(out[1][3], 0.0f) << c.what << ": transparency stays";
    }

    // 8-bit documents keep the result on the levels: 100 + 0.4 x 55.
    CSceneBuilder eight(1, 1, Precision::kEightBit);
    eight.Pixels({0, 0, 1, 1}, {100, 100, 100, 255});
    AddAdjustment(eight, invert).opacity = 0.4f;
    EXPECT_EQ(zqtest::Pixel8(zqtest::Render8(eight.Scene(), {0, 0, 1, 1}), 0),
              (zqtest::Rgba8{122, 122, 122, 255}));
}

TEST(ComposeAdjustmentLayer, ReachesOnlyIntoItsGroupOrClippingGroup)
{
    const AdjustmentSettings invert = Make(AdjustmentKind::kInvert, [](auto&) {});
    const Rgba cyan{0, 1, 1, 1};
    const Rgba black{0, 0, 0, 1};
    // White under a group holding red on the left pixel and the adjustment:
    // isolated, it inverts the red alone; passing through, the white too.
    for (const BlendMode mode : {BlendMode::kNormal, BlendMode::kPassThrough}) {
        // The right pixel tells the modes apart. The group has nothing of its own there, so an
        // isolated group leaves the white below alone, while in a pass-through group the
        // adjustment sees that white and turns it black. On the left the red covers the white, and
        // both modes give cyan.
        CSceneBuilder scene(2, 1);
        scene.Solid({0, 0, 2, 1}, kWhite);
        const std::int32_t group = scene.IndexOf(scene.Group(mode));
        scene.Solid({0, 0, 1, 1}, kRed, group);
        AddAdjustment(scene, invert, group);
        const std::vector<Rgba> out = zqtest::RenderFloat(scene.Scene(), {0, 0, 2, 1});
        const char* what = mode == BlendMode::kNormal ? "isolated" : "pass-through";
        ExpectNear(out[0], cyan, what);
        ExpectNear(out[1], mode == BlendMode::kNormal ? kWhite : black, what);
    }
    // At half opacity the pass-through group is drawn into a copy of what
    // lies under it, which the adjustment reaches as well.
    {
        CSceneBuilder scene(2, 1);
        scene.Solid({0, 0, 2, 1}, kWhite);
        Node& pass = scene.Group(BlendMode::kPassThrough);
        // In the copy the left pixel becomes cyan and the right one black. Mixed half and half
        // with the untouched white, they give 0.5, 1, 1 and 0.5, 0.5, 0.5.
        pass.opacity = 0.5f;
        const std::int32_t group = scene.IndexOf(pass);
        scene.Solid({0, 0, 1, 1}, kRed, group);
        AddAdjustment(scene, invert, group);
        const std::vector<Rgba> out = zqtest::RenderFloat(scene.Scene(), {0, 0, 2, 1});
        ExpectNear(out[0], {0.5f, 1, 1, 1}, "faded pass-through");
        ExpectNear(out[1], {0.5f, 0.5f, 0.5f, 1}, "faded pass-through");
    }
    // Clipped to the red: the white beside it stays.
    for (const bool asGroup : {true, false}) {
        CSceneBuilder scene(2, 1);
        scene.Solid({0, 0, 2, 1}, kWhite);
        // Blending the clipped layers as a group or one by one takes different ways through the
        // compositor, but has to give the same result for a plain adjustment.
        scene.Solid({0, 0, 1, 1}, kRed).blendClippedAsGroup = asGroup;
        AddAdjustment(scene, invert).clipped = true;
        const std::vector<Rgba> out = zqtest::RenderFloat(scene.Scene(), {0, 0, 2, 1});
        ExpectNear(out[0], cyan, asGroup ? "clipped, as group" : "clipped");
        ExpectNear(out[1], kWhite, asGroup ? "clipped, as group" : "clipped");
    }
}

// Parts two kinds of trouble. Settings that are missing or of no kind are an expected case: the
// layer is counted, skipped, and the picture stays as it was. Settings of a known kind with
// impossible values make the renderer throw.
TEST(ComposeAdjustmentLayer, SettingsItCannotDrawAreCountedAndChangeNothing)
{
    AdjustmentSettings none;
    for (const AdjustmentSettings* settings : {static_cast<const AdjustmentSettings*>(nullptr),
                                               static_cast<const AdjustmentSettings*>(&none)}) {
        CSceneBuilder scene(1, 1);
        scene.Solid({0, 0, 1, 1}, kRed);
        // The helper takes a reference and so cannot be given null; the pointer under test
        // replaces the one it set.
        AddAdjustment(scene, none).adjustment.settings = settings;
        // The count is known once the renderer is constructed, before anything is drawn.
        EXPECT_EQ(CZqRenderer(scene.Scene()).NotDrawn(), 1);
        ExpectNear(zqtest::RenderPixel(scene.Scene(), 0, 0), kRed, "undrawn");
    }
    // Settings out of their ranges are a broken scene.
    AdjustmentSettings posterize;
    posterize.kind = AdjustmentKind::kPosterize;
    // One level is too few: the step between levels is 1 / (levels - 1), which would divide by
    // zero.
    posterize.posterizeLevels = 1;
    AdjustmentSettings curves;
    curves.kind = AdjustmentKind::kCurves;
    // Both points have the input 0.5, so the curve would have two outputs there and an interval of
    // no width to interpolate over.
    curves.curves.composite.points = {{0.5f, 0}, {0.5f, 1}};
    for (const AdjustmentSettings* broken : {&posterize, &curves}) {
        CSceneBuilder scene(1, 1);
        AddAdjustment(scene, *broken);
        // The constructor itself has to throw, so that a broken scene is found before any
        // rendering starts.
        EXPECT_THROW(CZqRenderer(scene.Scene()), zq::CZqError);
    }
}

}  // namespace
