// The blend modes: every formula on one backdrop and source worked out by
// hand, compositing with partial alpha, the 8-bit behaviour that stored
// merged images show, and ImageMagick's -compose where it draws the same
// mode.
#include "compose/blend_functions.h"
#include "compose_scenes.h"

#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>

namespace {

using namespace zq::compose;
using namespace zqtest;

// Opaque backdrop (0.2, 0.5, 0.8), opaque source (0.7, 0.2, 0.95).
constexpr Rgba kBackdrop{0.2f, 0.5f, 0.8f, 1.0f};
constexpr Rgba kSource{0.7f, 0.2f, 0.95f, 1.0f};

struct ModeCase {
    BlendMode mode;
    float expected[3];
};

// Worked out by hand from each mode's formula (b backdrop, s source).
const ModeCase kModes[] = {
    {BlendMode::kNormal, {0.7f, 0.2f, 0.95f}},
    {BlendMode::kDissolve, {0.7f, 0.2f, 0.95f}},  // opaque: every pixel drawn
    {BlendMode::kDarken, {0.2f, 0.2f, 0.8f}},
    {BlendMode::kMultiply, {0.14f, 0.1f, 0.76f}},
    {BlendMode::kColorBurn, {0.0f, 0.0f, 0.789474f}},  // 1 - (1 - b) / s
    {BlendMode::kLinearBurn, {0.0f, 0.0f, 0.75f}},     // b + s - 1
    {BlendMode::kDarkerColor, {0.7f, 0.2f, 0.95f}},    // luminosity 0.4325 < 0.443
    {BlendMode::kLighten, {0.7f, 0.5f, 0.95f}},
    {BlendMode::kScreen, {0.76f, 0.6f, 0.99f}},
    {BlendMode::kColorDodge, {0.666667f, 0.625f, 1.0f}},  // b / (1 - s)
    {BlendMode::kLinearDodge, {0.9f, 0.7f, 1.0f}},
    {BlendMode::kLighterColor, {0.2f, 0.5f, 0.8f}},
    {BlendMode::kOverlay, {0.28f, 0.2f, 0.98f}},
    // s <= 0.5: b - (1 - 2s) b (1 - b); else b + (2s - 1)(sqrt(b) - b)
    {BlendMode::kSoftLight, {0.298885f, 0.35f, 0.884984f}},
    {BlendMode::kHardLight, {0.52f, 0.2f, 0.98f}},
    {BlendMode::kVividLight, {0.333333f, 0.0f, 1.0f}},
    {BlendMode::kLinearLight, {0.6f, 0.0f, 1.0f}},
    {BlendMode::kPinLight, {0.4f, 0.4f, 0.9f}},
    {BlendMode::kHardMix, {0.0f, 0.0f, 1.0f}},
    {BlendMode::kDifference, {0.5f, 0.3f, 0.15f}},
    {BlendMode::kExclusion, {0.62f, 0.5f, 0.23f}},
    {BlendMode::kSubtract, {0.0f, 0.3f, 0.0f}},
    {BlendMode::kDivide, {0.285714f, 1.0f, 0.842105f}},
    // SetLum(SetSat(s, Sat(b)), Lum(b)): (0.4, 0, 0.6) lifted by 0.257.
    {BlendMode::kHue, {0.657f, 0.257f, 0.857f}},
    // SetLum(SetSat(b, Sat(s)), Lum(b)): (0, 0.375, 0.75) lifted by 0.13925.
    {BlendMode::kSaturation, {0.13925f, 0.51425f, 0.88925f}},
    {BlendMode::kColor, {0.7105f, 0.2105f, 0.9605f}},       // s lifted by 0.0105
    {BlendMode::kLuminosity, {0.1895f, 0.4895f, 0.7895f}},  // b lowered by 0.0105
};

Rgba RenderOver(BlendMode mode, const Rgba& backdrop, const Rgba& source)
{
    CSceneBuilder scene(1, 1);
    scene.Solid({0, 0, 1, 1}, backdrop);
    scene.Solid({0, 0, 1, 1}, source).blend = mode;
    return RenderPixel(scene.Scene(), 0, 0);
}

TEST(ComposeBlend, EveryModeGivesItsFormula)
{
    ASSERT_EQ(std::size(kModes), static_cast<std::size_t>(kBlendModeCount - 1));
    for (const ModeCase& c : kModes) {
        const Rgba out = RenderOver(c.mode, kBackdrop, kSource);
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(out[k], c.expected[k], 2e-5) << BlendModeKey(c.mode) << " channel " << k;
        }
        EXPECT_EQ(out[3], 1.0f) << BlendModeKey(c.mode);
    }
}

TEST(ComposeBlend, KeysNameTheirModes)
{
    for (int m = 0; m < kBlendModeCount; ++m) {
        BlendMode found = BlendMode::kNormal;
        ASSERT_TRUE(BlendModeFromKey(BlendModeKey(static_cast<BlendMode>(m)), &found));
        EXPECT_EQ(static_cast<int>(found), m);
    }
    BlendMode untouched = BlendMode::kScreen;
    EXPECT_FALSE(BlendModeFromKey("nrml", &untouched));
    EXPECT_EQ(untouched, BlendMode::kScreen);
}

TEST(ComposeBlend, ColorKeepsTheBackdropsLuminosityWithinRange)
{
    // Red at the luminosity 0.1 leaves range below and is pulled back along
    // the grey line: (0.8, -0.2, -0.2) becomes (1/3, 0, 0).
    const Rgba out = RenderOver(BlendMode::kColor, {0.1f, 0.1f, 0.1f, 1}, {1, 0, 0, 1});
    EXPECT_NEAR(out[0], 1.0f / 3.0f, 1e-5);
    EXPECT_NEAR(out[1], 0.0f, 1e-6);
    EXPECT_NEAR(out[2], 0.0f, 1e-6);
}

TEST(ComposeBlend, PartialAlphaBlendsWithWhatShowsThrough)
{
    // Source alpha as, backdrop ab: a = as + ab - as ab and
    // c = ((1 - as) ab cb + as (1 - ab) cs + as ab B) / a.
    const Rgba normal = RenderOver(BlendMode::kNormal, {0, 0, 1, 0.5f}, {1, 0, 0, 0.5f});
    EXPECT_NEAR(normal[0], 2.0f / 3.0f, 1e-5);
    EXPECT_NEAR(normal[2], 1.0f / 3.0f, 1e-5);
    EXPECT_NEAR(normal[3], 0.75f, 1e-6);
    const Rgba multiply =
        RenderOver(BlendMode::kMultiply, {0.5f, 0.5f, 0.5f, 0.5f}, {1, 0.5f, 0, 0.5f});
    EXPECT_NEAR(multiply[0], 0.666667f, 1e-5);
    EXPECT_NEAR(multiply[1], 0.416667f, 1e-5);
    EXPECT_NEAR(multiply[2], 0.166667f, 1e-5);
    EXPECT_NEAR(multiply[3], 0.75f, 1e-6);
    // Over nothing a mode draws the source itself.
    const Rgba alone = RenderOver(BlendMode::kDifference, {0, 0, 0, 0}, {0.3f, 0.6f, 0.9f, 1});
    EXPECT_NEAR(alone[0], 0.3f, 1e-6);
    EXPECT_NEAR(alone[2], 0.9f, 1e-6);
}

// A 1 x 1 document whose merged image its application stored as
// (100, 112, 102, 206), colour matted with white: blue at opacity 60%, green
// in linear light at opacity 40%, red in linear light at fill 20%. Linear
// light takes the fill into its formula before clamping.
TEST(ComposeBlend, FillEntersTheBurnsDodgesAndLightsBeforeClamping)
{
    CSceneBuilder scene(1, 1, Precision::kEightBit);
    scene.Pixels({0, 0, 1, 1}, {0, 0, 255, 255}).opacity = 153.0f / 255.0f;
    Node& green = scene.Pixels({0, 0, 1, 1}, {0, 255, 0, 255});
    green.blend = BlendMode::kLinearLight;
    green.opacity = 102.0f / 255.0f;
    Node& red = scene.Pixels({0, 0, 1, 1}, {255, 0, 0, 255});
    red.blend = BlendMode::kLinearLight;
    red.fill = 51.0f / 255.0f;
    const std::vector<std::uint8_t> out = Render8(scene.Scene(), {0, 0, 1, 1});
    EXPECT_EQ(Pixel8(out, 0), (Rgba8{63, 78, 66, 206}));

    // The same fill as opacity fades the clamped result instead.
    red.fill = 1.0f;
    red.opacity = 51.0f / 255.0f;
    EXPECT_EQ(Pixel8(Render8(scene.Scene(), {0, 0, 1, 1}), 0), (Rgba8{63, 101, 91, 206}));
}

// Squares of a document whose stored merged image shows the 8-bit
// arithmetic: on grey 128, a layer in vivid or linear light, then a colour
// overlay in the same mode. The upper half of a source counts from level
// 128, and burns and dodges truncate.
TEST(ComposeBlend, EightBitLightsMatchTheStoredMergedImage)
{
    struct Square {
        BlendMode mode;
        std::vector<std::uint8_t> layer;
        float overlay[3];
        Rgba8 stored;
    };
    const Square squares[] = {
        {BlendMode::kVividLight, {85, 190, 242, 255}, {217, 116, 65}, {211, 248, 255, 255}},
        {BlendMode::kLinearLight, {85, 155, 242, 255}, {217, 149, 65}, {220, 224, 129, 255}},
    };
    for (const Square& square : squares) {
        CSceneBuilder scene(1, 1, Precision::kEightBit);
        scene.Pixels({0, 0, 1, 1}, {128, 128, 128, 255});
        Node& layer = scene.Pixels({0, 0, 1, 1}, square.layer);
        layer.blend = square.mode;
        Effect overlay;
        overlay.blend = square.mode;
        for (int k = 0; k < 3; ++k) overlay.color[k] = square.overlay[k] / 255.0f;
        const Effect effects[] = {overlay};
        layer.effects = effects;
        EXPECT_EQ(Pixel8(Render8(scene.Scene(), {0, 0, 1, 1}), 0), square.stored)
            << BlendModeKey(square.mode);
    }
}

#ifndef _WIN32
// ImageMagick's -compose operators that define the mode as the format's
// users do, on the same backdrop and source.
TEST(ComposeBlend, AgreesWithImageMagick)
{
    const char* convert = "/usr/bin/convert";
    if (!std::filesystem::exists(convert)) GTEST_SKIP() << "ImageMagick is not installed";
    const std::pair<BlendMode, const char*> operators[] = {
        {BlendMode::kMultiply, "Multiply"},       {BlendMode::kScreen, "Screen"},
        {BlendMode::kOverlay, "Overlay"},         {BlendMode::kDarken, "Darken"},
        {BlendMode::kLighten, "Lighten"},         {BlendMode::kColorDodge, "ColorDodge"},
        {BlendMode::kColorBurn, "ColorBurn"},     {BlendMode::kHardLight, "HardLight"},
        {BlendMode::kDifference, "Difference"},   {BlendMode::kExclusion, "Exclusion"},
        {BlendMode::kLinearDodge, "LinearDodge"}, {BlendMode::kLinearBurn, "LinearBurn"},
        {BlendMode::kLinearLight, "LinearLight"}, {BlendMode::kVividLight, "VividLight"},
        {BlendMode::kPinLight, "PinLight"},       {BlendMode::kHardMix, "HardMix"},
    };
    for (const auto& [mode, name] : operators) {
        const std::string command =
            std::string(convert) +
            " -size 1x1 xc:'rgb(20%,50%,80%)' xc:'rgb(70%,20%,95%)' -compose " + name +
            " -composite -depth 16 txt:- 2>/dev/null";
        FILE* pipe = popen(command.c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        char line[256] = {};
        unsigned r = 0, g = 0, b = 0;
        bool read = false;
        while (std::fgets(line, sizeof line, pipe) != nullptr) {
            read = read || std::sscanf(line, "0,0: (%u,%u,%u", &r, &g, &b) == 3;
        }
        pclose(pipe);
        ASSERT_TRUE(read) << name;
        const Rgba ours = RenderOver(mode, kBackdrop, kSource);
        EXPECT_NEAR(ours[0], r / 65535.0f, 2e-4) << name;
        EXPECT_NEAR(ours[1], g / 65535.0f, 2e-4) << name;
        EXPECT_NEAR(ours[2], b / 65535.0f, 2e-4) << name;
    }
}
#endif

}  // namespace
