// Writes three small PNG images to build a layered document from: an opaque
// background, a disc with a soft edge, and a half-transparent bar with a
// fully transparent border.
//
// usage: zqpsd_sample_pngs OUTDIR
#include "failure.h"
#include "png_io.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

namespace {

struct Pixel {
    std::uint8_t r, g, b, a;
};

// Calls paint once per pixel, row by row, and stores the results without row padding.
void Write(const std::filesystem::path& dir, const char* name, int width, int height,
           const std::function<Pixel(int, int)>& paint)
{
    zqtool::Bitmap image;
    image.bgra.resize(static_cast<std::size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const Pixel p = paint(x, y);
            // The index is computed in size_t; in a 64-pixel-wide image, x = 1 and y = 1 give (64
            // + 1) * 4 = 260.
            std::uint8_t* out = &image.bgra[(static_cast<std::size_t>(y) * width + x) * 4];
            out[0] = p.b, out[1] = p.g, out[2] = p.r, out[3] = p.a;
        }
    }
    zqtool::WritePngInPlace((dir / name).string(), {image.bgra.data(), width, height});
}

// Clamps before narrowing, because 300 would otherwise wrap to 44.
std::uint8_t Byte(double value)
{
    return static_cast<std::uint8_t>(std::lround(std::fmin(255, std::fmax(0, value))));
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTDIR\n", argv[0]);
        return 2;
    }
    const std::filesystem::path dir(argv[1]);
    try {
        std::filesystem::create_directories(dir);
        // Over 64 x 48 pixels red runs from 40 to 134, green from 90 to 231 and blue from 200 to
        // 231, so nothing is clamped.
        Write(dir, "sky.png", 64, 48, [](int x, int y) {
            return Pixel{Byte(40 + y * 2), Byte(90 + y * 3), Byte(200 + x / 2), 255};
        });
        Write(dir, "sun.png", 24, 24, [](int x, int y) {
            // 11.5 is the middle of pixels 0 to 23. Alpha is full up to a distance of about 8.3,
            // 96 at 10 and 0 from 11 outwards.
            const double d = std::hypot(x - 11.5, y - 11.5);
            return Pixel{255, Byte(200 + d * 3), 40, Byte((11 - d) * 96)};
        });
        Write(dir, "label.png", 40, 12, [](int x, int y) {
            // Leaves a visible bar of 34 x 8 pixels, x from 3 to 36 and y from 2 to 9.
            const bool border = x < 3 || x >= 37 || y < 2 || y >= 10;
            return Pixel{220, Byte(30 + x * 4), 50, border ? std::uint8_t{0} : std::uint8_t{160}};
        });
    } catch (const zqtool::Failure& e) {
        std::fprintf(stderr, "%s\n", e.message.c_str());
        return 1;
    } catch (const std::exception& e) {
        // Errors from create_directories arrive here as filesystem_error.
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
