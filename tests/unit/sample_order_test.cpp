// Big-endian plane samples to host order and back, for every count up to a
// few vectors (the loops are vectorised; their tails must agree).
#include "codec/sample_order.h"

#include "support/bytes.h"

#include <cstring>
#include <gtest/gtest.h>
#include <vector>

namespace zq {
namespace {

using zqtest::Bytes;

TEST(SampleOrder, SixteenBitSamples)
{
    // Counts run from 0 to 40, so the empty input and each leftover length after whole vectors get
    // a turn.
    for (std::int64_t count = 0; count <= 40; ++count) {
        Bytes in(2 * static_cast<std::size_t>(count));
        // 37 is odd, so the at most 80 bytes all differ and a swapped or misplaced one shows.
        for (std::size_t k = 0; k < in.size(); ++k) in[k] = static_cast<std::uint8_t>(k * 37 + 1);
        // One element past the count holds a marker that the conversion must leave alone.
        std::vector<std::uint16_t> samples(static_cast<std::size_t>(count) + 1, 0xEEEE);
        BigEndianToHost16(in.data(), count, samples.data());
        for (std::int64_t k = 0; k < count; ++k) {
            // Shifts give the expected value whatever the host's byte order: bytes 0x01, 0x26 make
            // 0x0126.
            ASSERT_EQ(samples[k], in[2 * k] << 8 | in[2 * k + 1]) << count << ", " << k;
        }
        ASSERT_EQ(samples[count], 0xEEEE);
        Bytes back(in.size());
        HostToBigEndian16(samples.data(), count, back.data());
        ASSERT_EQ(back, in);
    }
}

TEST(SampleOrder, ThirtyTwoBitFloats)
{
    // Big-endian 1.0, -2.5 (0xC0200000) and a quiet NaN with a payload bit set.
    const Bytes one = {0x3F, 0x80, 0x00, 0x00, 0xC0, 0x20, 0x00, 0x00, 0x7F, 0xC0, 0x00, 0x01};
    float values[3];
    BigEndianToHost32(one.data(), 3, values);
    EXPECT_EQ(values[0], 1.0f);
    EXPECT_EQ(values[1], -2.5f);
    std::uint32_t nan;
    // A NaN never equals itself, so its bits are compared instead.
    std::memcpy(&nan, &values[2], 4);
    EXPECT_EQ(nan, 0x7FC00001u);  // a NaN's bits kept
    // The round trip alone would also pass if neither direction swapped; the fixed values above
    // rule that out.
    for (std::int64_t count = 0; count <= 20; ++count) {
        Bytes in(4 * static_cast<std::size_t>(count));
        for (std::size_t k = 0; k < in.size(); ++k) in[k] = static_cast<std::uint8_t>(k * 53 + 9);
        std::vector<float> samples(static_cast<std::size_t>(count) + 1);
        BigEndianToHost32(in.data(), count, samples.data());
        Bytes back(in.size());
        HostToBigEndian32(samples.data(), count, back.data());
        ASSERT_EQ(back, in) << count;
    }
}

}  // namespace
}  // namespace zq
