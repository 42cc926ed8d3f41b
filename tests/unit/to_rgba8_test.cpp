// Native samples to RGBA 8-bit: a table of pixels per mode and depth with
// the values worked out by hand (or, for Lab, what Little CMS gives), the
// sRGB encoding of linear light checked at every code boundary, and the
// descriptions the conversion refuses.
#include "convert/to_rgba8.h"

#include "common/error.h"
#include "convert/srgb.h"
#include "format/psd_format.h"
#include "zqpsd.h"

#include <array>
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <limits>
#include <vector>

namespace zq {
namespace {

using Rgba = std::array<std::uint8_t, 4>;

template <typename Sample>
std::vector<Rgba> Convert(const ColorInfo& info, const std::vector<Sample>& native)
{
    const int stride = info.colorChannels + (info.hasAlpha ? 1 : 0);
    const std::size_t count = native.size() / static_cast<std::size_t>(stride);
    std::vector<Rgba> out(count, Rgba{1, 2, 3, 4});
    ToRgba8(info, native.data(), static_cast<std::int64_t>(count), out[0].data());
    return out;
}

ColorInfo Info(std::uint16_t mode, std::uint16_t depth, int colorChannels, bool hasAlpha)
{
    return ColorInfo{mode, depth, colorChannels, hasAlpha, nullptr, -1};
}

void ExpectNear(const std::vector<Rgba>& got, const std::vector<Rgba>& want, int tolerance)
{
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t k = 0; k < got.size(); ++k) {
        for (int c = 0; c < 4; ++c) {
            EXPECT_NEAR(got[k][c], want[k][c], tolerance) << "pixel " << k << ", byte " << c;
        }
    }
}

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInfinity = std::numeric_limits<float>::infinity();

TEST(ToRgba8, EightBitModes)
{
    const ColorInfo grey = Info(psd::kModeGrayscale, 8, 1, true);
    EXPECT_EQ(Convert<std::uint8_t>(grey, {0, 255, 128, 7}),
              (std::vector<Rgba>{{0, 0, 0, 255}, {128, 128, 128, 7}}));
    // Duotone documents show their grey image; multichannel ones their first
    // channel (the rest are further inks).
    EXPECT_EQ(Convert<std::uint8_t>(Info(psd::kModeDuotone, 8, 1, false), {99}),
              (std::vector<Rgba>{{99, 99, 99, 255}}));
    EXPECT_EQ(Convert<std::uint8_t>(Info(psd::kModeMultichannel, 8, 3, false), {40, 1, 2}),
              (std::vector<Rgba>{{40, 40, 40, 255}}));
    // An RGB layer with a spot channel before its transparency.
    EXPECT_EQ(Convert<std::uint8_t>(Info(psd::kModeRgb, 8, 4, true), {1, 2, 3, 99, 200}),
              (std::vector<Rgba>{{1, 2, 3, 200}}));
    // CMYK stores 255 - ink: red = stored cyan x stored black / 255, rounded.
    EXPECT_EQ(Convert<std::uint8_t>(Info(psd::kModeCmyk, 8, 4, true),
                                    {255, 255, 255, 255, 255,    // no ink: white
                                     0,   255, 255, 255, 9,      // full cyan
                                     128, 255, 64,  128, 255,    // 128 x 128 / 255 = 64.25
                                     255, 255, 255, 0,   255}),  // full black
              (std::vector<Rgba>{
                  {255, 255, 255, 255}, {0, 255, 255, 9}, {64, 128, 32, 255}, {0, 0, 0, 255}}));
    // A bitmap's samples are its bits: 1 black, 0 white.
    EXPECT_EQ(Convert<std::uint8_t>(Info(psd::kModeBitmap, 1, 1, false), {1, 0}),
              (std::vector<Rgba>{{0, 0, 0, 255}, {255, 255, 255, 255}}));
}

TEST(ToRgba8, IndexedColoursComeFromThePalette)
{
    std::array<std::uint8_t, psd::kPaletteSize> palette{};
    for (int k = 0; k < 256; ++k) {
        palette[k] = static_cast<std::uint8_t>(k);
        palette[256 + k] = static_cast<std::uint8_t>(255 - k);
        palette[512 + k] = static_cast<std::uint8_t>(k / 2);
    }
    ColorInfo info{psd::kModeIndexed, 8, 1, false, palette.data(), -1};
    EXPECT_EQ(Convert<std::uint8_t>(info, {0, 200, 255}),
              (std::vector<Rgba>{{0, 255, 0, 255}, {200, 55, 100, 255}, {255, 0, 127, 255}}));
    info.transparentIndex = 200;
    EXPECT_EQ(Convert<std::uint8_t>(info, {0, 200}),
              (std::vector<Rgba>{{0, 255, 0, 255}, {200, 55, 100, 0}}));
    info.hasAlpha = true;  // a layer's own transparency, and the palette's
    EXPECT_EQ(Convert<std::uint8_t>(info, {0, 77, 200, 255}),
              (std::vector<Rgba>{{0, 255, 0, 77}, {200, 55, 100, 0}}));
}

TEST(ToRgba8, SixteenBitsRoundToTheNearestLevel)
{
    // round(v x 255 / 65535): 128 x 257 is level 128; 32767 and 32768 lie
    // either side of 127.5.
    EXPECT_EQ(Convert<std::uint16_t>(Info(psd::kModeRgb, 16, 3, true),
                                     {0, 128, 129, 65535, 32896, 32767, 32768, 1000}),
              (std::vector<Rgba>{{0, 0, 1, 255}, {128, 127, 128, 4}}));
    EXPECT_EQ(Convert<std::uint16_t>(Info(psd::kModeGrayscale, 16, 1, false), {257 * 200}),
              (std::vector<Rgba>{{200, 200, 200, 255}}));
    // round(c x k x 255 / 65535^2): half cyan ink under half black.
    EXPECT_EQ(Convert<std::uint16_t>(Info(psd::kModeCmyk, 16, 4, false), {32768, 65535, 0, 32768}),
              (std::vector<Rgba>{{64, 128, 0, 255}}));
}

TEST(ToRgba8, ThirtyTwoBitsAreLinearLightEncodedToSrgb)
{
    // Linear 0.5 is sRGB 0.7354 (code 188), 0.18 is 0.4614 (118), and
    // 0.0031308 ends the linear segment at 0.04045 (10). Transparency is not
    // gamma-encoded: 0.5 is 128.
    EXPECT_EQ(Convert<float>(Info(psd::kModeRgb, 32, 3, true), {0.5f, 0.18f, 0.0031308f, 0.5f,  //
                                                                -1.0f, 7.0f, kNaN, 2.0f,        //
                                                                1.0f, 0.0f, kInfinity, -kInfinity}),
              (std::vector<Rgba>{{188, 118, 10, 128}, {0, 255, 0, 255}, {255, 0, 255, 0}}));
    EXPECT_EQ(Convert<float>(Info(psd::kModeGrayscale, 32, 1, false), {0.21586f}),
              (std::vector<Rgba>{{128, 128, 128, 255}}));
}

TEST(ToRgba8, LabAgreesWithLittleCms)
{
    // Little CMS's Lab (D50) to sRGB, perceptual, for the same 8-bit Lab
    // samples: white, black, mid grey, a pink and a violet inside sRGB.
    const std::vector<std::uint8_t> lab8 = {255, 128, 128, 0,   128, 128, 128, 128,
                                            128, 200, 100, 160, 64,  180, 60};
    const std::vector<Rgba> lcms = {{254, 255, 254, 255},
                                    {1, 0, 1, 255},
                                    {119, 119, 119, 255},
                                    {155, 208, 132, 255},
                                    {80, 11, 167, 255}};
    ExpectNear(Convert(Info(psd::kModeLab, 8, 3, false), lab8), lcms, 2);
    // The same colours at 16 bits: L x 257, a and b x 256.
    std::vector<std::uint16_t> lab16;
    for (std::size_t k = 0; k < lab8.size(); ++k) {
        lab16.push_back(static_cast<std::uint16_t>(k % 3 == 0 ? lab8[k] * 257 : lab8[k] * 256));
    }
    ExpectNear(Convert(Info(psd::kModeLab, 16, 3, false), lab16), lcms, 2);
}

TEST(ToRgba8, DescriptionsThatCannotBeConvertedAreRefused)
{
    const std::uint8_t palette[psd::kPaletteSize] = {};
    const ColorInfo refused[] = {
        Info(psd::kModeIndexed, 8, 1, false),                     // no palette
        ColorInfo{psd::kModeIndexed, 16, 1, false, palette, -1},  // indexed is 8-bit
        Info(psd::kModeBitmap, 8, 1, false),                      // bitmaps are 1-bit
        Info(psd::kModeRgb, 1, 3, false),                         // ...and only they
        Info(psd::kModeCmyk, 8, 3, false),                        // too few channels
        Info(psd::kModeRgb, 8, 0, true),                          //
        Info(5, 8, 3, false),                                     // no such mode
        Info(psd::kModeRgb, 24, 3, false),                        // no such depth
    };
    for (const ColorInfo& info : refused) {
        EXPECT_FALSE(CanConvertToRgba8(info)) << info.mode << "/" << info.depth;
        std::uint8_t in[16] = {};
        std::uint8_t out[4];
        try {
            ToRgba8(info, in, 1, out);
            ADD_FAILURE() << "converted " << info.mode << "/" << info.depth;
        } catch (const CZqError& e) {
            EXPECT_EQ(e.Code(), ZQPSD_ERR_INVALID);
        }
    }
}

TEST(SrgbEncoder, GivesTheRoundedCodeOnBothSidesOfEveryBoundary)
{
    const CZqSrgbEncoder& srgb = CZqSrgbEncoder::Get();
    for (int k = 1; k <= 255; ++k) {
        const double boundary = DecodeSrgb((k - 0.5) / 255.0);
        float below = static_cast<float>(boundary);
        while (below >= boundary) below = std::nextafter(below, 0.0f);
        const float above = std::nextafter(below, 1.0f);
        ASSERT_EQ(srgb(below), k - 1) << "below code " << k;
        ASSERT_EQ(srgb(above), k) << "above code " << k;
    }
    for (int step = 0; step <= 100000; ++step) {
        const float v = static_cast<float>(step) / 100000.0f;
        ASSERT_EQ(srgb(v), static_cast<int>(std::lround(255.0 * EncodeSrgb(v)))) << v;
    }
}

}  // namespace
}  // namespace zq
