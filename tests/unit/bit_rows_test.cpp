// Bitmap rows to one sample a pixel: most significant bit first, and the
// last byte's unused bits never written.
#include "codec/bit_rows.h"

#include "support/bytes.h"

#include <gtest/gtest.h>

namespace zq {
namespace {

using zqtest::Bytes;

TEST(BitRows, EachPixelIsItsBitMostSignificantFirst)
{
    const Bytes bits = {0b10110000, 0b01111111, 0b11000000};
    for (std::int64_t width = 1; width <= 18; ++width) {
        SCOPED_TRACE(width);
        ASSERT_EQ(BitRowBytes(width), (width + 7) / 8);
        Bytes samples(20, 0xEE);
        UnpackBitRow(bits.data(), width, samples.data());
        for (std::int64_t x = 0; x < 20; ++x) {
            const int want = x < width ? bits[x / 8] >> (7 - x % 8) & 1 : 0xEE;
            ASSERT_EQ(samples[x], want) << "pixel " << x;
        }
    }
}

}  // namespace
}  // namespace zq
