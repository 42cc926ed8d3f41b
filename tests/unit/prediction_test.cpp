// ZIP prediction: small rows worked out by hand, every row width against a
// plain reading of the rule (the fast loops work in blocks of 8 and 16 and
// must agree on every tail), and apply then undo giving back the samples.
#include "codec/prediction.h"

#include "common/error.h"
#include "support/bytes.h"
#include "zqpsd.h"

#include <gtest/gtest.h>
#include <random>

namespace zq {
namespace {

using zqtest::Bytes;

// Takes the samples by value because the work is done in place: the caller's bytes stay as they
// were for later comparison. The extra scratch byte keeps the vector from being empty, so its
// pointer is valid even if no scratch is needed.
Bytes Undo(Bytes samples, std::int64_t width, std::int64_t height, std::uint16_t depth)
{
    Bytes scratch(PredictionScratchSize(width, depth) + 1);
    UndoPrediction(samples.data(), width, height, depth, scratch.data());
    return samples;
}

Bytes Apply(Bytes samples, std::int64_t width, std::int64_t height, std::uint16_t depth)
{
    Bytes scratch(PredictionScratchSize(width, depth) + 1);
    ApplyPrediction(samples.data(), width, height, depth, scratch.data());
    return samples;
}

// The rule as the format states it, one value at a time.
Bytes UndoByTheRule(const Bytes& stored, std::int64_t width, std::int64_t height,
                    std::uint16_t depth)
{
    const std::size_t w = static_cast<std::size_t>(width);
    const std::size_t rowBytes = w * depth / 8;
    Bytes out(stored.size());
    for (std::size_t y = 0; y < static_cast<std::size_t>(height); ++y) {
        const std::uint8_t* in = stored.data() + y * rowBytes;
        std::uint8_t* row = out.data() + y * rowBytes;
        if (depth == 16) {
            unsigned sum = 0;
            for (std::size_t x = 0; x < w; ++x) {
                // Big-endian differences are added modulo 65536: 0x0102 plus 0x00FF is 0x0201, and
                // adding 0xFFFF then gives 0x0200.
                sum = (sum + (in[2 * x] << 8 | in[2 * x + 1])) & 0xFFFF;
                row[2 * x] = static_cast<std::uint8_t>(sum >> 8);
                row[2 * x + 1] = static_cast<std::uint8_t>(sum);
            }
            continue;
        }
        // The sum runs through the whole row of bytes. For 32-bit samples it does not start again
        // at each byte plane, so the first byte of a plane builds on the last of the plane before.
        Bytes sums(rowBytes);
        unsigned sum = 0;
        for (std::size_t k = 0; k < rowBytes; ++k)
            sums[k] = static_cast<std::uint8_t>(sum += in[k]);
        if (depth == 8) {
            std::copy(sums.begin(), sums.end(), row);
            continue;
        }
        for (std::size_t x = 0; x < w; ++x) {
            // Each row holds all the highest bytes first, then the next plane, and so on. With a
            // width of 2, value 1 gathers its bytes from positions 1, 3, 5 and 7.
            for (std::size_t b = 0; b < 4; ++b) row[4 * x + b] = sums[b * w + x];
        }
    }
    return out;
}

// The generator gives the same sequence for the same seed, so a failing width can be repeated
// exactly.
Bytes Noise(std::size_t size, unsigned seed)
{
    std::mt19937 random(seed);
    Bytes data(size);
    for (auto& b : data) b = static_cast<std::uint8_t>(random());
    return data;
}

TEST(Prediction, RowsWorkedOutByHand)
{
    struct Case {
        const char* what;
        std::uint16_t depth;
        std::int64_t width;
        Bytes stored;  // two rows: prediction starts again at each
        Bytes samples;
    };
    // First row of the 8-bit case: 10, then 10 + 251 = 261 wraps to 5, 5 + 245 = 250, and 250 + 16
    // = 266 wraps to 10.
    const Case cases[] = {
        {"8-bit, wrapping", 8, 4, {10, 251, 245, 16, 1, 1, 1, 255}, {10, 5, 250, 10, 1, 2, 3, 2}},
        {"16-bit, big-endian, carrying into the high byte and wrapping",
         16,
         3,
         {0x01, 0x02, 0x00, 0xFF, 0xFF, 0xFF, 0x00, 0x05, 0x00, 0x00, 0x00, 0x01},
         {0x01, 0x02, 0x02, 0x01, 0x02, 0x00, 0x00, 0x05, 0x00, 0x05, 0x00, 0x06}},
        // 1.0f and 2.0f are 3F800000 and 40000000: byte planes 3F 40, 80 00,
        // 00 00, 00 00, as differences 3F 01 40 80 00 00 00 00; the second
        // row 0.5f (3F000000) and -2.0f (C0000000).
        {"32-bit byte planes",
         32,
         2,
         {0x3F, 0x01, 0x40, 0x80, 0x00, 0x00, 0x00, 0x00, 0x3F, 0x81, 0x40, 0x00, 0x00, 0x00, 0x00,
          0x00},
         {0x3F, 0x80, 0x00, 0x00, 0x40, 0x00, 0x00, 0x00, 0x3F, 0x00, 0x00, 0x00, 0xC0, 0x00, 0x00,
          0x00}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Undo(c.stored, c.width, 2, c.depth), c.samples);
        EXPECT_EQ(Apply(c.samples, c.width, 2, c.depth), c.stored);
    }
}

TEST(Prediction, EveryWidthAgreesWithTheRuleBothWays)
{
    for (std::uint16_t depth : {8, 16, 32}) {
        // Up to 70, which is four blocks of 16 and a tail of 6, so every tail length occurs both
        // with and without full blocks before it.
        for (std::int64_t width = 1; width <= 70; ++width) {
            SCOPED_TRACE(testing::Message() << "depth " << depth << ", width " << width);
            const std::int64_t height = 3;
            const Bytes stored = Noise(static_cast<std::size_t>(width * height * depth / 8),
                                       static_cast<unsigned>(width));
            const Bytes samples = Undo(stored, width, height, depth);
            ASSERT_EQ(samples, UndoByTheRule(stored, width, height, depth));
            // Any bytes are valid as stored differences, since wrapping sums can be reversed
            // without loss. Noise must therefore come back exactly.
            ASSERT_EQ(Apply(samples, width, height, depth), stored);
        }
    }
}

TEST(Prediction, OnlyByteDepthsArePredicted)
{
    Bytes row(8);
    for (std::uint16_t depth : {0, 1, 24, 64}) {
        try {
            // At depths 24 and 64 a row of 8 samples would be larger than this buffer, and there
            // is no scratch, so the depth has to be refused before any memory is touched.
            UndoPrediction(row.data(), 8, 1, depth, nullptr);
            ADD_FAILURE() << "depth " << depth << " undone";
        } catch (const CZqError& e) {
            EXPECT_EQ(e.Code(), ZQPSD_ERR_INVALID);
        }
    }
}

}  // namespace
}  // namespace zq
