// zqpsd_render through the document API: the whole document, an area of
// the canvas (also beyond it), one layer or group alone, the merged image of
// a file that holds a placeholder, what the call refuses, and the writer's
// own flattening, which is the same render.
#include "support/bytes.h"
#include "support/layer_desc.h"
#include "support/psd_builder.h"
#include "support/temp_file.h"
#include "zqpsd_document.h"

#include <array>
#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace {

using namespace zqtest;

struct Closer {
    void operator()(zqpsd_document* d) const { zqpsd_close(d); }
};
using DocumentPtr = std::unique_ptr<zqpsd_document, Closer>;

DocumentPtr OpenPath(const char* path)
{
    zqpsd_document* raw = nullptr;
    EXPECT_EQ(zqpsd_open_file(path, &raw), ZQPSD_OK) << path;
    return DocumentPtr(raw);
}

using Rgba = std::array<int, 4>;

// RGBA of area; every pixel first set to a marker the render must replace.
std::vector<Rgba> Render(const zqpsd_document* d, std::int32_t layer, RECT area,
                         std::int32_t* notDrawn = nullptr)
{
    zqpsd_render_options options{};
    options.struct_size = sizeof options;
    options.layer = layer;
    options.area = area;
    options.flags = ZQPSD_PIXELS_RGBA;
    zqpsd_document_info info{};
    EXPECT_EQ(zqpsd_get_document_info(d, &info), ZQPSD_OK);
    const bool whole = area.left == 0 && area.top == 0 && area.right == 0 && area.bottom == 0;
    const std::int64_t w = whole ? info.width : ZqPsd_RectWidth(&area);
    const std::int64_t h = whole ? info.height : ZqPsd_RectHeight(&area);
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(4 * w * h), 0x5A);
    EXPECT_EQ(
        zqpsd_render(d, &options, pixels.data(), static_cast<std::size_t>(4 * w), pixels.size()),
        ZQPSD_OK);
    if (notDrawn != nullptr) *notDrawn = options.not_drawn;
    std::vector<Rgba> out;
    for (std::size_t i = 0; i < pixels.size(); i += 4) {
        out.push_back({pixels[i], pixels[i + 1], pixels[i + 2], pixels[i + 3]});
    }
    return out;
}

void ExpectNear(const Rgba& got, const Rgba& want, const char* what)
{
    for (int c = 0; c < 4; ++c) {
        EXPECT_NEAR(got[c], want[c], 1) << what << ", channel " << c;
    }
}

std::vector<std::uint8_t> Bgra(std::initializer_list<Rgba> pixels)
{
    std::vector<std::uint8_t> out;
    for (const Rgba& p : pixels) {
        out.insert(out.end(), {static_cast<std::uint8_t>(p[2]), static_cast<std::uint8_t>(p[1]),
                               static_cast<std::uint8_t>(p[0]), static_cast<std::uint8_t>(p[3])});
    }
    return out;
}

// A 3 x 1 document: an opaque base (200, 100, 50); over its first two
// pixels grey 128 in multiply; a hidden layer; and a group at opacity 128
// (isolated: "norm") holding pure blue in screen over the third pixel.
// Layer indices: 0 base, 1 multiply, 2 hidden, 3 group end, 4 screen,
// 5 group.
struct Scene {
    TempFile file{"render.psd"};
    DocumentPtr doc;

    explicit Scene(bool flatten = true)
    {
        zqpsd_writer* w = nullptr;
        EXPECT_EQ(zqpsd_writer_create(file.path(), 3, 1, 0, &w), ZQPSD_OK);
        const auto base = Bgra({{200, 100, 50, 255}, {200, 100, 50, 255}, {200, 100, 50, 255}});
        const auto grey = Bgra({{128, 128, 128, 255}, {128, 128, 128, 255}});
        const auto green = Bgra({{0, 255, 0, 255}, {0, 255, 0, 255}, {0, 255, 0, 255}});
        const auto blue = Bgra({{0, 0, 255, 255}});
        zqpsd_layer_desc d = LayerDesc("base", {0, 0, 3, 1});
        EXPECT_EQ(zqpsd_writer_add_layer(w, &d, base.data(), 12, 12), ZQPSD_OK);
        d = LayerDesc("multiply", {0, 0, 2, 1}, "mul ");
        EXPECT_EQ(zqpsd_writer_add_layer(w, &d, grey.data(), 8, 8), ZQPSD_OK);
        d = LayerDesc("hidden", {0, 0, 3, 1});
        d.visible = 0;
        EXPECT_EQ(zqpsd_writer_add_layer(w, &d, green.data(), 12, 12), ZQPSD_OK);
        d = LayerDesc("group", {}, "norm");
        d.opacity = 128;
        EXPECT_EQ(zqpsd_writer_begin_group(w, &d), ZQPSD_OK);
        d = LayerDesc("screen", {2, 0, 3, 1}, "scrn");
        EXPECT_EQ(zqpsd_writer_add_layer(w, &d, blue.data(), 4, 4), ZQPSD_OK);
        EXPECT_EQ(zqpsd_writer_end_group(w), ZQPSD_OK);
        if (!flatten) {
            const auto white =
                Bgra({{255, 255, 255, 255}, {255, 255, 255, 255}, {255, 255, 255, 255}});
            EXPECT_EQ(zqpsd_writer_set_composite(w, white.data(), 12, 12, 0), ZQPSD_OK);
        }
        EXPECT_EQ(zqpsd_writer_close(w), ZQPSD_OK);
        doc = OpenPath(file.path());
    }
};

constexpr Rgba kMultiplied{100, 50, 25, 255};  // base x 128 / 255
// Blue at 128 of 255 over the base.
constexpr Rgba kGroupOverBase{100, 50, 153, 255};
constexpr Rgba kClear{0, 0, 0, 0};

TEST(Render, TheDocumentAnyAreaOfItAndOneLayerOrGroupAlone)
{
    const Scene scene;
    const zqpsd_document* d = scene.doc.get();
    std::int32_t notDrawn = -1;
    const auto whole = Render(d, -1, {}, &notDrawn);
    ASSERT_EQ(whole.size(), 3u);
    ExpectNear(whole[0], kMultiplied, "multiply");
    ExpectNear(whole[1], kMultiplied, "multiply");
    ExpectNear(whole[2], kGroupOverBase, "the group at half opacity");
    EXPECT_EQ(notDrawn, 0);

    // An area reaching past the canvas: the same pixels where they overlap,
    // transparency beyond.
    const auto area = Render(d, -1, {1, -1, 4, 1});
    ASSERT_EQ(area.size(), 6u);
    for (int x = 0; x < 3; ++x) EXPECT_EQ(area[x], kClear) << "above the canvas, " << x;
    EXPECT_EQ(area[3], whole[1]);
    EXPECT_EQ(area[4], whole[2]);
    EXPECT_EQ(area[5], kClear);

    // One layer alone is drawn on transparency as if visible and normal.
    const auto multiply = Render(d, 1, {});
    ExpectNear(multiply[0], {128, 128, 128, 255}, "multiply alone");
    EXPECT_EQ(multiply[2], kClear);
    const auto hidden = Render(d, 2, {});
    ExpectNear(hidden[1], {0, 255, 0, 255}, "a hidden layer alone");
    // A group alone: its members, with the group's own opacity.
    const auto group = Render(d, 5, {});
    EXPECT_EQ(group[0], kClear);
    ExpectNear(group[2], {0, 0, 255, 128}, "the group alone");
}

TEST(Render, RefusesWhatItCannotRender)
{
    const Scene scene;
    const zqpsd_document* d = scene.doc.get();
    std::vector<std::uint8_t> pixels(12);
    zqpsd_render_options options{};
    options.struct_size = sizeof options;
    options.layer = -1;
    const auto render = [&](std::size_t stride, std::size_t size) {
        return zqpsd_render(d, &options, pixels.data(), stride, size);
    };
    EXPECT_EQ(render(12, 12), ZQPSD_OK);
    EXPECT_EQ(render(12, 11), ZQPSD_ERR_BUFFER_TOO_SMALL);
    EXPECT_EQ(render(8, 12), ZQPSD_ERR_ARGUMENT);
    EXPECT_EQ(zqpsd_render(d, &options, nullptr, 12, 12), ZQPSD_ERR_ARGUMENT);
    EXPECT_EQ(zqpsd_render(nullptr, &options, pixels.data(), 12, 12), ZQPSD_ERR_ARGUMENT);
    EXPECT_EQ(zqpsd_render(d, nullptr, pixels.data(), 12, 12), ZQPSD_ERR_ARGUMENT);

    struct Case {
        const char* what;
        void (*spoil)(zqpsd_render_options&);
        std::int32_t status;
    };
    const Case cases[] = {
        {"a group's end marker", [](zqpsd_render_options& o) { o.layer = 3; }, ZQPSD_ERR_ARGUMENT},
        {"no such layer", [](zqpsd_render_options& o) { o.layer = 6; }, ZQPSD_ERR_BAD_INDEX},
        {"below -1", [](zqpsd_render_options& o) { o.layer = -2; }, ZQPSD_ERR_BAD_INDEX},
        {"an unknown flag", [](zqpsd_render_options& o) { o.flags = 0x100; }, ZQPSD_ERR_ARGUMENT},
        {"an inverted area",
         [](zqpsd_render_options& o) {
             o.area = {2, 0, 1, 1};
         },
         ZQPSD_ERR_ARGUMENT},
        {"a short struct", [](zqpsd_render_options& o) { o.struct_size = 4; }, ZQPSD_ERR_ARGUMENT},
    };
    for (const Case& c : cases) {
        zqpsd_render_options spoilt = options;
        c.spoil(spoilt);
        EXPECT_EQ(zqpsd_render(d, &spoilt, pixels.data(), 12, 12), c.status) << c.what;
    }
}

TEST(Render, TheWritersFlatteningIsTheRender)
{
    const Scene scene;
    const zqpsd_document* d = scene.doc.get();
    const auto rendered = Render(d, -1, {});
    std::uint8_t merged[12];
    ASSERT_EQ(zqpsd_read_composite(d, merged, 12, 12, ZQPSD_PIXELS_RGBA), ZQPSD_OK);
    for (int x = 0; x < 3; ++x) {
        const Rgba stored{merged[4 * x], merged[4 * x + 1], merged[4 * x + 2], merged[4 * x + 3]};
        EXPECT_EQ(stored, rendered[x]) << x;
    }
}

TEST(Render, APlaceholderMergedImageIsRenderedWhenAskedFor)
{
    // A file saved without its merged image: resource 1057 says so, and the
    // planes are white. Its one layer is red at alpha 128.
    Document doc;
    doc.width = 2;
    doc.channels = 3;
    doc.resources = ResourceBlock(1057, {0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1});
    Layer layer;
    layer.bounds = {0, 0, 2, 1};
    layer.channels = {{-1, 0, {128, 128}}, {0, 0, {255, 255}}, {1, 0, {0, 0}}, {2, 0, {0, 0}}};
    doc.layers = {layer};
    doc.compositePlanes = {{255, 255}, {255, 255}, {255, 255}};
    const TempFile file("placeholder.psd");
    WriteFile(file.path(), Build(doc));
    const DocumentPtr d = OpenPath(file.path());
    zqpsd_document_info info{};
    ASSERT_EQ(zqpsd_get_document_info(d.get(), &info), ZQPSD_OK);
    ASSERT_EQ(info.has_real_composite, 0);

    std::uint8_t pixels[8];
    ASSERT_EQ(zqpsd_read_composite(d.get(), pixels, 8, 8, ZQPSD_PIXELS_RGBA), ZQPSD_OK);
    EXPECT_EQ(Rgba({pixels[0], pixels[1], pixels[2], pixels[3]}), Rgba({255, 255, 255, 255}));
    const std::uint32_t render = ZQPSD_PIXELS_RGBA | ZQPSD_PIXELS_RENDER_PLACEHOLDER;
    ASSERT_EQ(zqpsd_read_composite(d.get(), pixels, 8, 8, render), ZQPSD_OK);
    EXPECT_EQ(Rgba({pixels[0], pixels[1], pixels[2], pixels[3]}), Rgba({255, 0, 0, 128}));
    // Stored colour is blended with white, as in a real merged image.
    ASSERT_EQ(zqpsd_read_composite(d.get(), pixels, 8, 8, render | ZQPSD_PIXELS_STORED), ZQPSD_OK);
    EXPECT_EQ(Rgba({pixels[4], pixels[5], pixels[6], pixels[7]}), Rgba({255, 127, 127, 128}));

    // A real merged image is read as stored, the flag notwithstanding.
    const Scene real(false);
    std::uint8_t white[12];
    ASSERT_EQ(zqpsd_read_composite(real.doc.get(), white, 12, 12, render), ZQPSD_OK);
    EXPECT_EQ(Rgba({white[0], white[1], white[2], white[3]}), Rgba({255, 255, 255, 255}));
}

}  // namespace
