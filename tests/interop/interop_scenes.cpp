// Writes seeded scenes with the library's writer, for independent PSD tools
// to read back: OUT/<scene>/file.psd, and next to it scene.json with what
// the file is meant to hold (every layer's name as hex bytes, bounds, flags,
// group id and source pixels as RGBA, and the composite) and the pixel files.
// The scenes cover sizes from 1 x 1 up, flat and noisy content,
// transparency, hidden layers, names with non-ASCII bytes, group ids, empty
// layers, layers past the canvas, both alpha settings and a null composite.
// Usage: interop_scenes OUT_DIR
#include "zqpsd.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Flat repeats one colour and Opaque draws a new one for each pixel, both with alpha 255. Noisy
// draws all four bytes, and Alpha draws the colour but picks its alpha from a short list of steps.
enum class Fill { Flat, Noisy, Alpha, Opaque };

// The scene table fills this by position, so the order of the members matters. An entry that stops
// after the fill is a visible layer of opacity 255, blend "norm", group 0, with its mask enabled.
struct LayerPlan {
    std::string name;
    RECT bounds;
    Fill fill;
    bool visible = true;
    int opacity = 255;
    // Four bytes are read from here whatever the text, so a shorter key is padded with spaces, as
    // in "mul ".
    const char* blend = "norm";
    int groupId = 0;
    int maskEnabled = 1;
};

// Also filled by position: the layers come before compositeAlpha, so a scene that sets the latter
// has to spell out its layer list, even an empty one.
struct Scene {
    std::string name;
    int width;
    int height;
    bool transparencyFromAlpha;
    bool nullComposite = false;
    std::vector<LayerPlan> layers;
    bool compositeAlpha = false;
};

// BGRA pixels, as the library takes them.
Bytes MakePixels(std::int64_t count, Fill fill, std::uint32_t seed)
{
    Bytes out(static_cast<std::size_t>(4 * count));
    // The whole sequence follows from the seed, and unsigned arithmetic wraps the same way
    // everywhere, so each run produces the same pixels.
    std::uint32_t s = seed * 2654435761u + 1;
    // One step of a linear congruential generator. The top byte is used because the low bits of
    // such a generator repeat quickly; with these odd constants the lowest bit merely alternates.
    auto next = [&s] {
        s = s * 1664525u + 1013904223u;
        return static_cast<std::uint8_t>(s >> 24);
    };
    // Drawn for every fill, not just Flat, so the first noisy pixel starts at the fourth draw. A
    // braced list is evaluated left to right, which fixes the order of the draws.
    const std::uint8_t flat[3] = {next(), next(), next()};
    // The modulus 7 below has to match the number of entries here.
    static const std::uint8_t kAlphas[] = {0, 1, 2, 127, 128, 254, 255};
    for (std::int64_t i = 0; i < count; ++i) {
        std::uint8_t* p = &out[static_cast<std::size_t>(4 * i)];
        for (int c = 0; c < 3; ++c) p[c] = fill == Fill::Flat ? flat[c] : next();
        switch (fill) {
            case Fill::Noisy: p[3] = next(); break;
            case Fill::Alpha: p[3] = kAlphas[next() % 7]; break;
            default: p[3] = 255; break;
        }
    }
    return out;
}

// Takes a copy, so the caller's buffer stays in the BGRA order the writer needs. Testing i + 3
// against the size also copes with an empty buffer, where size() - 3 would wrap around.
Bytes ToRgba(Bytes bgra)
{
    for (std::size_t i = 0; i + 3 < bgra.size(); i += 4) std::swap(bgra[i], bgra[i + 2]);
    return bgra;
}

// Goes by length and not by a terminator, and reads the bytes as unsigned so that the shifted
// value is a valid index.
std::string Hex(const std::string& bytes)
{
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned char b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

// Binary mode keeps bytes equal to a newline from being translated on some platforms. An empty
// buffer still creates a file, so an empty layer has its expected pixel file too.
void WriteFile(const std::filesystem::path& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

// Number of pixels in a rectangle, 0 when it is empty or inverted: {3, 5, 9, 5} is 6 wide but 0
// high and gives 0. Testing both sides keeps two negative ones from multiplying to a positive
// count.
std::int64_t Count(const RECT& r)
{
    const std::int64_t w = std::int64_t{r.right} - r.left;
    const std::int64_t h = std::int64_t{r.bottom} - r.top;
    return w > 0 && h > 0 ? w * h : 0;
}

// The loop builds eleven scenes for each alpha setting and one more follows, 23 in all. The suffix
// keeps the names apart, which matters because each name is also the scene's output directory.
std::vector<Scene> Scenes()
{
    std::vector<Scene> scenes;
    for (bool alpha : {true, false}) {
        const std::string mode = alpha ? "-transparency" : "-mask";
        scenes.push_back(
            {"one-pixel" + mode, 1, 1, alpha, false, {{"p", {0, 0, 1, 1}, Fill::Noisy}}});
        // No layers at all, and a composite with varying alpha; WriteScene then expects the
        // composite back as a single layer.
        scenes.push_back({"composite-only" + mode, 5, 3, alpha, false, {}, true});
        scenes.push_back({"composite-alpha" + mode,
                          9,
                          4,
                          alpha,
                          false,
                          {{"Under", {0, 0, 9, 4}, Fill::Alpha}},
                          true});
        scenes.push_back({"flat-and-noisy" + mode,
                          40,
                          30,
                          alpha,
                          false,
                          {{"Flat", {0, 0, 40, 30}, Fill::Flat},
                           {"Noisy", {5, 4, 35, 26}, Fill::Noisy},
                           {"Opaque noise", {1, 2, 9, 7}, Fill::Opaque},
                           {"Alpha steps", {10, 10, 30, 20}, Fill::Alpha}}});
        // Visibility and opacity are stored beside the pixels and do not change them: the hidden
        // layer and the one of opacity 0 are still expected with their full source pixels.
        scenes.push_back({"hidden-and-opacity" + mode,
                          12,
                          9,
                          alpha,
                          false,
                          {{"Shown", {0, 0, 12, 9}, Fill::Opaque},
                           {"Hidden", {2, 2, 8, 6}, Fill::Alpha, false, 255},
                           {"Half", {3, 1, 10, 8}, Fill::Noisy, true, 128, "mul "},
                           {"Clear", {0, 0, 4, 4}, Fill::Noisy, true, 0, "scrn"}}});
        // PSD pads a layer name with its length byte to a multiple of four. "abc" fills four bytes
        // exactly, "abcd" needs five and is padded to eight, and the 67-byte name fills 68. The
        // empty name and the bytes above 0x7F are the other special cases.
        scenes.push_back({"names" + mode,
                          8,
                          8,
                          alpha,
                          false,
                          {{"Caf\xe9 \xfc\xe4\xf6", {0, 0, 8, 8}, Fill::Alpha},
                           {std::string(67, 'N'), {1, 1, 4, 4}, Fill::Opaque},
                           {"", {2, 2, 6, 6}, Fill::Noisy},
                           {"abc", {0, 0, 3, 3}, Fill::Alpha},
                           {"abcd", {0, 0, 3, 3}, Fill::Alpha}}});
        // Ids need not be consecutive, and two layers share id 1. The negative id is expected back
        // as 0, the same as the layer in group 0.
        scenes.push_back({"groups" + mode,
                          10,
                          10,
                          alpha,
                          false,
                          {{"g0", {0, 0, 10, 10}, Fill::Opaque, true, 255, "norm", 0},
                           {"g1", {0, 0, 5, 5}, Fill::Alpha, true, 255, "norm", 1},
                           {"g1b", {5, 5, 10, 10}, Fill::Alpha, true, 255, "norm", 1},
                           {"g7", {2, 3, 7, 8}, Fill::Noisy, true, 255, "norm", 7},
                           {"gneg", {1, 1, 3, 3}, Fill::Noisy, true, 255, "norm", -1}}});
        // Bounds are kept as given and not cut to the canvas: "Left top" runs from (-6, -5) to (7,
        // 6), so 13 x 11 = 143 pixels are written and expected, although only 7 x 6 lie on the
        // canvas.
        scenes.push_back({"empty-and-past" + mode,
                          16,
                          12,
                          alpha,
                          false,
                          {{"Base", {0, 0, 16, 12}, Fill::Opaque},
                           {"Empty", {4, 4, 4, 4}, Fill::Noisy},
                           {"Zero high", {3, 5, 9, 5}, Fill::Noisy},
                           {"Left top", {-6, -5, 7, 6}, Fill::Alpha},
                           {"Right bottom", {12, 9, 25, 17}, Fill::Noisy},
                           {"Outside", {20, 20, 24, 23}, Fill::Alpha}}});
        scenes.push_back(
            {"null-composite" + mode, 7, 5, alpha, true, {{"Only", {1, 1, 6, 4}, Fill::Alpha}}});
        scenes.push_back({"wide" + mode,
                          300,
                          2,
                          alpha,
                          false,
                          {{"Wide flat", {0, 0, 300, 2}, Fill::Flat},
                           {"Wide noisy", {-10, 0, 290, 2}, Fill::Noisy}}});
        scenes.push_back(
            {"tall" + mode, 2, 260, alpha, false, {{"Tall", {0, 0, 2, 260}, Fill::Alpha}}});
    }
    // A disabled mask keeps the alpha as a user mask that is switched off.
    scenes.push_back({"mask-disabled-mask",
                      6,
                      6,
                      false,
                      false,
                      {{"Off", {0, 0, 6, 6}, Fill::Alpha, true, 255, "norm", 0, 0},
                       {"On", {1, 1, 5, 5}, Fill::Alpha, true, 255, "norm", 0, 1}}});
    return scenes;
}

int WriteScene(const std::filesystem::path& root, const Scene& scene)
{
    const std::filesystem::path dir = root / scene.name;
    std::filesystem::create_directories(dir);
    std::vector<Bytes> pixels;
    for (std::size_t i = 0; i < scene.layers.size(); ++i) {
        // pixels[i] belongs to layers[i] and is used twice, for the writer and for the expected
        // file. Seeds start at 1 and differ by layer, so two layers with the same fill still
        // differ; the composite has its own seed, 99.
        pixels.push_back(MakePixels(Count(scene.layers[i].bounds), scene.layers[i].fill,
                                    static_cast<std::uint32_t>(i + 1)));
    }
    Bytes composite = MakePixels(std::int64_t{scene.width} * scene.height,
                                 scene.compositeAlpha ? Fill::Noisy : Fill::Opaque, 99);

    PsdSaveOptions options{};
    options.flags = scene.transparencyFromAlpha ? ZQPSD_SAVE_ALPHA_AS_TRANSPARENCY : 0;
    const std::string file = (dir / "file.psd").string();
    int status = ZqPsdSave_Open(file.c_str(), 0, &options);
    if (status == 0) {
        status = ZqPsdSave_SetImage(scene.nullComposite ? nullptr : composite.data(), scene.width,
                                    scene.height);
    }
    // Stops at the first failing layer and keeps its status for the message below.
    for (std::size_t i = 0; status == 0 && i < scene.layers.size(); ++i) {
        const LayerPlan& layerWanted = scene.layers[i];
        // Zeroed first because the name is copied without a terminator: the zeros behind it end
        // the string. This needs a name shorter than the field.
        PsdLayerInfo info{};
        info.index = static_cast<std::int32_t>(i);
        info.groupId = layerWanted.groupId;
        info.bounds = layerWanted.bounds;
        std::memcpy(info.name, layerWanted.name.data(), layerWanted.name.size());
        info.visible = layerWanted.visible ? 1 : 0;
        std::memcpy(info.blendMode, layerWanted.blend, 4);
        info.opacity = layerWanted.opacity;
        info.maskEnabled = layerWanted.maskEnabled;
        status = ZqPsdSave_SetLayer(pixels[i].data(), &info);
    }
    // Called whatever the steps before returned. If both failed, the earlier status is the one
    // reported, as it lies nearer the cause.
    const int closed = ZqPsdSave_Close();
    if (status != 0 || closed != 0) {
        std::fprintf(stderr, "%s: writing failed with %d\n", scene.name.c_str(),
                     status != 0 ? status : closed);
        // Leaves before any expected file or scene.json is written for this scene.
        return 1;
    }

    // What the file must hold. Without layers the writer stores the
    // composite as the one layer, unnamed, with its mask switched off.
    std::vector<LayerPlan> layers = scene.layers;
    if (layers.empty()) {
        layers.push_back(
            {"", {0, 0, scene.width, scene.height}, Fill::Noisy, true, 255, "norm", -1, 0});
        // Keeps the two lists in step: without layers the pixel list is empty too, and the loop
        // below reads pixels[0].
        pixels.push_back(composite);
    }
    std::string json =
        "{\"scene\": \"" + scene.name + "\", \"width\": " + std::to_string(scene.width) +
        ", \"height\": " + std::to_string(scene.height) + ", \"alpha\": \"" +
        (scene.transparencyFromAlpha ? "transparency" : "mask") + "\", \"layers\": [";
    for (std::size_t i = 0; i < layers.size(); ++i) {
        const LayerPlan& l = layers[i];
        const std::string pixelFile = "expected-layer-" + std::to_string(i) + ".rgba";
        WriteFile(dir / pixelFile, ToRgba(pixels[i]));
        // The group resource holds the low 16 bits, 0 for negative ids.
        const int storedGroup = l.groupId < 0 ? 0 : (l.groupId & 0xFFFF);
        if (i > 0) json += ", ";
        json += "{\"name\": \"" + Hex(l.name) + "\", \"bounds\": [" +
                std::to_string(l.bounds.left) + ", " + std::to_string(l.bounds.top) + ", " +
                std::to_string(l.bounds.right) + ", " + std::to_string(l.bounds.bottom) +
                "], \"visible\": " + std::to_string(l.visible ? 1 : 0) +
                ", \"opacity\": " + std::to_string(l.opacity) + ", \"blend\": \"" +
                Hex(std::string(l.blend, 4)) +
                "\", \"storedGroup\": " + std::to_string(storedGroup) +
                ", \"maskEnabled\": " + std::to_string(l.maskEnabled) + ", \"pixels\": \"" +
                pixelFile + "\"}";
    }
    json += "], \"composite\": \"expected-composite.rgba\"}\n";
    // A null composite is stored as opaque white.
    if (scene.nullComposite) std::fill(composite.begin(), composite.end(), 0xFF);
    WriteFile(dir / "expected-composite.rgba", ToRgba(composite));
    // Written after the pixel files that it names.
    std::ofstream(dir / "scene.json") << json;
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUT_DIR\n", argv[0]);
        return 2;
    }
    int failures = 0;
    const std::vector<Scene> scenes = Scenes();
    // A failing scene adds 1 and the remaining scenes are still written; any failure makes the
    // exit code 1.
    for (const Scene& scene : scenes) failures += WriteScene(argv[1], scene);
    std::printf("%zu scenes written to %s\n", scenes.size(), argv[1]);
    return failures == 0 ? 0 : 1;
}
