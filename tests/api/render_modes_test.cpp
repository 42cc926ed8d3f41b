// zqpsd_render of documents of every colour mode and depth, built byte by
// byte: each mode blended in its own samples (worked out by hand) and
// converted at the end exactly as zqpsd_read_layer converts a layer of the
// same samples; 16-bit and float pixels; masks of 16-bit documents in ZIP,
// masks without a plane, the real user mask; the merged image rendered
// where the file holds a placeholder; and every made-up file of every mode,
// depth and compression (tests/formats) and every corpus file rendered near
// the merged image its writer stored.
#include "support/corpus.h"
#include "support/psd_builder.h"
#include "zqpsd_document.h"

#include <cmath>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <string>
#include <vector>
#include <zlib.h>

namespace {

using namespace zqtest;

struct Closer {
    void operator()(zqpsd_document* d) const { zqpsd_close(d); }
};
using DocumentPtr = std::unique_ptr<zqpsd_document, Closer>;

constexpr std::uint16_t kCmyk = 4, kGrey = 1, kLab = 9, kRgb = 3;

// One pixel's samples, 0..1: the mode's colour channels, then alpha.
using Samples = std::vector<double>;

// A plane of one sample at the document's depth, big-endian.
Bytes Plane(double v, std::uint16_t depth, std::size_t count)
{
    Bytes out;
    for (std::size_t k = 0; k < count; ++k) {
        if (depth == 8) {
            out.push_back(static_cast<std::uint8_t>(std::lround(v * 255)));
        } else if (depth == 16) {
            PutU16(out, static_cast<std::uint32_t>(std::lround(v * 65535)));
        } else {
            const auto f = static_cast<float>(v);
            std::uint32_t bits;
            std::memcpy(&bits, &f, 4);
            PutU32(out, bits);
        }
    }
    return out;
}

// A 1 x 1 layer of samples (colour channels, then transparency).
Layer PixelLayer(const Samples& samples, std::uint16_t depth, const char* blend = "norm")
{
    Layer layer;
    layer.bounds = {0, 0, 1, 1};
    layer.blendKey = blend;
    for (std::size_t c = 0; c < samples.size(); ++c) {
        const auto id = static_cast<std::int16_t>(c + 1 < samples.size() ? c : -1);
        layer.channels.push_back({id, 0, Plane(samples[c], depth, 1)});
    }
    return layer;
}

Document OfMode(std::uint16_t mode, std::uint16_t depth, std::vector<Layer> layers)
{
    Document doc;
    doc.mode = mode;
    doc.depth = depth;
    doc.channels = mode == kCmyk ? 4 : mode == kGrey ? 1 : 3;
    doc.layers = std::move(layers);
    return doc;
}

DocumentPtr Open(const Bytes& file)
{
    zqpsd_document* doc = nullptr;
    EXPECT_EQ(zqpsd_open_memory(file.data(), file.size(), &doc), ZQPSD_OK);
    return DocumentPtr(doc);
}

// Renders the document's pixel (0, 0) with flags; 4 samples of T.
template <typename T>
std::vector<T> RenderPixel(const Document& doc, std::uint32_t flags = ZQPSD_PIXELS_RGBA,
                           std::int32_t* status = nullptr)
{
    const Bytes file = Build(doc);
    const DocumentPtr d = Open(file);
    std::vector<T> out(4);
    zqpsd_render_options o{};
    o.struct_size = sizeof o;
    o.layer = -1;
    o.area = {0, 0, 1, 1};
    o.flags = flags;
    const std::int32_t s = zqpsd_render(d.get(), &o, out.data(), 4 * sizeof(T), 4 * sizeof(T));
    if (status != nullptr)
        *status = s;
    else
        EXPECT_EQ(s, ZQPSD_OK);
    return out;
}

// What the library's 8-bit conversion makes of a layer of these samples.
std::vector<int> Converted(std::uint16_t mode, std::uint16_t depth, const Samples& samples)
{
    const Bytes file = Build(OfMode(mode, depth, {PixelLayer(samples, depth)}));
    const DocumentPtr d = Open(file);
    std::uint8_t rgba[4] = {};
    EXPECT_EQ(zqpsd_read_layer(d.get(), 0, rgba, 4, 4, ZQPSD_PIXELS_RGBA), ZQPSD_OK);
    return {rgba[0], rgba[1], rgba[2], rgba[3]};
}

struct ModeCase {
    const char* what;
    std::uint16_t mode, depth;
    Samples bottom, top;
    const char* blend;
    Samples expected;  // the blend in the mode's own samples, opaque
};

TEST(RenderModes, EachModeBlendsItsOwnSamplesAndConvertsOnceAtTheEnd)
{
    const double l = 1 / 255.0;
    const ModeCase cases[] = {
        // Full cyan and black ink at half alpha over paper: half of each
        // ink (level 127 of 1 - ink), red (127 x 127 + 127) / 255 = 63;
        // blended after conversion to RGB it would be grey 127.
        {"cmyk normal",
         kCmyk,
         8,
         {1, 1, 1, 1, 1},
         {0, 1, 1, 0, 128 * l},
         "norm",
         {127 * l, 1, 1, 127 * l, 1}},
        // Multiply of the stored values, black too.
        {"cmyk multiply",
         kCmyk,
         8,
         {204 * l, 153 * l, 102 * l, 230 * l, 1},
         {128 * l, 128 * l, 1, 128 * l, 1},
         "mul ",
         {102 * l, 77 * l, 102 * l, 115 * l, 1}},
        {"grey 16 multiply", kGrey, 16, {0.6, 1}, {0.2, 1}, "mul ", {0.12, 1}},
        // Lab keeps L* apart from a* and b*.
        {"lab luminosity",
         kLab,
         8,
         {153 * l, 200 * l, 90 * l, 1},
         {76 * l, 128 * l, 128 * l, 1},
         "lum ",
         {76 * l, 200 * l, 90 * l, 1}},
        {"lab colour",
         kLab,
         8,
         {153 * l, 200 * l, 90 * l, 1},
         {76 * l, 140 * l, 60 * l, 1},
         "colr",
         {153 * l, 140 * l, 60 * l, 1}},
        // 32 bits blend in linear light: black at half alpha over white is
        // 0.5, sRGB level 188 (not the 128 of blending encoded values).
        {"rgb 32 normal", kRgb, 32, {1, 1, 1, 1}, {0, 0, 0, 0.5}, "norm", {0.5, 0.5, 0.5, 1}},
        {"rgb 16 screen",
         kRgb,
         16,
         {0.25, 0.5, 0.75, 1},
         {0.5, 0.5, 0.5, 1},
         "scrn",
         {0.625, 0.75, 0.875, 1}},
    };
    for (const ModeCase& c : cases) {
        SCOPED_TRACE(c.what);
        const Document doc = OfMode(
            c.mode, c.depth, {PixelLayer(c.bottom, c.depth), PixelLayer(c.top, c.depth, c.blend)});
        const std::vector<std::uint8_t> got = RenderPixel<std::uint8_t>(doc);
        const std::vector<int> expected = Converted(c.mode, c.depth, c.expected);
        // Wider samples may round once more on the way to 8 bits.
        const int slack = c.depth == 8 ? 0 : 1;
        for (int k = 0; k < 4; ++k) EXPECT_NEAR(got[k], expected[k], slack) << k;
    }
}

TEST(RenderModes, SixteenBitAndFloatPixels)
{
    // 16 bits keep what 8 bits round: 0.12 is 7864, not 31 x 257.
    const Document grey =
        OfMode(kGrey, 16, {PixelLayer({0.6, 1}, 16), PixelLayer({0.2, 1}, 16, "mul ")});
    EXPECT_EQ(RenderPixel<std::uint16_t>(grey, ZQPSD_RENDER_16BIT),
              (std::vector<std::uint16_t>{7864, 7864, 7864, 65535}));
    // A 32-bit document's float pixels are its linear light; its 16-bit
    // ones are sRGB-encoded, as its 8-bit ones.
    const Document linear =
        OfMode(kRgb, 32, {PixelLayer({1, 1, 1, 1}, 32), PixelLayer({0, 0, 0, 0.5}, 32)});
    const std::vector<float> f = RenderPixel<float>(linear, ZQPSD_RENDER_FLOAT);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(f[k], 0.5f, 1e-6f);
    EXPECT_EQ(f[3], 1.0f);
    const double encoded = 1.055 * std::pow(0.5, 1 / 2.4) - 0.055;
    EXPECT_NEAR(RenderPixel<std::uint16_t>(linear, ZQPSD_RENDER_16BIT)[0], encoded * 65535, 1);
    // CMYK's RGB is the product of each colour's and black's 1 - ink.
    const Document cmyk = OfMode(kCmyk, 8, {PixelLayer({0.4, 1, 0.6, 0.5, 1}, 8)});
    const std::vector<float> c = RenderPixel<float>(cmyk, ZQPSD_RENDER_FLOAT);
    EXPECT_NEAR(c[0], 102 / 255.0 * 128 / 255.0, 1e-6);
    EXPECT_NEAR(c[1], 128 / 255.0, 1e-6);
    // Both at once, or an unknown flag, is refused.
    std::int32_t status = 0;
    RenderPixel<float>(cmyk, ZQPSD_RENDER_16BIT | ZQPSD_RENDER_FLOAT, &status);
    EXPECT_EQ(status, ZQPSD_ERR_ARGUMENT);
    RenderPixel<float>(cmyk, 0x80, &status);
    EXPECT_EQ(status, ZQPSD_ERR_ARGUMENT);
}

Bytes Zip(const Bytes& raw)
{
    uLongf size = compressBound(raw.size());
    Bytes out(size);
    EXPECT_EQ(compress(out.data(), &size, raw.data(), raw.size()), Z_OK);
    out.resize(size);
    return out;
}

TEST(RenderModes, MasksOfEveryDepthAndCompression)
{
    // Black over white through a 16-bit ZIP mask of a quarter: 0.75.
    Layer masked = PixelLayer({0, 0, 0, 1}, 16);
    masked.maskData = MaskData({0, 0, 1, 1}, 255, 0);
    Channel mask{-2, 2};
    mask.encoded = Zip(Plane(0.25, 16, 1));
    masked.channels.push_back(mask);
    const Document doc = OfMode(kRgb, 16, {PixelLayer({1, 1, 1, 1}, 16), masked});
    EXPECT_EQ(RenderPixel<std::uint16_t>(doc, ZQPSD_RENDER_16BIT)[0], 49151);
    // zqpsd_read_layer_mask gives it as an 8-bit level.
    const Bytes file = Build(doc);
    const DocumentPtr d = Open(file);
    std::uint8_t level = 0;
    EXPECT_EQ(zqpsd_read_layer_mask(d.get(), 1, &level, 1, 1), ZQPSD_OK);
    EXPECT_EQ(level, 64);

    // A mask without a plane is its default colour throughout: black hides.
    Layer unplaned = PixelLayer({0, 0, 0, 1}, 8);
    unplaned.maskData = MaskData({0, 0, 1, 1}, 0, 0);
    EXPECT_EQ(
        RenderPixel<std::uint8_t>(OfMode(kRgb, 8, {PixelLayer({1, 1, 1, 1}, 8), unplaned}))[0],
        255);

    // A mask rendered from the vector mask (flag 8) gives way to the real
    // user mask (-3, its rectangle at byte 20), which shows the layer.
    Layer real = PixelLayer({0, 0, 0, 1}, 8);
    real.maskData = MaskData({0, 0, 1, 1}, 0, 8, 36);
    real.maskData[18] = 0;    // real flags
    real.maskData[19] = 255;  // real default colour
    Bytes rect;
    PutRect(rect, {0, 0, 1, 1});
    std::copy(rect.begin(), rect.end(), real.maskData.begin() + 20);
    real.channels.push_back({-2, 0, {0}});
    real.channels.push_back({-3, 0, {255}});
    EXPECT_EQ(RenderPixel<std::uint8_t>(OfMode(kRgb, 8, {PixelLayer({1, 1, 1, 1}, 8), real}))[0],
              0);
}

TEST(RenderModes, PlaceholderMergedImageIsRendered)
{
    // Resource 1057 says the merged image is not the real one: the flag
    // renders the layers (straight, or matted with ZQPSD_PIXELS_STORED).
    Document doc = OfMode(kGrey, 8, {PixelLayer({0.4, 128 / 255.0}, 8)});
    doc.resources = ResourceBlock(1057, {0, 0, 0, 1, 0, 0, 0, 0, 0});
    const Bytes file = Build(doc);
    const DocumentPtr d = Open(file);
    std::uint8_t rgba[4] = {};
    ASSERT_EQ(zqpsd_read_composite(d.get(), rgba, 4, 4,
                                   ZQPSD_PIXELS_RGBA | ZQPSD_PIXELS_RENDER_PLACEHOLDER),
              ZQPSD_OK);
    EXPECT_EQ(rgba[0], 102);
    EXPECT_EQ(rgba[3], 128);
    ASSERT_EQ(zqpsd_read_composite(
                  d.get(), rgba, 4, 4,
                  ZQPSD_PIXELS_RGBA | ZQPSD_PIXELS_RENDER_PLACEHOLDER | ZQPSD_PIXELS_STORED),
              ZQPSD_OK);
    EXPECT_EQ(rgba[0], 178);  // 102 x 128 / 255 + 255 x 127 / 255
}

// The mean absolute difference per colour channel between the render of
// the whole document and its stored merged image, both matted with white
// (as render_errors.py measures); -1 when it has no layers, or the status.
struct Measure {
    std::int32_t status = ZQPSD_OK;
    bool layered = false;
    bool realMerged = false;
    double error = 0;
};

Measure MeasureFile(const std::filesystem::path& path)
{
    Measure m;
    zqpsd_document* raw = nullptr;
    m.status = zqpsd_open_file(path.string().c_str(), &raw);
    if (m.status != ZQPSD_OK) return m;
    const DocumentPtr doc(raw);
    zqpsd_document_info info{};
    zqpsd_get_document_info(doc.get(), &info);
    m.layered = info.layer_count > 0;
    m.realMerged = info.has_real_composite != 0;
    const auto pixels =
        static_cast<std::size_t>(info.width) * static_cast<std::size_t>(info.height);
    std::vector<std::uint8_t> ours(4 * pixels), stored(4 * pixels);
    zqpsd_render_options o{};
    o.struct_size = sizeof o;
    o.layer = -1;
    o.flags = ZQPSD_PIXELS_RGBA;
    m.status = zqpsd_render(doc.get(), &o, ours.data(), 4 * static_cast<std::size_t>(info.width),
                            ours.size());
    if (m.status != ZQPSD_OK) return m;
    if (zqpsd_read_composite(doc.get(), stored.data(), 4 * static_cast<std::size_t>(info.width),
                             stored.size(), ZQPSD_PIXELS_RGBA) != ZQPSD_OK) {
        m.realMerged = false;
        return m;
    }
    double sum = 0;
    for (std::size_t i = 0; i < pixels; ++i) {
        const double ao = ours[4 * i + 3] / 255.0, as = stored[4 * i + 3] / 255.0;
        for (int c = 0; c < 3; ++c) {
            sum += std::fabs(ours[4 * i + c] * ao + 255 * (1 - ao) -
                             (stored[4 * i + c] * as + 255 * (1 - as)));
        }
    }
    m.error = pixels > 0 ? sum / (3.0 * static_cast<double>(pixels)) : 0;
    return m;
}

TEST(RenderModes, MadeUpFilesOfEveryModeDepthAndCompressionRenderTheirMergedImage)
{
    // A file without layers renders its merged image exactly. A layered one
    // lies near the merged image its writer flattened, which differs where
    // the writer blended elsewhere than the mode: ImageMagick in RGB before
    // converting to CMYK, and in encoded sRGB before psd-tools made 32-bit
    // and Lab files of it (the largest, 1.5 levels); and ImageMagick's
    // indexed layers lose their transparency (skipped).
    const std::filesystem::path folder = std::filesystem::path(ZQPSD_FORMATS_DIR) / "files";
    int rendered = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (entry.path().extension() != ".psd" && entry.path().extension() != ".psb") continue;
        if (name == "indexed-8-rle.psd") continue;
        SCOPED_TRACE(name);
        const Measure m = MeasureFile(entry.path());
        ASSERT_EQ(m.status, ZQPSD_OK);
        EXPECT_TRUE(m.realMerged);
        EXPECT_LE(m.error, m.layered ? 1.5 : 0.0);
        ++rendered;
    }
    EXPECT_GE(rendered, 45);
}

TEST(RenderModes, CorpusFilesOfOtherModesAndDepthsRenderTheirMergedImage)
{
    // The corpus's grey, CMYK, indexed and bitmap files against their real
    // merged images; its 16- and 32-bit ones store placeholders, and render.
    const std::filesystem::path corpus = zqtest::CorpusDir();
    if (!std::filesystem::is_directory(corpus)) GTEST_SKIP() << "no corpus at " << corpus;
    const std::map<std::string, double> files = {{"test_read_cmyk_src.psd", 0.0},
                                                 {"test_read_grayscale_src.psd", 0.0},
                                                 {"test_read_grayscale-alpha_src.psd", 0.1},
                                                 {"test_read_indexed_src.psd", 0.0},
                                                 {"test_read_bitmap_src.psd", 0.0},
                                                 {"test_read_bitmap-rle_src.psd", 0.0},
                                                 {"test_read_16bits_src.psd", -1},
                                                 {"test_read_32bits_src.psd", -1}};
    for (const auto& [name, bound] : files) {
        SCOPED_TRACE(name);
        const Measure m = MeasureFile(corpus / name);
        ASSERT_EQ(m.status, ZQPSD_OK);
        EXPECT_EQ(m.realMerged, bound >= 0);
        if (bound >= 0) {
            EXPECT_LE(m.error, bound);
        }
    }
}

}  // namespace
