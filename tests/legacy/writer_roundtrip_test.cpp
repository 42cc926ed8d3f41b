// Every document the writer produces reads back through the reader with the
// layer information and pixels it was given, for both places layer alpha
// can go: hand-made scenes, seeded random ones and the layers of real files.
#include "support/corpus.h"
#include "support/temp_file.h"
#include "support/writer_scene.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <random>

namespace {

using namespace zqtest;

// Tells whether alpha would need a user mask. An empty layer has no alpha bytes and counts as
// opaque, which matches the writer giving it four channels.
bool HasTransparency(const SceneLayer& layer)
{
    for (std::size_t k = 3; k < layer.pixels.size(); k += 4) {
        if (layer.pixels[k] != 255) return true;
    }
    return false;
}

// What the reader gives back for a layer the writer was handed.
SceneLayer Expected(const SceneLayer& given, bool alphaAsTransparency)
{
    SceneLayer expected = given;
    PsdLayerInfo& info = expected.info;
    const PsdLayerInfo& in = given.info;
    // The copy's information is cleared and refilled from the original, so a field that is not set
    // here is zero and the name always ends in a NUL. The pixels copied above stay.
    info = PsdLayerInfo{};
    info.bounds = in.bounds;
    // The writer keeps at most 67 bytes of a name, so a field filled to its end comes back one
    // byte shorter.
    const std::size_t nameLength = strnlen(in.name, 67);
    std::memcpy(info.name, in.name, nameLength);
    info.visible = in.visible == 1 ? 1 : 0;
    std::memcpy(info.blendMode, in.blendMode, 4);
    info.opacity = in.opacity & 0xFF;
    // The file keeps 16 bits of the group id, and the reader reports no group as -1. So 65541
    // comes back as 5, while 0, negative ids and 0x18000, whose low half is negative, all come
    // back as -1.
    const auto group = static_cast<std::int16_t>(in.groupId & 0xFFFF);
    info.groupId = group <= 0 ? -1 : group;
    // Only a layer with a user mask has mask data to be disabled.
    const bool userMask = !alphaAsTransparency && HasTransparency(given);
    // Without a user mask the file has nowhere to store the setting, and the reader reports the
    // mask as enabled whatever was given.
    info.maskEnabled = userMask ? (in.maskEnabled == 1 ? 1 : 0) : 1;
    if (userMask && info.maskEnabled == 0) {
        // The reader ignores a disabled mask, so the layer comes back fully opaque and its
        // original alpha cannot be compared.
        for (std::size_t k = 3; k < expected.pixels.size(); k += 4) expected.pixels[k] = 255;
    }
    return expected;
}

// Compares the fields one by one so that a failure names the one that differs. The index is left
// out, because Expected does not carry it over.
void ExpectInfo(const PsdLayerInfo& got, const PsdLayerInfo& want, const std::string& where)
{
    EXPECT_EQ(got.bounds.left, want.bounds.left) << where;
    EXPECT_EQ(got.bounds.top, want.bounds.top) << where;
    EXPECT_EQ(got.bounds.right, want.bounds.right) << where;
    EXPECT_EQ(got.bounds.bottom, want.bounds.bottom) << where;
    EXPECT_EQ(std::string(got.name), std::string(want.name)) << where;
    EXPECT_EQ(got.visible, want.visible) << where;
    // The blend mode is four characters without a terminator of its own, so the length is given
    // explicitly.
    EXPECT_EQ(std::string(got.blendMode, 4), std::string(want.blendMode, 4)) << where;
    EXPECT_EQ(got.opacity, want.opacity) << where;
    EXPECT_EQ(got.groupId, want.groupId) << where;
    EXPECT_EQ(got.maskEnabled, want.maskEnabled) << where;
}

Bytes ReadImage(std::int32_t index, const RECT& bounds)
{
    // A negative size, which would become enormous as size_t, is taken as 0.
    const auto size = static_cast<std::size_t>(std::max<std::int64_t>(0, ZqPsd_ImageSize(&bounds)));
    // An empty vector may return a null data pointer, so the buffer has at least one byte. The
    // reader is still told the true size, and the spare byte is dropped before returning.
    Bytes pixels(std::max<std::size_t>(size, 1));
    RECT rect{};
    EXPECT_EQ(ZqPsdLoad_GetImage(index, pixels.data(), static_cast<std::uint32_t>(size), &rect),
              ZQPSD_OK);
    pixels.resize(size);
    return pixels;
}

// Does the same as ReadImage but returns a failure instead of recording it, because a real file
// that will not decode is skipped and is no error of the writer. The pixels get the expected size
// even then, so only the result tells whether they are valid.
bool Decode(std::int32_t index, const RECT& bounds, Bytes* pixels)
{
    const auto size = static_cast<std::size_t>(std::max<std::int64_t>(0, ZqPsd_ImageSize(&bounds)));
    pixels->assign(std::max<std::size_t>(size, 1), 0);
    RECT rect{};
    const bool ok = ZqPsdLoad_GetImage(index, pixels->data(), static_cast<std::uint32_t>(size),
                                       &rect) == ZQPSD_OK;
    pixels->resize(size);
    return ok;
}

// Writes the scene with the given alpha setting and checks what the reader
// makes of the file.
void RoundTrip(const Scene& scene, bool alphaAsTransparency, const std::string& what)
{
    TempFile path("zqpsd_roundtrip.psd");
    const PsdSaveOptions options = AlphaOptions(alphaAsTransparency);
    ASSERT_EQ(WriteScene(path.path(), scene, &options), ZQPSD_OK) << what;
    const std::string where = what + (alphaAsTransparency ? " (transparency)" : " (user mask)");

    std::vector<SceneLayer> layers = scene.layers;
    // A scene without layers is written with its composite as the only layer. This builds what the
    // reader should report for it: the canvas rectangle, visible, normal blending, full opacity,
    // no name and no group.
    if (layers.empty()) {
        SceneLayer only;
        only.info.bounds = RECT{0, 0, scene.width, scene.height};
        only.info.visible = 1;
        std::memcpy(only.info.blendMode, "norm", 4);
        only.info.opacity = 255;
        only.info.groupId = -1;
        only.pixels = scene.composite;
        layers.push_back(only);
    }

    ASSERT_EQ(ZqPsdLoad_Open(path.path(), 30001, nullptr), ZQPSD_OK) << where;
    ASSERT_EQ(ZqPsdLoad_GetLayerCount(), static_cast<std::int32_t>(layers.size())) << where;
    for (std::size_t i = 0; i < layers.size(); ++i) {
        const SceneLayer expected = Expected(layers[i], alphaAsTransparency);
        PsdLayerInfo got{};
        // The index is an input here: it chooses the layer that the call describes.
        got.index = static_cast<std::int32_t>(i);
        ASSERT_EQ(ZqPsdLoad_GetImageInfo(&got), ZQPSD_OK);
        const std::string at = where + ", layer " + std::to_string(i);
        ExpectInfo(got, expected.info, at);
        // The comparison is made inside EXPECT_TRUE so that a mismatch reports the layer and not a
        // list of pixel bytes.
        EXPECT_TRUE(ReadImage(got.index, got.bounds) == expected.pixels) << at << ": pixels differ";
    }
    Bytes composite = scene.composite;
    // A scene without composite pixels is saved with an opaque white merged image, so that is what
    // index -1 must return.
    if (composite.empty()) composite.assign(4u * scene.width * scene.height, 255);
    EXPECT_TRUE(ReadImage(-1, RECT{0, 0, scene.width, scene.height}) == composite)
        << where << ": composite differs";
    ZqPsdLoad_Close();

    // The lengths the reader does not use hold as well.
    const Layout d = Walk(ReadFile(path.path()));
    EXPECT_LE(d.globalMask - d.channelDataEnd, 1u) << where;
    // 22 is the 4-byte layer info length field plus the 18 bytes of global mask data.
    EXPECT_EQ(d.layerMaskLength, d.layerInfoLength + 22) << where;
}

// Runs both alpha settings, as they write different channels: with transparency the alpha is
// channel -1, with a user mask it moves to channel -2 as soon as one pixel is not opaque.
void RoundTripBoth(const Scene& scene, const std::string& what)
{
    RoundTrip(scene, true, what);
    RoundTrip(scene, false, what);
}

// An opaque white canvas without layers. It can be saved as it is, with the composite as its
// layer, or filled by the caller.
Scene Blank(std::int32_t width, std::int32_t height)
{
    Scene scene;
    scene.width = width;
    scene.height = height;
    scene.composite = MakeLayer(RECT{0, 0, width, height}, "", 0xFFFFFFFF).pixels;
    return scene;
}

TEST(WriterRoundTrip, HandMadeScenes)
{
    {
        Scene scene = Blank(64, 48);
        scene.layers.push_back(MakeLayer(RECT{0, 0, 64, 48}, "Background", 0xFF808080));
        SceneLayer disc = MakeLayer(RECT{10, 8, 42, 40}, "Disc", 0xFF0000FF);
        for (int y = 0; y < 32; ++y) {
            for (int x = 0; x < 32; ++x) {
                const int d = (x - 16) * (x - 16) + (y - 16) * (y - 16);
                // Distances are compared squared: inside radius 14 (196) the disc is opaque, from
                // there to radius 16 (256) it is half transparent, and the corners are clear. For
                // x = 16, y = 1 the value is 225, so the alpha is 128.
                disc.pixels[4 * (y * 32 + x) + 3] = d < 196 ? 255 : d < 256 ? 128 : 0;
            }
        }
        disc.info.opacity = 200;
        disc.info.groupId = 3;
        std::memcpy(disc.info.blendMode, "mul ", 4);
        scene.layers.push_back(disc);
        SceneLayer hidden = MakeLayer(RECT{-20, -10, 90, 20}, "Hidden wide", 0x40FF00FF);
        hidden.info.visible = 0;
        // The layer is half clear and its mask is disabled, so in the user mask pass its pixels
        // must come back with alpha 255; in the transparency pass the setting is lost and the
        // alpha 0x40 stays.
        hidden.info.maskEnabled = 0;
        scene.layers.push_back(hidden);
        scene.layers.push_back(MakeLayer(RECT{70, 60, 70, 80}, "Empty"));
        RoundTripBoth(scene, "three layers and an empty one");
    }
    RoundTripBoth(Blank(1, 1), "1 x 1, the composite as its layer");
    {
        Scene scene = Blank(5, 5);
        // Without composite pixels there must be at least one layer, since the composite can no
        // longer stand in for it.
        scene.composite.clear();
        scene.layers.push_back(MakeLayer(RECT{-3, -3, 8, 8}, "larger than the canvas", 0x7F010203));
        RoundTripBoth(scene, "null composite");
    }
}

// Fills a layer with one of several kinds of content.
void Paint(SceneLayer& layer, std::mt19937& random)
{
    // For an empty layer this is 0 and the loops do nothing, but the kind, colour and alpha choice
    // are still drawn, which moves the generator on.
    const std::size_t count = layer.pixels.size() / 4;
    const std::uint32_t kind = random() % 5;
    const std::uint32_t flat = random();
    for (std::size_t k = 0; k < count; ++k) {
        std::uint32_t bgra = flat;
        switch (kind) {
            case 0: break;                                                                 // flat
            case 1: bgra = random(); break;                                                // noise
            case 2: bgra = flat + static_cast<std::uint32_t>(k / 7) * 0x01010101u; break;  // runs
            case 3: bgra = (random() % 8 == 0) ? random() : flat; break;  // sparse noise
            default: bgra = static_cast<std::uint32_t>(k % 3 == 0 ? flat : ~flat); break;
        }
        std::memcpy(&layer.pixels[4 * k], &bgra, 4);
    }
    // Alpha: opaque, as painted, or opaque but for one pixel.
    const std::uint32_t alpha = random() % 3;
    // Choice 1 leaves the painted alpha alone. Choice 2 clears only the middle pixel, the least
    // that brings about a user mask; in a layer of one pixel that is pixel 0.
    for (std::size_t k = 0; k < count; ++k) {
        if (alpha == 0) layer.pixels[4 * k + 3] = 255;
        if (alpha == 2) layer.pixels[4 * k + 3] = k == count / 2 ? 0 : 255;
    }
}

// Everything comes from one generator in sequence, so an added, removed or moved draw changes all
// that follows, and a seed number from an earlier failure then stands for another scene.
Scene RandomScene(std::uint32_t seed)
{
    std::mt19937 random(seed);
    // Both ends are included: between(0, 2) takes the remainder by 3 and gives 0, 1 or 2.
    const auto between = [&](int low, int high) {
        return low + static_cast<int>(random() % static_cast<unsigned>(high - low + 1));
    };
    Scene scene = Blank(between(1, 70), between(1, 50));
    SceneLayer canvas;
    canvas.pixels = scene.composite;
    Paint(canvas, random);
    static const char* const kBlends[] = {"norm", "mul ", "scrn", "over", "diss", "lddg"};
    const int layers = between(0, 6);
    // Without layers the composite is the document.
    scene.composite = layers > 0 && random() % 5 == 0 ? Bytes{} : canvas.pixels;
    for (int i = 0; i < layers; ++i) {
        // The ranges start 30 before the canvas and end 10 past it, so layers may overlap its
        // edges or lie wholly outside.
        const int left = between(-30, scene.width + 10);
        const int top = between(-30, scene.height + 10);
        // One layer in six has no width, and height is drawn the same way, so empty layers turn up
        // regularly.
        const int width = random() % 6 == 0 ? 0 : between(1, 160);
        const int height = random() % 6 == 0 ? 0 : between(1, 90);
        char name[69] = {};
        // Up to 68 characters, one more than the writer keeps, so the longest name also tests the
        // cut to 67.
        const int nameLength = between(0, 68);
        for (int k = 0; k < nameLength; ++k) name[k] = static_cast<char>(between(32, 126));
        SceneLayer layer = MakeLayer(RECT{left, top, left + width, top + height}, "");
        std::memcpy(layer.info.name, name, sizeof layer.info.name);  // 68: no NUL at all
        Paint(layer, random);
        // The value 2 is drawn on purpose, here and for the mask: only 1 counts as set. Opacity
        // goes past a byte in the same way, so 300 must come back as 44.
        layer.info.visible = between(0, 2);
        layer.info.maskEnabled = between(0, 2);
        layer.info.opacity = between(0, 300);
        // A random shift spreads the ids over all magnitudes, from full 32-bit values down to 0 or
        // -1. Without it few ids would fit in 16 bits.
        layer.info.groupId = static_cast<std::int32_t>(random()) >> between(0, 31);
        std::memcpy(layer.info.blendMode, kBlends[random() % 6], 4);
        scene.layers.push_back(layer);
    }
    return scene;
}

TEST(WriterRoundTrip, SeededRandomScenes)
{
    for (std::uint32_t seed = 1; seed <= 150; ++seed) {
        RoundTripBoth(RandomScene(seed), "seed " + std::to_string(seed));
        // A failed ASSERT in RoundTrip only leaves that function, so the loop has to stop itself
        // or each later seed would add its own failures.
        if (HasFatalFailure()) return;
    }
}

TEST(WriterRoundTrip, LayersOfRealFiles)
{
    const std::filesystem::path corpus(zqtest::CorpusDir());
    if (!std::filesystem::is_directory(corpus)) GTEST_SKIP() << "no corpus at " << corpus;
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
        if (entry.path().extension() == ".psd") files.push_back(entry.path());
    }
    // Directory order is not specified; sorting makes the files run in the same order each time.
    std::sort(files.begin(), files.end());

    int used = 0;
    for (const std::filesystem::path& file : files) {
        if (ZqPsdLoad_Open(file.string().c_str(), 30001, nullptr) != ZQPSD_OK) continue;
        PsdLayerInfo info{};
        // Index -1 asks for the document itself; its right and bottom edges are taken as the
        // canvas size.
        info.index = -1;
        ZqPsdLoad_GetImageInfo(&info);
        Scene scene;
        scene.width = info.bounds.right;
        scene.height = info.bounds.bottom;
        bool decoded = Decode(-1, RECT{0, 0, scene.width, scene.height}, &scene.composite);
        const std::int32_t count = ZqPsdLoad_GetLayerCount();
        // The loop ends at the first layer that does not decode. That layer is still added, which
        // does no harm because the whole scene is then dropped.
        for (std::int32_t i = 0; i < count && decoded; ++i) {
            SceneLayer layer;
            layer.info.index = i;
            ZqPsdLoad_GetImageInfo(&layer.info);
            decoded = Decode(i, layer.info.bounds, &layer.pixels);
            scene.layers.push_back(layer);
        }
        // The reader's functions take no handle, so this document is closed before RoundTrip opens
        // the written one.
        ZqPsdLoad_Close();
        // Files the reader cannot decode in full are the reader's tests.
        if (!decoded) continue;
        ++used;
        RoundTripBoth(scene, file.filename().string());
    }
    // Files that fail to open or decode are passed over silently, so without this minimum the test
    // could succeed having checked almost nothing.
    EXPECT_GT(used, 50);
    std::printf("%d real files written and read back\n", used);
}

}  // namespace
