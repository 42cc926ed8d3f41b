// Scenes in the colour models other than RGB: grey, CMYK and Lab samples
// blended channel by channel (CMYK's as stored, 1 - ink), the non-separable
// modes of each model, the 8-bit grid in every channel, and what the
// renderer asks of a target for each model. Every value is worked out by
// hand.
#include "common/error.h"
#include "compose_scenes.h"
#include "zqpsd_status.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

using namespace zq::compose;
using namespace zqtest;

// A 1 x 1 scene: an opaque backdrop and one layer over it in mode.
std::vector<float> Blend(ColorModel model, const std::vector<float>& backdrop,
                         const std::vector<float>& source, BlendMode mode,
                         Precision precision = Precision::kFloat, float opacity = 1.0f)
{
    CSceneBuilder scene(1, 1, precision);
    scene.Model(model);
    scene.SolidSamples({0, 0, 1, 1}, backdrop);
    Node& layer = scene.SolidSamples({0, 0, 1, 1}, source);
    layer.blend = mode;
    layer.opacity = opacity;
    return RenderSamples(scene.Scene(), {0, 0, 1, 1});
}

void ExpectSamples(const std::vector<float>& got, const std::vector<float>& expected)
{
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t k = 0; k < got.size(); ++k) EXPECT_NEAR(got[k], expected[k], 2e-5f) << k;
}

TEST(ComposeModels, SeparableModesBlendEveryChannel)
{
    // Grey: multiply of level 128 over 153 at half opacity, on the 8-bit
    // grid: 153 + (153 x 128 / 255 - 153) / 2 = 114.9, level 115.
    ExpectSamples(Blend(ColorModel::kGray, {153 / 255.0f, 1}, {128 / 255.0f, 1},
                        BlendMode::kMultiply, Precision::kEightBit, 0.5f),
                  {115 / 255.0f, 1});
    // CMYK multiplies the stored values, black too: ink adds up.
    ExpectSamples(Blend(ColorModel::kCmyk, {0.8f, 0.6f, 0.4f, 0.9f, 1}, {0.5f, 0.5f, 1, 0.5f, 1},
                        BlendMode::kMultiply),
                  {0.4f, 0.3f, 0.4f, 0.45f, 1});
    ExpectSamples(Blend(ColorModel::kCmyk, {0.8f, 0.6f, 0.4f, 0.9f, 1}, {0.5f, 0.5f, 1, 0.5f, 1},
                        BlendMode::kScreen),
                  {0.9f, 0.8f, 1, 0.95f, 1});
    // Lab takes each channel as it is stored.
    ExpectSamples(
        Blend(ColorModel::kLab, {0.6f, 0.7f, 0.5f, 1}, {0.3f, 0.5f, 0.8f, 1}, BlendMode::kLighten),
        {0.6f, 0.7f, 0.8f, 1});
}

struct ModelCase {
    ColorModel model;
    BlendMode mode;
    std::vector<float> backdrop, source, expected;
};

TEST(ComposeModels, NonSeparableModesTakeEachModelItsWay)
{
    const std::vector<float> greyB{0.7f, 1}, greyS{0.2f, 1};
    const std::vector<float> cmykB{0.8f, 0.6f, 0.4f, 0.9f, 1}, cmykS{0.2f, 0.2f, 0.2f, 0.5f, 1};
    // Lab: the backdrop's colour is along +a* (chroma 0.2), the source's
    // along +b* (chroma 0.3).
    const std::vector<float> labB{0.6f, 0.7f, 0.5f, 1}, labS{0.3f, 0.5f, 0.8f, 1};
    const ModelCase cases[] = {
        // A grey has no hue or saturation: only luminosity takes the source.
        {ColorModel::kGray, BlendMode::kHue, greyB, greyS, greyB},
        {ColorModel::kGray, BlendMode::kSaturation, greyB, greyS, greyB},
        {ColorModel::kGray, BlendMode::kColor, greyB, greyS, greyB},
        {ColorModel::kGray, BlendMode::kLuminosity, greyB, greyS, greyS},
        {ColorModel::kGray, BlendMode::kDarkerColor, greyB, greyS, greyS},
        {ColorModel::kGray, BlendMode::kLighterColor, greyB, greyS, greyB},
        // CMYK: cyan, magenta and yellow through RGB's SetLum: the
        // backdrop's (0.8, 0.6, 0.4), luminosity 0.638, moved to the
        // source's 0.2 is (0.362, 0.162, -0.038), clipped towards 0.2 by
        // 0.2 / 0.238; black from the source.
        {ColorModel::kCmyk,
         BlendMode::kLuminosity,
         cmykB,
         cmykS,
         {0.336134f, 0.168067f, 0.0f, 0.5f, 1}},
        // Colour: the source's grey at the backdrop's luminosity, and the
        // backdrop's black.
        {ColorModel::kCmyk, BlendMode::kColor, cmykB, cmykS, {0.638f, 0.638f, 0.638f, 0.9f, 1}},
        {ColorModel::kCmyk, BlendMode::kHue, cmykB, cmykS, {0.638f, 0.638f, 0.638f, 0.9f, 1}},
        // Darker colour by luminosity times black: 0.638 x 0.9 against
        // 0.2 x 0.5.
        {ColorModel::kCmyk, BlendMode::kDarkerColor, cmykB, cmykS, cmykS},
        {ColorModel::kCmyk, BlendMode::kLighterColor, cmykB, cmykS, cmykB},
        // Black decides: (0.5, 0.5, 0.5) at black 0.2 is darker than
        // (0.3, 0.3, 0.3) at 1, though its cyan, magenta and yellow are not.
        {ColorModel::kCmyk,
         BlendMode::kDarkerColor,
         {0.5f, 0.5f, 0.5f, 0.2f, 1},
         {0.3f, 0.3f, 0.3f, 1, 1},
         {0.5f, 0.5f, 0.5f, 0.2f, 1}},
        // Lab keeps L* apart from a* and b*.
        {ColorModel::kLab, BlendMode::kLuminosity, labB, labS, {0.3f, 0.7f, 0.5f, 1}},
        {ColorModel::kLab, BlendMode::kColor, labB, labS, {0.6f, 0.5f, 0.8f, 1}},
        // The backdrop's chroma along the source's hue, and the reverse.
        {ColorModel::kLab, BlendMode::kHue, labB, labS, {0.6f, 0.5f, 0.7f, 1}},
        {ColorModel::kLab, BlendMode::kSaturation, labB, labS, {0.6f, 0.8f, 0.5f, 1}},
        // A neutral source has no hue to give: the result is neutral.
        {ColorModel::kLab, BlendMode::kHue, labB, {0.3f, 0.5f, 0.5f, 1}, {0.6f, 0.5f, 0.5f, 1}},
        {ColorModel::kLab, BlendMode::kDarkerColor, labB, labS, labS},
        {ColorModel::kLab, BlendMode::kLighterColor, labB, labS, labB},
    };
    for (const ModelCase& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "model " << static_cast<int>(c.model) << " mode " << BlendModeKey(c.mode));
        ExpectSamples(Blend(c.model, c.backdrop, c.source, c.mode), c.expected);
    }
}

TEST(ComposeModels, EightBitLabCountsNeutralFromLevel128)
{
    // In an 8-bit document a* and b* are neutral at 128 of 255: a source
    // there gives no hue.
    const float n = 128 / 255.0f;
    ExpectSamples(Blend(ColorModel::kLab, {0.6f, 0.7f, n, 1}, {0.3f, n, n, 1}, BlendMode::kHue,
                        Precision::kEightBit),
                  {153 / 255.0f, n, n, 1});
}

TEST(ComposeModels, BlendIfTakesEveryChannelOfTheModel)
{
    // Black 0.3 lies below the black channel's range: not drawn there; 0.6
    // is drawn.
    CSceneBuilder scene(2, 1);
    scene.Model(ColorModel::kCmyk);
    scene.SolidSamples({0, 0, 2, 1}, {1, 1, 1, 1, 1});
    for (const float black : {0.3f, 0.6f}) {
        const std::int32_t x = black < 0.5f ? 0 : 1;
        Node& layer = scene.SolidSamples({x, 0, x + 1, 1}, {0.5f, 0.5f, 0.5f, black, 1});
        layer.blendIf.present = true;
        layer.blendIf.channels[3].self = {0.4f, 0.4f, 1, 1};
    }
    ExpectSamples(RenderSamples(scene.Scene(), {0, 0, 2, 1}),
                  {1, 1, 1, 1, 1, 0.5f, 0.5f, 0.5f, 0.6f, 1});
}

TEST(ComposeModels, TargetsOfEachModel)
{
    // Grey goes into all three channels of RGB pixels by itself.
    CSceneBuilder grey(1, 1, Precision::kEightBit);
    grey.Model(ColorModel::kGray);
    grey.SolidSamples({0, 0, 1, 1}, {0.4f, 1});
    EXPECT_EQ(Pixel8(Render8(grey.Scene(), {0, 0, 1, 1}), 0), (Rgba8{102, 102, 102, 255}));
    // CMYK and Lab need the target to say how they become RGB.
    for (const ColorModel model : {ColorModel::kCmyk, ColorModel::kLab}) {
        CSceneBuilder scene(1, 1);
        scene.Model(model);
        scene.SolidSamples({0, 0, 1, 1}, std::vector<float>(ColorChannels(model) + 1, 1.0f));
        try {
            Render8(scene.Scene(), {0, 0, 1, 1});
            ADD_FAILURE() << "rendered without a store";
        } catch (const zq::CZqError& error) {
            EXPECT_EQ(error.Code(), ZQPSD_ERR_ARGUMENT);
        }
    }
}

}  // namespace
