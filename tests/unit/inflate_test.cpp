// Inflating ZIP planes: whole streams of every kind deflate makes, and the
// faults a file can hold (a corrupt or truncated stream, a stream longer or
// shorter than its plane, a plane too large for its stream). zlib makes the
// streams; the library inflates them with whichever library it was built
// with (this program is also built against the other one).
#include "codec/inflate.h"

#include "common/error.h"
#include "support/bytes.h"
#include "zqpsd.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <limits>
#include <random>
#include <zlib.h>

namespace zq {
namespace {

using zqtest::Bytes;

Bytes Deflate(const Bytes& data, int level)
{
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    Bytes out(size);
    EXPECT_EQ(compress2(out.data(), &size, data.data(), static_cast<uLong>(data.size()), level),
              Z_OK);
    out.resize(size);
    return out;
}

// Smooth samples with a little noise, as photographs give.
Bytes PhotoLike(std::size_t size)
{
    std::mt19937 random(7);
    Bytes data(size);
    for (std::size_t k = 0; k < size; ++k) {
        data[k] = static_cast<std::uint8_t>(k / 97 + random() % 5);
    }
    return data;
}

std::int32_t InflateStatus(const Bytes& stream, std::size_t outSize)
{
    Bytes out(outSize);
    try {
        InflateZlib(stream.data(), stream.size(), out.data(), out.size());
    } catch (const CZqError& e) {
        return e.Code();
    }
    return ZQPSD_OK;
}

TEST(Inflate, GivesBackWhatDeflateTook)
{
    struct Case {
        const char* what;
        Bytes data;
        int level;
    };
    const Case cases[] = {
        {"one byte", Bytes{42}, 6},
        {"stored blocks", PhotoLike(200000), 0},
        {"fastest", PhotoLike(300000), 1},
        {"best", PhotoLike(300000), 9},
        {"constant, near the best ratio", Bytes(1 << 22, 0), 9},
    };
    CZqInflater inflater;  // one inflater for every stream, as a reader uses it
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes stream = Deflate(c.data, c.level);
        EXPECT_TRUE(InflateFits(stream.size(), c.data.size()));
        Bytes out(c.data.size(), 0xEE);
        inflater.Inflate(stream.data(), stream.size(), out.data(), out.size());
        EXPECT_EQ(out, c.data);
    }
}

TEST(Inflate, BytesAfterTheStreamAreIgnored)
{
    const Bytes data = PhotoLike(5000);
    EXPECT_EQ(InflateStatus(zqtest::Concat({Deflate(data, 6), Bytes{1, 2, 3, 4}}), data.size()),
              ZQPSD_OK);
}

TEST(Inflate, AnEmptyPlaneNeedsNoStream)
{
    EXPECT_EQ(InflateStatus(Bytes{}, 0), ZQPSD_OK);
}

TEST(Inflate, FaultyStreamsAreRefused)
{
    const Bytes data = PhotoLike(100000);
    const Bytes stream = Deflate(data, 6);
    struct Case {
        const char* what;
        Bytes stream;
        std::size_t outSize;
    };
    Bytes corrupt = stream;
    corrupt[corrupt.size() / 2] ^= 0x55;
    Bytes badChecksum = stream;
    badChecksum.at(badChecksum.size() - 1) ^= 1;
    Bytes badHeader = stream;
    badHeader[0] = 0x79;  // compression method 9
    const Case cases[] = {
        {"a corrupt byte", corrupt, data.size()},
        {"a wrong checksum", badChecksum, data.size()},
        {"a wrong header", badHeader, data.size()},
        {"cut in the middle", zqtest::Slice(stream, 0, stream.size() / 2), data.size()},
        {"cut before its checksum", zqtest::Slice(stream, 0, stream.size() - 4), data.size()},
        {"no stream at all", Bytes{}, data.size()},
        {"fewer bytes than the plane", stream, data.size() + 1},
        {"more bytes than the plane", stream, data.size() - 1},
        {"much more than a small plane", stream, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(InflateStatus(c.stream, c.outSize), ZQPSD_ERR_BAD_ZIP);
    }
}

TEST(Inflate, PlanesBeyondTheRatioDeflateCanReachDoNotFit)
{
    constexpr std::size_t kMost = std::numeric_limits<std::size_t>::max();
    struct Case {
        std::size_t in;
        std::size_t out;
        bool fits;
    };
    const Case cases[] = {
        {0, 0, true},          {0, 1, false},
        {1, 1032, true},       {1, 1033, false},
        {99, 99 * 1032, true}, {99, 2'000'000'000, false},
        {kMost, kMost, true},  {kMost / 1032, kMost, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(InflateFits(c.in, c.out), c.fits) << c.in << " -> " << c.out;
    }
}

}  // namespace
}  // namespace zq
