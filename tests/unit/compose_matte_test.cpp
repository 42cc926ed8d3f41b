// The white matte of merged images and its inverse: exact round trips for
// every 8-bit colour and alpha, and the float form.
#include "compose/matte.h"

#include <cmath>
#include <gtest/gtest.h>

namespace {

using namespace zq::compose;

TEST(ComposeMatte, UnmattingGivesAColourThatMattesBackForEveryStoredValue)
{
    for (std::uint32_t a = 1; a < 256; ++a) {
        // The nearest colour to the exact inverse among those that matte
        // back; every colour's matte is reached.
        for (std::uint32_t c = 0; c < 256; ++c) {
            const std::uint8_t stored = MatteSample(c, a);
            const std::uint8_t back = UnmatteSample(stored, a);
            ASSERT_EQ(MatteSample(back, a), stored) << "colour " << c << " alpha " << a;
            ASSERT_LE(std::abs(static_cast<int>(back) - static_cast<int>(c)),
                      static_cast<int>(255 / a) + 1)
                << "colour " << c << " alpha " << a;
        }
        // Values below what any colour mattes to (writers that did not matte)
        // become black, not a wrapped value.
        if (a < 255) {
            ASSERT_EQ(UnmatteSample(0, a), 0) << a;
        }
    }
    for (std::uint32_t c = 0; c < 256; ++c) ASSERT_EQ(UnmatteSample(MatteSample(c, 255), 255), c);
    EXPECT_EQ(MatteSample(0, 0), 255);
    EXPECT_EQ(UnmatteSample(255, 0), 0);
}

TEST(ComposeMatte, WholeImagesInEveryFormat)
{
    std::uint8_t bytes[8] = {255, 0, 0, 128, 10, 20, 30, 0};
    MatteWithWhite(bytes, 8, 2, 1, PixelFormat::kRgba8);
    EXPECT_EQ(bytes[0], 255);
    EXPECT_EQ(bytes[1], 127);  // 255 x 127 / 255, the alpha kept
    EXPECT_EQ(bytes[3], 128);
    EXPECT_EQ(bytes[4], 255);
    UnmatteFromWhite(bytes, 8, 2, 1, PixelFormat::kRgba8);
    EXPECT_EQ(bytes[0], 255);
    EXPECT_EQ(bytes[1], 0);
    EXPECT_EQ(bytes[4], 0);  // transparent: no colour left to recover

    float floats[4] = {0.2f, 0.6f, 1.0f, 0.25f};
    MatteWithWhite(floats, 16, 1, 1, PixelFormat::kRgbaFloat);
    EXPECT_NEAR(floats[0], 0.8f, 1e-6);
    UnmatteFromWhite(floats, 16, 1, 1, PixelFormat::kRgbaFloat);
    EXPECT_NEAR(floats[0], 0.2f, 1e-6);
    EXPECT_NEAR(floats[1], 0.6f, 1e-6);

    std::uint16_t wide[4] = {0, 65535, 1000, 32768};
    MatteWithWhite(wide, 8, 1, 1, PixelFormat::kRgba16);
    EXPECT_EQ(wide[0], 32767);
    UnmatteFromWhite(wide, 8, 1, 1, PixelFormat::kRgba16);
    EXPECT_EQ(wide[0], 0);
    EXPECT_EQ(wide[1], 65535);
    EXPECT_NEAR(wide[2], 1000, 2);
}

}  // namespace
