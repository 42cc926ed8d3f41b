// Writes a small layered document made with the test builder: a background,
// a soft-edged disc with transparency, a hidden layer and a masked layer that
// reaches past the canvas. Usage: make_sample_psd OUT.psd
#include "support/psd_builder.h"

#include <cmath>
#include <cstdio>

using namespace zqtest;

// Fills a Document with four layers and flat composite planes, has Build turn it into bytes and
// stores them at the path in the single argument. Any other argument count prints the usage line
// and returns 2. Each channel's sample count has to match the rectangle it covers: the layer's
// bounds for ids from -1 up, the mask's own rectangle for -2.
int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUT.psd\n", argv[0]);
        return 2;
    }
    const int w = 64, h = 48;
    Document doc;
    doc.width = w;
    doc.height = h;
    doc.channels = 3;
    doc.compositeCompression = 1;
    doc.compositePlanes = {Bytes(w * h, 200), Bytes(w * h, 220), Bytes(w * h, 255)};

    Layer background;
    background.bounds = {0, 0, w, h};
    background.name = "Background";
    for (std::int16_t id : {0, 1, 2}) {
        background.channels.push_back(
            {id, 1, Bytes(w * h, static_cast<std::uint8_t>(200 + 20 * id))});
    }

    Layer disc;
    disc.bounds = {8, 4, 40, 36};
    disc.name = "Disc";
    Bytes alpha(32 * 32);
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 32; ++x) {
            // The centre 15.5 falls between pixels 15 and 16, which keeps the disc symmetric in
            // its 32 x 32 box. The edge fades over two pixels: a distance of 15 gives (16 - 15) *
            // 127 = 127.
            const double d = std::hypot(x - 15.5, y - 15.5);
            alpha[y * 32 + x] = static_cast<std::uint8_t>(d < 14   ? 255
                                                          : d < 16 ? (16 - d) * 127
                                                                   : 0);
        }
    }
    disc.channels = {
        {-1, 1, alpha}, {0, 1, Bytes(1024, 230)}, {1, 1, Bytes(1024, 60)}, {2, 0, Bytes(1024, 40)}};

    Layer hidden;
    hidden.bounds = {0, 40, 64, 48};
    hidden.name = "Hidden note";
    hidden.flags = 2;
    hidden.blendKey = "mul ";
    hidden.opacity = 128;
    hidden.channels = {{0, 1, Bytes(512, 10)}, {1, 1, Bytes(512, 10)}, {2, 1, Bytes(512, 10)}};

    Layer masked;
    masked.bounds = {40, 20, 80, 60};  // past the canvas
    masked.name = "Masked";
    // The mask is 32 x 32 and the layer 40 x 40, hence 1024 samples for channel -2 and 1600 for
    // the others.
    masked.maskData = MaskData({44, 24, 76, 56}, 0, 0);
    Bytes mask(32 * 32);
    for (int i = 0; i < 32 * 32; ++i) mask[i] = static_cast<std::uint8_t>((i % 32) * 8);
    masked.channels = {
        {0, 1, Bytes(1600, 30)}, {1, 1, Bytes(1600, 120)}, {2, 1, Bytes(1600, 200)}, {-2, 1, mask}};

    doc.layers = {background, disc, hidden, masked};
    // One number per layer in the order of doc.layers, so disc and hidden share group 1.
    doc.resources = LayerGroupsResource({0, 1, 1, 2});
    WriteFile(argv[1], Build(doc));
    return 0;
}
