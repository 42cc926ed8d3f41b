// zqpsd_render of layers drawn from their settings: made-up documents with
// each adjustment layer over pixels of known colours, solid colour fills
// without pixels, and an artboard, against pixels worked out by hand; then
// the real-world files that have them, against their merged images.
#include "support/corpus.h"
#include "support/psd_builder.h"
#include "support/setting_blocks.h"
#include "zqpsd_document.h"

#include <array>
#include <cmath>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace zqtest;
using Rgb8 = std::array<int, 3>;

// The deleter lets DocumentPtr own what zqpsd_open_memory or zqpsd_open_file hands out, so a test
// that stops early on an ASSERT still closes its document. unique_ptr does not call it for a null
// pointer.
struct Closer {
    void operator()(zqpsd_document* d) const { zqpsd_close(d); }
};
using DocumentPtr = std::unique_ptr<zqpsd_document, Closer>;

// The file's bytes must outlive the document.
DocumentPtr Open(const Bytes& file)
{
    // Starts as null, and EXPECT_EQ does not stop the function, so a caller that goes on to use
    // the result has to test it, as the adjustment table and MergedError do.
    zqpsd_document* document = nullptr;
    EXPECT_EQ(zqpsd_open_memory(file.data(), file.size(), &document), ZQPSD_OK);
    return DocumentPtr(document);
}

// RGBA of the whole canvas, and the layers not drawn.
std::vector<std::uint8_t> Render(const zqpsd_document* document, std::int32_t width,
                                 std::int32_t height, std::int32_t* notDrawn = nullptr)
{
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(4 * width * height));
    zqpsd_render_options options{};
    // zqpsd_render refuses options whose struct_size is too small, so it is set before the call.
    // The area stays all zero from the initialisation, which asks for the whole canvas, and layer
    // -1 asks for every layer together.
    options.struct_size = sizeof options;
    options.layer = -1;
    options.flags = ZQPSD_PIXELS_RGBA;
    EXPECT_EQ(zqpsd_render(document, &options, pixels.data(), 4 * static_cast<std::size_t>(width),
                           pixels.size()),
              ZQPSD_OK);
    // The call writes its count of skipped layers back into the options, which is why they are a
    // local that can change and are read only after the render.
    if (notDrawn != nullptr) *notDrawn = options.not_drawn;
    return pixels;
}

// An opaque layer of one pixel per colour, in a row.
Layer Row(const std::vector<Rgb8>& colors)
{
    Layer layer;
    layer.name = "pixels";
    layer.bounds = {0, 0, static_cast<std::int32_t>(colors.size()), 1};
    // Id -1 is transparency and 0 to 2 are red, green and blue. The ids double as indices into
    // Rgb8, so -1 must be caught before c[id] is evaluated; the conditional below does that and
    // stores 255, opaque.
    for (std::int16_t id : {-1, 0, 1, 2}) {
        Channel channel;
        channel.id = id;
        for (const Rgb8& c : colors) {
            channel.samples.push_back(static_cast<std::uint8_t>(id < 0 ? 255 : c[id]));
        }
        layer.channels.push_back(channel);
    }
    return layer;
}

// A layer of settings alone: no pixels, empty channels, the blocks given.
Layer Settings(const Bytes& blocks)
{
    Layer layer;
    layer.name = "settings";
    // Only the ids are given, so the channels hold no samples and whatever this layer does to the
    // picture has to come from the blocks in extra.
    for (std::int16_t id : {-1, 0, 1, 2}) layer.channels.push_back({id});
    layer.extra = blocks;
    return layer;
}

// Builds the block that marks a layer as part of a group's structure. The artboard test uses type
// 3 for the group's end marker and type 1 for the layer that carries the group itself.
Bytes Section(std::uint32_t type)
{
    Bytes data;
    PutU32(data, type);
    return InfoBlock("lsct", data);
}

TEST(RenderSettings, EveryAdjustmentChangesThePixelsUnderItAsWorkedOutByHand)
{
    // in and out run in parallel, one entry per pixel of a one-row canvas, so a case can test
    // several colours against the same settings.
    struct Case {
        const char* what;
        Bytes blocks;
        std::vector<Rgb8> in;
        std::vector<Rgb8> out;
    };
    using settings::GradientStop;
    // Only the first of the nine rows, the reds, is given; the other eight are zero and so leave
    // their colour ranges alone.
    const std::array<std::array<int, 4>, 9> reds = {{{15, -14, 33, 6}}};
    // Some of the numbers: levels from 10 to 245 takes 200 to (200 - 10) / 235 x 255 = 206, and 10
    // to 0. Posterize to 4 levels puts 63 in the first band (0) and 64 in the second (255 / 3 =
    // 85). Threshold 128 includes 128 itself on the white side. Black & white weighs pure red by
    // 40%, giving 102, yellow by 60%, giving 153, and blue by 20%, giving 51.
    const Case cases[] = {
        {"levels",
         InfoBlock("levl", settings::Levels({{10, 245, 0, 255, 100}})),
         {{10, 128, 200}},
         {{0, 128, 206}}},
        {"curves",
         InfoBlock("curv", settings::Curves(1, {{{255, 0}, {0, 255}}})),
         {{100, 0, 255}},
         {{155, 255, 0}}},
        {"brightness/contrast",
         InfoBlock("brit", settings::BrightnessContrast(19, -18)),
         {{186, 65, 65}},
         {{195, 95, 95}}},
        {"hue/saturation",
         InfoBlock("hue2", settings::HueSaturation(false, {0, 25, 0}, {120, 0, 0})),
         {{255, 0, 0}},
         {{0, 255, 0}}},
        {"colour balance",
         InfoBlock("blnc", settings::ColorBalance({{{}, {100, 0, 0}, {}}}, false)),
         {{128, 128, 128}},
         {{255, 128, 128}}},
        {"exposure",
         InfoBlock("expA", settings::Exposure(1, 0, 1)),
         {{128, 128, 128}},
         {{175, 175, 175}}},
        {"invert", InfoBlock("nvrt", {}), {{100, 0, 255}}, {{155, 255, 0}}},
        {"posterize", InfoBlock("post", settings::Level(4)), {{63, 64, 192}}, {{0, 85, 255}}},
        {"threshold",
         InfoBlock("thrs", settings::Level(128)),
         {{127, 127, 127}, {128, 128, 128}},
         {{0, 0, 0}, {255, 255, 255}}},
        {"black & white",
         InfoBlock("blwh", settings::BlackAndWhite({40, 60, 40, 60, 20, 80})),
         {{255, 0, 0}, {255, 255, 0}, {0, 0, 255}},
         {{102, 102, 102}, {153, 153, 153}, {51, 51, 51}}},
        {"channel mixer",
         InfoBlock("mixr", settings::ChannelMixer(true, {{0, 100, 0, 0, 0}})),
         {{186, 65, 65}},
         {{65, 65, 65}}},
        {"gradient map",
         InfoBlock("grdm", settings::GradientMap({GradientStop{0, 50, {65535, 0, 0}},
                                                  GradientStop{4096, 50, {0, 0, 65535}}})),
         {{0, 0, 0}, {255, 255, 255}},
         {{255, 0, 0}, {0, 0, 255}}},
        // Lab 50, 0, 0 is sRGB 0.4665, multiplied in fully.
        {"photo filter",
         InfoBlock("phfl", settings::PhotoFilterLab(5000, 0, 0, 100, false)),
         {{255, 255, 255}, {200, 100, 0}},
         {{119, 119, 119}, {93, 47, 0}}},
        // Saturation -100: the luminosity, 0.3 x 200 + 0.59 x 100.
        {"vibrance",
         InfoBlock("vibA", settings::Vibrance(0, -100)),
         {{200, 100, 0}},
         {{119, 119, 119}}},
        {"selective colour",
         InfoBlock("selc", settings::SelectiveColor(true, reds)),
         {{255, 124, 0}},
         {{226, 136, 0}}},
    };
    for (const Case& c : cases) {
        Document doc;
        doc.width = static_cast<std::uint32_t>(c.in.size());
        // Layers are listed bottom first, so the settings must come second to lie above the pixels
        // they change.
        doc.layers = {Row(c.in), Settings(c.blocks)};
        const Bytes file = Build(doc);
        const DocumentPtr document = Open(file);
        ASSERT_TRUE(document) << c.what;
        std::int32_t notDrawn = -1;
        const std::vector<std::uint8_t> out =
            Render(document.get(), static_cast<std::int32_t>(c.in.size()), 1, &notDrawn);
        // A layer that is skipped leaves the pixels as they were; the count tells that apart from
        // an adjustment that ran and gave a wrong colour.
        EXPECT_EQ(notDrawn, 0) << c.what;
        for (std::size_t x = 0; x < c.out.size(); ++x) {
            const Rgb8 got{out[4 * x], out[4 * x + 1], out[4 * x + 2]};
            EXPECT_EQ(got, c.out[x]) << c.what << " at " << x;
            // An adjustment changes colour and not coverage, so the opaque row has to stay opaque.
            EXPECT_EQ(out[4 * x + 3], 255) << c.what;
        }
    }
}

TEST(RenderSettings, AdjustmentsAtOpacityThroughMasksAndUnreadableOnesCounted)
{
    // Invert at 40% opacity: 100 + 0.4 x 55.
    Layer faded = Settings(InfoBlock("nvrt", {}));
    // 102 of 255 is the 40%. The black right pixel inverts to 255, so it ends at 0 + 0.4 x 255 =
    // 102.
    faded.opacity = 102;
    Document doc;
    doc.width = 2;
    doc.layers = {Row({{100, 100, 100}, {0, 0, 0}}), faded};
    Bytes file = Build(doc);
    // The temporary document lives until the end of this statement, so it is closed before file is
    // given new bytes further down. Keeping it in a variable across that assignment would leave it
    // reading replaced bytes.
    std::vector<std::uint8_t> out = Render(Open(file).get(), 2, 1);
    EXPECT_EQ(out[0], 122);
    EXPECT_EQ(out[4], 102);

    // A mask hiding the right pixel: white on the left, black beyond.
    Layer masked = Settings(InfoBlock("nvrt", {}));
    // The mask's rectangle covers x = 0 only, where its single sample of 255 shows the adjustment.
    // At x = 1 the default colour 0 applies and hides it, so 100 stays 100.
    masked.maskData = MaskData({0, 0, 1, 1}, 0, 0);
    masked.channels.push_back({-2, 0, {255}});
    doc.layers = {Row({{100, 100, 100}, {100, 100, 100}}), masked};
    file = Build(doc);
    out = Render(Open(file).get(), 2, 1);
    EXPECT_EQ(out[0], 155);
    EXPECT_EQ(out[4], 100);

    // A cut block and a colour lookup leave the pixels as they are, counted.
    doc.layers = {Row({{100, 100, 100}, {100, 100, 100}}), Settings(InfoBlock("levl", {0, 2, 0})),
                  Settings(InfoBlock("clrL", {0, 1}))};
    std::int32_t notDrawn = 0;
    file = Build(doc);
    out = Render(Open(file).get(), 2, 1, &notDrawn);
    // One for each of the two settings layers, so neither failure ends the render or hides the
    // other.
    EXPECT_EQ(notDrawn, 2);
    EXPECT_EQ(out[0], 100);
}

TEST(RenderSettings, SolidFillsWithoutPixelsTakeTheirSettingsColour)
{
    // values are the colour's components as key and number, in the units of its class: 0 to 255
    // for RGBC, percentages for Grsc and CMYC, and a hue in degrees for HSBC.
    struct Case {
        const char* classId;
        std::vector<std::pair<std::string, double>> values;
        Rgb8 out;
    };
    // Grsc counts as ink, not light: 25% leaves 0.75 x 255 = 191. Likewise full magenta alone
    // removes only green, and hue 120 at full saturation and brightness is pure green.
    const Case cases[] = {
        {"RGBC", {{"Rd  ", 255}, {"Grn ", 51}, {"Bl  ", 0}}, {255, 51, 0}},
        {"Grsc", {{"Gry ", 25}}, {191, 191, 191}},
        {"CMYC", {{"Cyn ", 0}, {"Mgnt", 100}, {"Ylw ", 0}, {"Blck", 0}}, {255, 0, 255}},
        {"HSBC", {{"H   ", 120}, {"Strt", 100}, {"Brgh", 100}}, {0, 255, 0}},
        {"LbCl", {{"Lmnc", 100}, {"A   ", 0}, {"B   ", 0}}, {255, 255, 255}},
    };
    for (const Case& c : cases) {
        Layer fill = Settings(InfoBlock("SoCo", settings::SolidColor(c.classId, c.values)));
        fill.opacity = 255;
        Document doc;
        doc.width = 2;
        // The canvas is two pixels wide but the black row only one, so x = 0 checks that the fill
        // covers what lies below and x = 1 that it also reaches where nothing does.
        doc.layers = {Row({{0, 0, 0}}), fill};
        const Bytes file = Build(doc);
        const std::vector<std::uint8_t> out = Render(Open(file).get(), 2, 1);
        for (std::size_t x = 0; x < 2; ++x) {
            EXPECT_EQ((Rgb8{out[4 * x], out[4 * x + 1], out[4 * x + 2]}), c.out) << c.classId;
            EXPECT_EQ(out[4 * x + 3], 255) << c.classId;
        }
    }
}

TEST(RenderSettings, ArtboardsShowTheirMembersOverTheirBackgroundInsideTheirRectangle)
{
    // Bottom first: the group's end, a red pixel at x = 2, then the group
    // with its artboard over x = 1..3, its background black.
    Layer member = Row({{0, 0, 0}, {0, 0, 0}, {255, 0, 0}});
    // Row places its pixels from x = 0, so the member is built three wide, then moved to x = 2 and
    // cut to its last sample in each channel: alpha 255, red 255, green 0, blue 0.
    member.bounds = {2, 0, 3, 1};
    for (Channel& channel : member.channels) channel.samples = {channel.samples.back()};
    Layer end;
    end.name = "</Layer group>";
    // The end marker goes first in the list because the order is bottom to top; the layer that
    // opens the group, with its name and artboard, comes last.
    end.extra = Section(3);
    Layer board;
    board.name = "board";
    board.extra = Section(1) + InfoBlock("artb", settings::Artboard(1, 0, 3, 1, 2));
    Document doc;
    doc.width = 4;
    doc.layers = {end, member, board};
    const Bytes file = Build(doc);
    const std::vector<std::uint8_t> out = Render(Open(file).get(), 4, 1);
    // The right edge is exclusive, so the artboard covers x = 1 and 2: its black background shows
    // at 1 and the red member hides it at 2. Outside, x = 0 and 3 stay fully transparent.
    const std::array<int, 4> want[4] = {
        {0, 0, 0, 0}, {0, 0, 0, 255}, {255, 0, 0, 255}, {0, 0, 0, 0}};
    for (int x = 0; x < 4; ++x) {
        EXPECT_EQ((std::array<int, 4>{out[4 * x], out[4 * x + 1], out[4 * x + 2], out[4 * x + 3]}),
                  want[x])
            << x;
    }
}

// Mean absolute difference per colour channel from the merged image, both
// matted on white.
double MergedError(const std::filesystem::path& path)
{
    zqpsd_document* raw = nullptr;
    EXPECT_EQ(zqpsd_open_file(path.string().c_str(), &raw), ZQPSD_OK) << path;
    const DocumentPtr document(raw);
    // 255 is the largest mean difference there can be, so a file that does not open also exceeds
    // its bound in the caller.
    if (!document) return 255;
    zqpsd_document_info info{};
    EXPECT_EQ(zqpsd_get_document_info(document.get(), &info), ZQPSD_OK);
    const std::vector<std::uint8_t> ours = Render(document.get(), info.width, info.height);
    std::vector<std::uint8_t> merged(ours.size());
    EXPECT_EQ(zqpsd_read_composite(document.get(), merged.data(),
                                   4 * static_cast<std::size_t>(info.width), merged.size(),
                                   ZQPSD_PIXELS_RGBA),
              ZQPSD_OK);
    double sum = 0;
    for (std::size_t i = 0; i < ours.size(); i += 4) {
        for (int c = 0; c < 3; ++c) {
            // Weighs straight colour by its alpha over white, so the colour stored under a fully
            // transparent pixel does not count. Red at alpha 128, for example, gives a green of 0
            // + 255 x 127 / 255 = 127.
            const auto matte = [&](const std::vector<std::uint8_t>& p) {
                const double a = p[i + 3] / 255.0;
                return p[i + c] * a + 255.0 * (1.0 - a);
            };
            sum += std::fabs(matte(ours) - matte(merged));
        }
    }
    // Four bytes a pixel but three colour channels compared, so the divisor is pixels x 3: a
    // single pixel off by 3 in one channel gives an error of 1.
    return sum / (static_cast<double>(ours.size()) / 4 * 3);
}

TEST(RenderSettings, RealFilesWithAdjustmentsFillsAndArtboardsMatchTheirMergedImages)
{
    const std::filesystem::path corpus = CorpusDir();
    if (!std::filesystem::is_directory(corpus)) GTEST_SKIP() << "no corpus at " << corpus;
    // Measured when these were first drawn; before, from 1.05 to 12 levels.
    const struct {
        // most is the largest mean difference allowed, in levels of 0 to 255. A mean over the
        // whole image can stay small while a few pixels differ a lot.
        const char* file;
        double most;
    } files[] = {
        {"test_read_adjustment-layers_src.psd", 0.05},
        {"test_read-write_masks_src.psd", 0.05},
        {"test_read_artboards_src.psd", 0.01},
        {"test_read-write_artboards_src.psd", 0.01},
        {"test_read_text-carriage-return_src.psd", 0.02},
        {"test_read_gradient-overlay-2_src.psd", 3.0},
        {"test_read-write_shapes_src.psd", 0.01},
    };
    for (const auto& f : files) {
        const std::filesystem::path path = corpus / f.file;
        // A corpus that holds only some of these files is accepted: an absent one is passed over
        // without a failure or a message.
        if (!std::filesystem::exists(path)) continue;
        EXPECT_LE(MergedError(path), f.most) << f.file;
    }
}

}  // namespace
