// The writer's byte-level building blocks: PackBits rows, constant rows and
// channel sizes.
#include "support/bytes.h"
#include "writer/packbits.h"

#include <gtest/gtest.h>
#include <random>

namespace zq {
namespace {

using zqtest::Bytes;
using zqtest::Concat;

Bytes Repeat(std::uint8_t value, std::size_t count)
{
    return Bytes(count, value);
}

Bytes Distinct(std::size_t count)
{
    Bytes row(count);
    for (std::size_t k = 0; k < count; ++k) row[k] = static_cast<std::uint8_t>(k);
    return row;
}

Bytes Encode(const Bytes& row)
{
    // The encoder may read and write its slack past the row and the room.
    Bytes padded = row;
    padded.resize(row.size() + zq::kPackBitsSlack, 0xEE);
    Bytes out(PackBitsBound(row.size()) + zq::kPackBitsSlack, 0xCC);
    const std::size_t length = PackBitsEncode(padded.data(), row.size(), out.data());
    EXPECT_LE(length, PackBitsBound(row.size()));
    out.resize(length);
    return out;
}

// Decodes a PackBits row, to check that every encoding gives back its input.
Bytes Decode(const Bytes& packed)
{
    Bytes row;
    for (std::size_t at = 0; at < packed.size();) {
        const std::uint8_t header = packed[at++];
        if (header < 0x80) {
            row.insert(row.end(), packed.begin() + static_cast<std::ptrdiff_t>(at),
                       packed.begin() + static_cast<std::ptrdiff_t>(at + header + 1));
            at += header + 1u;
        } else {
            EXPECT_NE(header, 0x80);
            row.insert(row.end(), 257u - header, packed[at++]);
        }
    }
    return row;
}

struct EncoderCase {
    const char* what;
    Bytes row;
    Bytes packed;
};

TEST(PackBitsEncode, RunsAsTheWriterEmitsThem)
{
    const Bytes distinct128 = Distinct(128);
    const Bytes distinct129 = Distinct(129);
    const EncoderCase cases[] = {
        {"one byte", {0x41}, {0x00, 0x41}},
        {"equal pair after a literal is split", {0x41, 0x42, 0x42}, {0x01, 0x41, 0x42, 0x00, 0x42}},
        {"repeat then literal", {0x41, 0x41, 0x42}, {0xFF, 0x41, 0x00, 0x42}},
        {"literal then repeat", {0x41, 0x42, 0x42, 0x42}, {0x01, 0x41, 0x42, 0xFF, 0x42}},
        {"literal, repeat, literal",
         {0x41, 0x42, 0x43, 0x43, 0x43, 0x41},
         {0x02, 0x41, 0x42, 0x43, 0xFF, 0x43, 0x00, 0x41}},
        {"130 copies", Repeat(7, 130), {0x81, 0x07, 0xFF, 0x07}},
        {"129 copies", Repeat(7, 129), {0x81, 0x07, 0x00, 0x07}},
        {"300 copies", Repeat(7, 300), {0x81, 0x07, 0x81, 0x07, 0xD5, 0x07}},
        {"128 distinct", distinct128, Concat({{0x7F}, distinct128})},
        {"129 distinct", distinct129, Concat({{0x7F}, distinct128, {0x00, 128}})},
        {"worst case, three out for two in",
         {0x41, 0x42, 0x42, 0x43, 0x43, 0x44, 0x44},
         {0x01, 0x41, 0x42, 0x01, 0x42, 0x43, 0x01, 0x43, 0x44, 0x00, 0x44}},
    };
    for (const EncoderCase& c : cases) {
        EXPECT_EQ(Encode(c.row), c.packed) << c.what;
        EXPECT_EQ(Decode(c.packed), c.row) << c.what;
    }
}

TEST(PackBitsEncode, DecodesBackAndStaysWithinItsBound)
{
    std::mt19937 random(12345);
    for (int trial = 0; trial < 400; ++trial) {
        const std::size_t count = 1 + random() % 700;
        Bytes row(count);
        // Few distinct values give long runs, many give literals.
        const unsigned alphabet = 1 + random() % 5 * (trial % 3 == 0 ? 50 : 1);
        for (std::uint8_t& b : row) b = static_cast<std::uint8_t>(random() % alphabet);
        EXPECT_EQ(Decode(Encode(row)), row) << "trial " << trial;
    }
}

// The encoder's rule written out byte by byte, one pending run at a time,
// as the reference that the library's run-by-run encoder must match.
Bytes ReferenceEncode(const Bytes& row)
{
    Bytes out;
    std::size_t start = 0, length = 1;
    bool repeat = false;
    const auto emit = [&] {
        if (repeat) {
            out.push_back(static_cast<std::uint8_t>(257 - length));
            out.push_back(row[start]);
        } else {
            out.push_back(static_cast<std::uint8_t>(length - 1));
            out.insert(out.end(), row.begin() + start, row.begin() + start + length);
        }
    };
    for (std::size_t i = 1; i < row.size(); ++i) {
        if (length == 128) {
            emit();
            start = i, length = 1, repeat = false;
        } else if (row[i] == row[i - 1]) {
            if (repeat) {
                ++length;
            } else if (length == 1) {
                repeat = true, length = 2;
            } else {
                emit();
                start = i, length = 1;
            }
        } else if (repeat) {
            emit();
            start = i, length = 1, repeat = false;
        } else {
            ++length;
        }
    }
    emit();
    return out;
}

TEST(PackBitsEncode, MatchesTheBytewiseRuleOnRandomRows)
{
    std::mt19937 random(777);
    for (int trial = 0; trial < 20000; ++trial) {
        const std::size_t count = 1 + random() % (trial % 10 == 0 ? 1200 : 60);
        Bytes row(count);
        // Runs of every length, from pairs to past 128, between literals.
        const unsigned change = 1 + random() % (trial % 4 == 0 ? 300 : 4);
        // Every third row is noise, long stretches of bytes unlike their
        // neighbours, with an equal pair here and there.
        const unsigned values = trial % 3 == 0 ? 256 : 4;
        std::uint8_t value = 0;
        for (std::uint8_t& b : row) {
            if (random() % change == 0) value = static_cast<std::uint8_t>(random() % values);
            b = value;
        }
        ASSERT_EQ(Encode(row), ReferenceEncode(row)) << "trial " << trial;
    }
}

struct ConstantCase {
    std::uint64_t width;
    Bytes row;
};

TEST(ConstantRows, EqualWhatTheEncoderGives)
{
    const ConstantCase cases[] = {
        {1, {0x00, 0xFF}},
        {2, {0xFF, 0xFF}},
        {127, {0x82, 0xFF}},
        {128, {0x81, 0xFF}},
        {129, {0x81, 0xFF, 0x00, 0xFF}},
        {200, {0x81, 0xFF, 0xB9, 0xFF}},
        {257, {0x81, 0xFF, 0x81, 0xFF, 0x00, 0xFF}},
    };
    for (const ConstantCase& c : cases) {
        Bytes row(2 * c.width);
        row.resize(BuildConstantRow(0xFF, c.width, row.data()));
        EXPECT_EQ(row, c.row) << "width " << c.width;
        EXPECT_EQ(row, Encode(Repeat(0xFF, c.width))) << "width " << c.width;
        EXPECT_EQ(ConstantRowLength(c.width), c.row.size());
    }
}

TEST(ConstantRows, ChannelSizes)
{
    // Tag, table and rows: 2 + h x (2 + row).
    EXPECT_EQ(ConstantPlanesSize(100, 10, 1), 2u + 40);
    EXPECT_EQ(ConstantPlanesSize(256, 3, 1), 2u + 18);
    EXPECT_EQ(ConstantPlanesSize(129, 2, 1), 14u);
    EXPECT_EQ(ConstantPlanesSize(10, 10, 4), 2u + 40 * 4);
    // A row of more than 32767 encoded bytes cannot be listed in the table,
    // whose counts readers take as signed 16-bit: the channel is raw.
    EXPECT_EQ(ConstantPlanesSize(128 * 16383, 2, 1), 2u + 2 * 2 + 2 * 32766);
    EXPECT_EQ(ConstantPlanesSize(128 * 16383 + 1, 2, 1), 2u + 2 * (128 * 16383 + 1));
}

}  // namespace
}  // namespace zq
