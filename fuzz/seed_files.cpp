// Writes small, valid PSD files that reach every part of the reader, as
// seeds for the fuzz targets: raw and RLE layers, user masks of both record
// sizes, Unicode names, layer groups, empty and off-canvas layers, and
// composites of three to five planes. Usage: fuzz_seed_files DIR
#include "support/psd_builder.h"

#include <cstdio>
#include <string>

using namespace zqtest;

namespace {

// A linear congruential generator modulo 2^32, so the same seed gives the same file on every run.
// The top byte is used because the low bits of such a generator repeat after short periods.
Bytes Noise(std::size_t count, std::uint32_t seed)
{
    Bytes out(count);
    for (auto& b : out) {
        seed = seed * 1664525u + 1013904223u;
        b = static_cast<std::uint8_t>(seed >> 24);
    }
    return out;
}

Bytes Flat(std::size_t count, std::uint8_t value)
{
    return Bytes(count, value);
}

Layer MakeLayer(Rect bounds, std::uint16_t compression, bool noisy, std::uint32_t seed)
{
    Layer layer;
    layer.bounds = bounds;
    const auto samples =
        static_cast<std::size_t>(ZqPsd_RectWidth(&bounds) * ZqPsd_RectHeight(&bounds));
    // Channel -1 is transparency and 0 to 2 are the colours. Flat planes get 40, 80, 120 and 160,
    // so swapped channels are noticeable; noisy ones use four successive seeds. Empty bounds give
    // four planes without samples.
    for (std::int16_t id : {-1, 0, 1, 2}) {
        Bytes plane = noisy ? Noise(samples, seed + static_cast<std::uint32_t>(id + 1))
                            : Flat(samples, static_cast<std::uint8_t>(40 * (id + 2)));
        layer.channels.push_back(Channel{id, compression, std::move(plane), {}, {}});
    }
    layer.name = "Layer " + std::to_string(seed);
    return layer;
}

void Save(const std::string& dir, const std::string& name, const Document& doc)
{
    WriteFile(dir + "/" + name + ".psd", Build(doc));
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
        return 2;
    }
    const std::string dir = argv[1];

    Document flat;
    flat.width = 3;
    flat.height = 2;
    Save(dir, "composite-only", flat);
    // The same document is changed from save to save, so settings carry over; that is why the
    // compression is set back to 0 for the five-plane file.
    flat.compositeCompression = 1;
    flat.channels = 4;
    Save(dir, "composite-rle-4", flat);
    flat.channels = 5;
    flat.compositeCompression = 0;
    Save(dir, "composite-raw-5", flat);

    for (std::uint16_t compression : {0, 1}) {
        const std::string kind = compression == 0 ? "raw" : "rle";
        Document doc;
        doc.width = 16;
        doc.height = 12;
        // In the PSD format a negative layer count marks the first extra composite plane as the
        // merged transparency, which the fourth channel supplies.
        doc.negativeLayerCount = true;
        doc.channels = 4;
        doc.compositeCompression = compression;
        doc.layers.push_back(MakeLayer({0, 0, 16, 12}, compression, false, 1));
        doc.layers.push_back(MakeLayer({-3, -2, 5, 4}, compression, true, 2));
        // Rows of 140 samples exceed the 128 bytes one PackBits packet can cover, so the RLE
        // version needs several packets per row. The layer also runs far past the canvas edge at
        // 16.
        doc.layers.push_back(MakeLayer({10, 8, 150, 11}, compression, true, 3));
        doc.layers.push_back(MakeLayer({4, 4, 4, 4}, compression, false, 4));
        Layer hidden = MakeLayer({2, 2, 6, 5}, compression, true, 5);
        hidden.flags = 2;
        hidden.opacity = 128;
        hidden.blendKey = "mul ";
        doc.layers.push_back(hidden);
        Save(dir, "layers-" + kind, doc);

        // One id for each of the five layers; the reader refuses the resource if it holds fewer
        // entries than there are layers.
        doc.resources = LayerGroupsResource({0, 1, 1, 2, 0});
        Save(dir, "groups-" + kind, doc);

        Document masked = doc;
        masked.resources.clear();
        Layer withMask = MakeLayer({1, 1, 9, 7}, compression, true, 6);
        // The rectangle measures 6 by 7, so each mask plane must hold 42 samples. It reaches
        // beyond the layer's own bounds.
        withMask.maskData = MaskData({0, 2, 6, 9}, 128, 0);
        withMask.channels.push_back(Channel{-2, compression, Noise(6 * 7, 7), {}, {}});
        masked.layers = {withMask};
        Save(dir, "mask20-" + kind, masked);
        withMask.maskData = MaskData({0, 2, 6, 9}, 0, 2);
        // masked holds a copy of the layer, so it must be assigned again after every change to
        // withMask.
        masked.layers = {withMask};
        Save(dir, "mask-disabled-" + kind, masked);
        withMask.maskData = MaskData({0, 2, 6, 9}, 255, 0, 36);
        // The longer record comes with a second mask plane, channel -3, next to the -2 plane added
        // earlier.
        withMask.channels.push_back(Channel{-3, compression, Noise(6 * 7, 8), {}, {}});
        masked.layers = {withMask};
        Save(dir, "mask36-" + kind, masked);

        Document named = doc;
        named.layers.resize(1);
        // The byte name and the Unicode name differ in their letters, so a test can tell which one
        // was used. The last Unicode character has no single-byte form in Latin-1.
        named.layers[0].name = "caf\xe9";
        named.layers[0].extra = UnicodeNameBlock(u"Ca\u00e9f\u4e2d") +
                                InfoBlock("lyid", {0, 0, 0, 9}) + InfoBlock("lsct", {0, 0, 0, 1});
        Save(dir, "unicode-name-" + kind, named);
    }
    std::printf("seed files written to %s\n", dir.c_str());
    return 0;
}
