// The settings blocks of adjustment layers, solid colour fills and
// artboards: what each block holds, what a cut or malformed block gives,
// the colours of every colour mode, and every such block of the real-world
// files.
#include "blocks/adjustment_settings.h"

#include "blocks/artboard.h"
#include "blocks/color_descriptor.h"
#include "blocks/solid_color_fill.h"
#include "common/error.h"
#include "document/document.h"
#include "support/corpus.h"
#include "support/setting_blocks.h"

#include <cstring>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <string>

namespace {

using namespace zqtest::settings;
using zq::compose::AdjustmentKind;
using zq::compose::AdjustmentSettings;
using zq::compose::GradientInterpolation;
using zqtest::Bytes;

// Runs the reader under test on one block. Without the third argument the descriptor is empty,
// which stands for a layer that has only the block itself. The tests tell a refused block from one
// that was read by the kind alone, so a refusal has to come back as kNone.
AdjustmentSettings Read(const char* key, const Bytes& data, const Bytes& descriptor = {})
{
    return zq::blocks::ReadAdjustmentSettings(key, data, descriptor);
}

// One block and what must come of it. Two tests share the table: one reads the block whole and
// runs its check, the other cuts it byte by byte. A new entry therefore has to satisfy both, and
// its key has to be the one the reader knows the kind by.
struct Block {
    const char* what;
    const char* key;
    Bytes data;
    // Handed to the reader next to the data, not as part of it. An entry that fills it is left out
    // of the cutting test.
    Bytes descriptor;
    // The fewest leading bytes that hold the settings.
    std::size_t needed;
    // Compared before the check is run, since the settings are held in one member per kind and the
    // check looks only at the member belonging to its kind.
    AdjustmentKind kind;
    std::function<void(const AdjustmentSettings&)> check;
};

// Builds the table anew on each call. The byte counts follow from the stored layouts: levels need
// 12 bytes, which are a two-byte version and the composite's five two-byte numbers, so a cut right
// after them loses red's record and is still accepted.
std::vector<Block> Blocks()
{
    // Only the first of the nine ranges is given; the other eight are filled with zeros by the
    // initialisation, which the check on the second range relies on.
    const std::array<std::array<int, 4>, 9> reds = {{{15, -14, 33, 6}}};
    // Each point is given as output, then input: {128, 64} has to come back as input 64, output
    // 128. The mask 0b11 announces two curves, and the extra section names its channel by number,
    // 2 being channels[1]. The needed 31 bytes are a leading byte, the version (2), the mask (4),
    // and for each masked curve a count (2) and four bytes a point. The extra section lies beyond
    // them.
    const Bytes curves = Curves(0b11, {{{0, 0}, {128, 64}, {255, 255}}, {{255, 0}, {0, 255}}},
                                {{2, {{0, 0}, {200, 100}, {255, 255}}}});
    // Locations run to 4096, midpoints are percentages and colours are 16-bit. The blue stop is
    // given last but lies at 2048, so it must end up between the others at 2048 / 4096 = 0.5, and
    // the stop with midpoint 25 must move to the end with its midpoint still attached.
    const Bytes gradient =
        GradientMap({{0, 50, {0, 0, 0}}, {4096, 25, {65535, 32768, 0}}, {2048, 50, {0, 0, 65535}}});
    // Names its method by a key and sets the reverse flag, where the gradient above leaves both at
    // their defaults.
    const Bytes perceptual = GradientMap({{0, 50, {0, 0, 0}}}, "Perc", true);
    // What follows a gradient's kind (noise settings) is not needed.
    constexpr std::size_t kGradientTail = 32;
    return {
        {"levels",
         "levl",
         Levels({{10, 245, 0, 255, 100}, {0, 128, 51, 255, 200}}),
         {},
         12,
         AdjustmentKind::kLevels,
         [](const AdjustmentSettings& s) {
             // Stored levels become fractions of 255, and gamma becomes a factor: a stored 200 is
             // 2.0. The stored order is input black, input white, output black, output white,
             // gamma.
             EXPECT_FLOAT_EQ(s.levels.composite.inputBlack, 10 / 255.0f);
             EXPECT_FLOAT_EQ(s.levels.composite.inputWhite, 245 / 255.0f);
             EXPECT_FLOAT_EQ(s.levels.channels[0].inputWhite, 128 / 255.0f);
             EXPECT_FLOAT_EQ(s.levels.channels[0].outputBlack, 51 / 255.0f);
             EXPECT_FLOAT_EQ(s.levels.channels[0].gamma, 2.0f);
             // No record was given for green, so it has to be neutral, and a neutral gamma is 1,
             // not 0.
             EXPECT_FLOAT_EQ(s.levels.channels[1].gamma, 1.0f);
         }},
        // The composite and red by the mask, green in the extra section.
        {"curves",
         "curv",
         curves,
         {},
         1 + 2 + 4 + 2 + 12 + 2 + 8,
         AdjustmentKind::kCurves,
         [](const AdjustmentSettings& s) {
             ASSERT_EQ(s.curves.composite.points.size(), 3u);
             // In a point, element 0 is the input and element 1 the output.
             EXPECT_FLOAT_EQ(s.curves.composite.points[1][0], 64 / 255.0f);
             EXPECT_FLOAT_EQ(s.curves.composite.points[1][1], 128 / 255.0f);
             // Stored from 255 down: sorted by input.
             ASSERT_EQ(s.curves.channels[0].points.size(), 2u);
             EXPECT_EQ(s.curves.channels[0].points[0][1], 1.0f);
             ASSERT_EQ(s.curves.channels[1].points.size(), 3u);
             EXPECT_FLOAT_EQ(s.curves.channels[1].points[1][1], 200 / 255.0f);
             // Neither the mask nor the extra section names blue. A channel without a curve is
             // told by its empty list of points, not by a straight line from 0 to 1.
             EXPECT_TRUE(s.curves.channels[2].points.empty());
         }},
        {"brightness/contrast, legacy",
         "brit",
         BrightnessContrast(19, -18),
         {},
         6,
         AdjustmentKind::kBrightnessContrast,
         [](const AdjustmentSettings& s) {
             // With no descriptor the six-byte block is all there is, and its values are meant for
             // the legacy formula.
             EXPECT_TRUE(s.brightnessContrast.legacy);
             EXPECT_EQ(s.brightnessContrast.brightness, 19);
             EXPECT_EQ(s.brightnessContrast.contrast, -18);
         }},
        // The descriptor holds the settings in full.
        {"brightness/contrast, later", "brit", BrightnessContrast(19, -18),
         BrightnessContrastDescriptor(22, -7, false), 0, AdjustmentKind::kBrightnessContrast,
         [](const AdjustmentSettings& s) {
             // The block still carries 19 and -18, so these values show that the descriptor wins
             // over it, the legacy flag included.
             EXPECT_FALSE(s.brightnessContrast.legacy);
             EXPECT_EQ(s.brightnessContrast.brightness, 22);
             EXPECT_EQ(s.brightnessContrast.contrast, -7);
         }},
        // A preset's record beside another adjustment changes nothing.
        {"levels with a preset", "levl", Levels({{0, 255, 0, 128, 100}}), PresetDescriptor(), 12,
         AdjustmentKind::kLevels,
         [](const AdjustmentSettings& s) {
             EXPECT_FLOAT_EQ(s.levels.composite.outputWhite, 128 / 255.0f);
         }},
        {"hue/saturation",
         "hue2",
         HueSaturation(true, {-120, 50, 10}, {30, -40, 5}, {120, 0, 0}),
         {},
         100,
         AdjustmentKind::kHueSaturation,
         [](const AdjustmentSettings& s) {
             const auto& h = s.hueSaturation;
             EXPECT_TRUE(h.colorize);
             EXPECT_EQ(h.colorizeHue, -120);
             EXPECT_EQ(h.colorizeSaturation, 50);
             EXPECT_EQ(h.saturation, -40);
             EXPECT_EQ(h.lightness, 5);
             // The bounds are degrees and may run through 0: the first range starts at 315, and
             // the sixth ends at 345. Looking at the sixth as well would show a wrong step from
             // one range's record to the next.
             EXPECT_EQ(h.ranges[0].a, 315);
             EXPECT_EQ(h.ranges[0].hue, 120);
             EXPECT_EQ(h.ranges[5].d, 345);
         }},
        {"colour balance",
         "blnc",
         ColorBalance({{{0, 0, 0}, {16, -21, 33}, {38, 35, 38}}}, true),
         {},
         19,
         AdjustmentKind::kColorBalance,
         [](const AdjustmentSettings& s) {
             // Three ranges of three two-byte numbers make 18 bytes, and the flag after them is
             // the 19th, so a block cut just before the flag is refused too.
             EXPECT_EQ(s.colorBalance.midtones[1], -21);
             EXPECT_EQ(s.colorBalance.highlights[2], 38);
             EXPECT_TRUE(s.colorBalance.preserveLuminosity);
         }},
        {"exposure",
         "expA",
         Exposure(0.83f, -0.0579f, 0.75f),
         {},
         14,
         AdjustmentKind::kExposure,
         [](const AdjustmentSettings& s) {
             // The 14 bytes are a two-byte version and three four-byte floats.
             EXPECT_FLOAT_EQ(s.exposure.exposure, 0.83f);
             EXPECT_FLOAT_EQ(s.exposure.offset, -0.0579f);
             EXPECT_FLOAT_EQ(s.exposure.gamma, 0.75f);
         }},
        {"invert", "nvrt", {}, {}, 0, AdjustmentKind::kInvert, [](const AdjustmentSettings&) {}},
        {"posterize",
         "post",
         Level(16),
         {},
         2,
         AdjustmentKind::kPosterize,
         [](const AdjustmentSettings& s) { EXPECT_EQ(s.posterizeLevels, 16); }},
        {"threshold",
         "thrs",
         Level(182),
         {},
         2,
         AdjustmentKind::kThreshold,
         [](const AdjustmentSettings& s) { EXPECT_EQ(s.threshold, 182); }},
        {"black & white",
         "blwh",
         BlackAndWhite({-40, 235, 144, -68, -3, -107}, {{{51, 102, 255}}}),
         {},
         0,
         AdjustmentKind::kBlackAndWhite,
         [](const AdjustmentSettings& s) {
             EXPECT_EQ(s.blackAndWhite.weights[1], 235);
             EXPECT_EQ(s.blackAndWhite.weights[5], -107);
             EXPECT_TRUE(s.blackAndWhite.tint);
             // The tint is stored in levels of 255 and read as fractions: 102 / 255 = 0.4.
             EXPECT_FLOAT_EQ(s.blackAndWhite.tintColor[1], 0.4f);
         }},
        {"channel mixer, monochrome",
         "mixr",
         ChannelMixer(true, {{0, 100, 0, 0, 0}}),
         {},
         14,
         AdjustmentKind::kChannelMixer,
         [](const AdjustmentSettings& s) {
             EXPECT_TRUE(s.channelMixer.monochrome);
             // A monochrome mixer needs 14 bytes, a single row of five numbers after four bytes of
             // header. The full one needs three such rows, 4 + 3 x 10 = 34.
             EXPECT_EQ(s.channelMixer.mix[0][0], 0);
             EXPECT_EQ(s.channelMixer.mix[0][1], 100);
         }},
        {"channel mixer",
         "mixr",
         ChannelMixer(false, {{0, 0, 100, 0, 0}, {0, 100, 0, 0, 10}, {100, 0, 0, 0, -5}}),
         {},
         34,
         AdjustmentKind::kChannelMixer,
         [](const AdjustmentSettings& s) {
             // The first index is the channel being made, the second the channel it is taken from:
             // here red is made of blue. The fifth number of a stored row goes to the constant,
             // not to the mix.
             EXPECT_EQ(s.channelMixer.mix[0][2], 100);
             EXPECT_EQ(s.channelMixer.constant[1], 10);
             EXPECT_EQ(s.channelMixer.constant[2], -5);
         }},
        // Stops sorted by location; the transparency stops and the rest
        // after the gradient's kind are not needed.
        {"gradient map",
         "grdm",
         gradient,
         {},
         gradient.size() - kGradientTail,
         AdjustmentKind::kGradientMap,
         [](const AdjustmentSettings& s) {
             const auto& g = s.gradientMap;
             // This block names no method, and that has to mean the classic one.
             EXPECT_EQ(g.interpolation, GradientInterpolation::kClassic);
             ASSERT_EQ(g.stops.size(), 3u);
             EXPECT_EQ(g.stops[1].location, 0.5f);
             EXPECT_EQ(g.stops[1].color[2], 1.0f);
             EXPECT_EQ(g.stops[2].midpoint, 0.25f);
             // 32768 / 65535 is slightly more than a half, hence a tolerance in place of an exact
             // comparison.
             EXPECT_NEAR(g.stops[2].color[1], 0.5f, 1e-4f);
         }},
        {"gradient map, perceptual",
         "grdm",
         perceptual,
         {},
         perceptual.size() - kGradientTail,
         AdjustmentKind::kGradientMap,
         [](const AdjustmentSettings& s) {
             EXPECT_EQ(s.gradientMap.interpolation, GradientInterpolation::kPerceptual);
             EXPECT_TRUE(s.gradientMap.reverse);
         }},
        // Lab 100, 0, 0 is white.
        {"photo filter, Lab",
         "phfl",
         PhotoFilterLab(10000, 0, 0, 25, true),
         {},
         17,
         AdjustmentKind::kPhotoFilter,
         [](const AdjustmentSettings& s) {
             for (float c : s.photoFilter.color) EXPECT_NEAR(c, 1.0f, 1e-3f);
             // The density is stored as a percentage.
             EXPECT_FLOAT_EQ(s.photoFilter.density, 0.25f);
             EXPECT_TRUE(s.photoFilter.preserveLuminosity);
         }},
        {"photo filter, XYZ",
         "phfl",
         PhotoFilterXyz(32768, 32768, 32768, 60, false),
         {},
         19,
         AdjustmentKind::kPhotoFilter,
         [](const AdjustmentSettings& s) {
             // Equal X, Y and Z of 32768 have to come out as white. This layout is two bytes
             // longer than the Lab one, so the reader must choose the layout before it can tell
             // whether the block is long enough.
             for (float c : s.photoFilter.color) EXPECT_NEAR(c, 1.0f, 1e-3f);
             EXPECT_FLOAT_EQ(s.photoFilter.density, 0.6f);
         }},
        {"vibrance",
         "vibA",
         Vibrance(21, -4),
         {},
         0,
         AdjustmentKind::kVibrance,
         [](const AdjustmentSettings& s) {
             EXPECT_EQ(s.vibrance.vibrance, 21);
             EXPECT_EQ(s.vibrance.saturation, -4);
         }},
        {"selective colour",
         "selc",
         SelectiveColor(true, reds),
         {},
         84,
         AdjustmentKind::kSelectiveColor,
         [](const AdjustmentSettings& s) {
             EXPECT_TRUE(s.selectiveColor.absolute);
             EXPECT_EQ(s.selectiveColor.adjust[0][0], 15);
             EXPECT_EQ(s.selectiveColor.adjust[0][3], 6);
             // The range after the reds stays at zero, so nothing of the reds' record has run over
             // into it.
             EXPECT_EQ(s.selectiveColor.adjust[1][0], 0);
         }},
    };
}

TEST(AdjustmentSettings, EveryBlockGivesTheSettingsItStores)
{
    for (const Block& b : Blocks()) {
        const AdjustmentSettings s = Read(b.key, b.data, b.descriptor);
        // Stops the test at the first block of the wrong kind, as its check would only compare
        // settings that were not filled in.
        ASSERT_EQ(s.kind, b.kind) << b.what;
        b.check(s);
    }
}

// Pins the needed size from both sides: each shorter length has to give kNone, and exactly that
// length the kind. For levels, 0 to 11 bytes are refused and 12 are accepted.
TEST(AdjustmentSettings, CutOrMalformedBlocksAreNotDrawn)
{
    for (const Block& b : Blocks()) {
        // Whole descriptors are needed; of the others, their fields.
        const std::size_t needed = b.needed == 0 ? b.data.size() : b.needed;
        // The reads below pass no descriptor, so an entry that has one would be tested as a
        // different case from the one it describes.
        if (!b.descriptor.empty()) continue;
        // For invert, whose data is empty, this loop does not run at all; the read after it then
        // shows that an empty block is accepted.
        for (std::size_t size = 0; size < needed; ++size) {
            const Bytes cut(b.data.begin(), b.data.begin() + static_cast<std::ptrdiff_t>(size));
            EXPECT_EQ(Read(b.key, cut).kind, AdjustmentKind::kNone) << b.what << " cut to " << size;
        }
        const Bytes enough(b.data.begin(), b.data.begin() + static_cast<std::ptrdiff_t>(needed));
        EXPECT_EQ(Read(b.key, enough).kind, b.kind) << b.what << " of " << needed << " bytes";
    }
    // Versions the format does not have, a noise gradient, a colour lookup.
    Bytes levels = Levels({});
    // Byte 1 is the low byte of the two-byte big-endian version. In curves the version comes after
    // a leading byte, so there the same byte is at index 2.
    levels[1] = 3;
    Bytes curves = Curves(1, {{{0, 0}, {255, 255}}});
    curves[2] = 2;
    Bytes exposure = Exposure(1, 0, 1);
    exposure[1] = 2;
    // Each entry is refused for one reason: a version, a kind of gradient, a gradient without
    // stops, or a key. The last one holds data that a posterize block would accept, so only its
    // key can be the cause.
    const struct {
        const char* key;
        Bytes data;
    } refused[] = {
        {"levl", levels},
        {"curv", curves},
        {"expA", exposure},
        {"grdm", GradientMap({{0, 50, {0, 0, 0}}}, nullptr, false, true)},
        {"grdm", GradientMap({})},
        {"clrL", Bytes(64, 0)},
        {"CgEd", PresetDescriptor()},
        {"????", Level(2)},
    };
    for (const auto& r : refused) {
        EXPECT_EQ(Read(r.key, r.data).kind, AdjustmentKind::kNone) << r.key;
    }
    // A curve of more points than the format allows.
    CurvePoints many(40, {0, 0});
    // Inputs rise by one from point to point, so the number of points is the only thing wrong with
    // this curve.
    for (int i = 0; i < 40; ++i) many[i] = {i, i};
    EXPECT_EQ(Read("curv", Curves(1, {many})).kind, AdjustmentKind::kNone);
    // A cut extra section leaves the curves before it.
    Bytes extra = Curves(1, {{{0, 0}, {255, 255}}}, {{1, {{0, 255}, {255, 0}}}});
    // Takes away the end of red's extra curve. The curve has to be dropped whole, not kept with
    // the points that still fit, while the composite given by the mask is kept.
    extra.resize(extra.size() - 3);
    const AdjustmentSettings kept = Read("curv", extra);
    EXPECT_EQ(kept.kind, AdjustmentKind::kCurves);
    EXPECT_TRUE(kept.curves.channels[0].points.empty());
}

// Makes a layer that has this one block and is otherwise as constructed. The key must have at
// least four characters: exactly four are copied, without a terminator.
zq::model::Layer LayerWith(const char* key, const Bytes& data)
{
    zq::model::Layer layer;
    zq::model::TaggedBlock& block = layer.blocks.emplace_back();
    std::memcpy(block.key, key, 4);
    block.data = zq::model::Bytes::Own(data);
    return layer;
}

TEST(AdjustmentSettings, ColoursOfEveryModeBecomeRgb)
{
    struct Case {
        const char* classId;
        std::vector<std::pair<std::string, double>> values;
        std::array<float, 3> rgb;
    };
    // CMYK by hand: with black at 50 each channel is (1 - ink) x 0.5, so cyan 100 gives 0, magenta
    // 0 gives 0.5 and yellow 50 gives 0.25. The float RGB case leaves the range on purpose: 1.5
    // has to be clamped to 1 and -1 to 0. The trailing spaces belong to the four-character keys.
    const Case cases[] = {
        {"RGBC", {{"Rd  ", 255}, {"Grn ", 127.5}, {"Bl  ", 0}}, {1, 0.5f, 0}},
        {"RGBC", {{"redFloat", 0.25}, {"greenFloat", 1.5}, {"blueFloat", -1}}, {0.25f, 1, 0}},
        // Grey is a percentage of black.
        {"Grsc", {{"Gry ", 25}}, {0.75f, 0.75f, 0.75f}},
        {"CMYC", {{"Cyn ", 100}, {"Mgnt", 0}, {"Ylw ", 50}, {"Blck", 50}}, {0, 0.5f, 0.25f}},
        {"LbCl", {{"Lmnc", 100}, {"A   ", 0}, {"B   ", 0}}, {1, 1, 1}},
        {"LbCl", {{"Lmnc", 0}, {"A   ", 0}, {"B   ", 0}}, {0, 0, 0}},
        {"HSBC", {{"H   ", 240}, {"Strt", 100}, {"Brgh", 50}}, {0, 0, 0.5f}},
    };
    for (const Case& c : cases) {
        // Starts at -1, a value no colour has, so a component the reader forgot to write would
        // fail the comparison.
        float rgb[3] = {-1, -1, -1};
        ASSERT_TRUE(
            zq::blocks::ReadSolidColorFill(LayerWith("SoCo", SolidColor(c.classId, c.values)), rgb))
            << c.classId;
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(rgb[k], c.rgb[k], 2e-3f) << c.classId << " " << k;
    }
    float rgb[3];
    // Three refusals: a colour class without components, bytes that are no descriptor, and a layer
    // without the block.
    EXPECT_FALSE(zq::blocks::ReadSolidColorFill(LayerWith("SoCo", SolidColor("BkCl", {})), rgb));
    EXPECT_FALSE(zq::blocks::ReadSolidColorFill(LayerWith("SoCo", Bytes(8, 0)), rgb));
    EXPECT_FALSE(zq::blocks::ReadSolidColorFill(zq::model::Layer{}, rgb));

    // Colour structures: 16-bit RGB, HSB, CMYK (65535 is no ink), Lab, grey.
    const struct {
        // The space decides the scale of the components: 65535 is full for RGB, HSB and CMYK,
        // Lab's lightness counts to 10000, and grey 2500 is 25% black, hence 0.75. Components a
        // space does not use are 0.
        std::uint16_t space;
        std::uint16_t components[4];
        std::array<float, 3> rgb;
    } stored[] = {
        {0, {65535, 32768, 0, 0}, {1, 0.5f, 0}},     {1, {0, 65535, 65535, 0}, {1, 0, 0}},
        {2, {0, 65535, 65535, 65535}, {0, 1, 1}},    {7, {10000, 0, 0, 0}, {1, 1, 1}},
        {8, {2500, 0, 0, 0}, {0.75f, 0.75f, 0.75f}},
    };
    for (const auto& s : stored) {
        ASSERT_TRUE(zq::blocks::ReadStoredColor(s.space, s.components, rgb)) << s.space;
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(rgb[k], s.rgb[k], 2e-3f) << s.space << " " << k;
    }
    // Space 3 is none of the five above and has to be refused, whatever its components hold.
    EXPECT_FALSE(zq::blocks::ReadStoredColor(3, stored[0].components, rgb));
}

TEST(AdjustmentSettings, ArtboardsGiveTheirRectangleAndBackground)
{
    struct Case {
        int type;
        bool transparent;
        std::array<float, 3> rgb;
    };
    // Types 1, 2 and 3 bring their own background: white, black and transparent. The colour 255,
    // 51, 0 is stored in all four cases, so only type 4 may show it, as 1, 0.2, 0.
    for (const Case& c : {Case{1, false, {1, 1, 1}}, Case{2, false, {0, 0, 0}},
                          Case{3, true, {1, 1, 1}}, Case{4, false, {1, 0.2f, 0}}}) {
        const auto board = zq::blocks::ReadArtboard(
            LayerWith("artb", Artboard(10, 20, 110, 70, c.type, {255, 51, 0})));
        ASSERT_TRUE(board.has_value()) << c.type;
        EXPECT_EQ(board->rect, (zq::Rect{10, 20, 110, 70}));
        EXPECT_EQ(board->transparent, c.transparent);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(board->color[k], c.rgb[k], 1e-6f) << c.type;
    }
    // The later blocks are read the same way; cut ones are none.
    EXPECT_TRUE(zq::blocks::ReadArtboard(LayerWith("abdd", Artboard(0, 0, 1, 1, 1))).has_value());
    Bytes cut = Artboard(0, 0, 1, 1, 1);
    // One byte short is enough to lose the artboard.
    cut.resize(cut.size() - 1);
    EXPECT_FALSE(zq::blocks::ReadArtboard(LayerWith("artb", cut)).has_value());
    // An edge at 1 << 30 still fits a 32-bit int, yet a board that wide has to be refused.
    EXPECT_FALSE(zq::blocks::ReadArtboard(LayerWith("artb", Artboard(0, 0, 1 << 30, 1, 1))));
}

TEST(AdjustmentSettings, EverySettingsBlockOfTheRealWorldFilesIsRead)
{
    const std::filesystem::path corpus = zqtest::CorpusDir();
    // Without the corpus the test is reported as skipped, not as passed.
    if (!std::filesystem::is_directory(corpus)) GTEST_SKIP() << "no corpus at " << corpus;
    std::map<std::string, int> read;
    for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
        const std::string ext = entry.path().extension().string();
        if (ext != ".psd" && ext != ".psb") continue;
        std::unique_ptr<zq::CZqDocument> document;
        try {
            // A file that fails to open with the library's own error is passed over, as this test
            // is about settings blocks only. Any other exception still fails the test.
            document = std::make_unique<zq::CZqDocument>(entry.path().string().c_str());
        } catch (const zq::CZqError&) {
            continue;
        }
        const std::string name = entry.path().filename().string();
        for (const zq::model::Layer& layer : document->Model().layers) {
            if (const zq::model::TaggedBlock* block = zq::blocks::AdjustmentBlock(layer)) {
                // The key is four characters without a terminator, so its length has to be given.
                // The continue below leaves the whole layer, its fill and artboard checks
                // included.
                const std::string key(block->key, 4);
                // Colour lookups are not drawn.
                if (key == "clrL") continue;
                EXPECT_NE(zq::blocks::ReadAdjustment(layer).kind, AdjustmentKind::kNone)
                    << name << " " << key;
                ++read[key];
            }
            float rgb[3];
            // Fills and artboards are looked for by key here, but the readers get the layer and
            // find the block themselves.
            for (const zq::model::TaggedBlock& block : layer.blocks) {
                if (block.Is("SoCo")) {
                    EXPECT_TRUE(zq::blocks::ReadSolidColorFill(layer, rgb)) << name;
                    ++read["SoCo"];
                }
                if (block.Is("artb")) {
                    EXPECT_TRUE(zq::blocks::ReadArtboard(layer).has_value()) << name;
                    ++read["artb"];
                }
            }
        }
    }
    // The adjustments file has one of each.
    for (const char* key : {"levl", "curv", "brit", "hue2", "blnc", "expA", "nvrt", "post", "thrs",
                            "blwh", "mixr", "grdm", "phfl", "vibA", "selc", "SoCo", "artb"}) {
        // Without these counts the test would pass on a corpus that has no such block. A key that
        // was never met is created by the lookup with a count of 0, and so fails.
        EXPECT_GT(read[key], 0) << key;
    }
}

}  // namespace
