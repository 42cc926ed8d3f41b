// The writer's byte-level building blocks: PackBits rows, constant rows and
// channel sizes, and layer records before their channel lengths are
// patched.
#include "support/temp_file.h"
#include "support/writer_scene.h"
#include "writer/layer_record.h"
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

PsdSaveLayer RecordLayer()
{
    PsdSaveLayer layer;
    layer.info = zqtest::MakeLayer(RECT{0, 0, 10, 5}, "Layer").info;
    return layer;
}

Bytes Record(const PsdSaveLayer& layer, std::uint32_t channels)
{
    Bytes out(kLargestLayerRecord + 8, 0xCC);
    const std::size_t size = BuildLayerRecord(layer, channels, out.data(), out.size());
    EXPECT_EQ(size, LayerRecordSize(channels, LayerNameLength(layer.info)));
    out.resize(size);
    return out;
}

const Bytes kBlendingRange = {0x00, 0x00, 0xFF, 0xFF};

TEST(LayerRecord, BytesWithAndWithoutTheUserMask)
{
    const auto ranges = [](int count) {
        Bytes out;
        for (int k = 0; k < count; ++k) zqtest::Append(out, kBlendingRange);
        return out;
    };
    const Bytes channelEntries = {
        0xFF, 0xFF, 0x00, 0x00, 0x00, 0x16,  // transparency: constant RLE size
        0x00, 0x00, 0x00, 0x00, 0x00, 0x34,  // red, green, blue: raw size
        0x00, 0x01, 0x00, 0x00, 0x00, 0x34, 0x00, 0x02, 0x00, 0x00, 0x00, 0x34};
    const Bytes blend = {0x38, 0x42, 0x49, 0x4D, 0x6E, 0x6F, 0x72, 0x6D, 0xFF, 0x00, 0x00, 0x00};
    const Bytes name = {0x05, 'L', 'a', 'y', 'e', 'r', 0x00, 0x00};
    const Bytes rect5 = {0, 0, 0, 2, 0xFF, 0xFF, 0xFF, 0xFD, 0, 0, 0, 7, 0, 0, 0, 7};

    struct Case {
        const char* what;
        RECT bounds;
        std::uint32_t channels;
        Bytes expected;
    };
    const Case cases[] = {
        {"four channels, no mask data", RECT{0, 0, 10, 5}, 4,
         Concat({{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 5, 0, 0, 0, 10},  // top, left, bottom, right
                 {0x00, 0x04},
                 channelEntries,
                 blend,
                 {0x00, 0x00, 0x00, 0x30},  // extra data
                 {0x00, 0x00, 0x00, 0x00},  // no mask data
                 {0x00, 0x00, 0x00, 0x20},
                 ranges(8),
                 name})},
        {"five channels carry the user mask", RECT{-3, 2, 7, 7}, 5,
         Concat({rect5,
                 {0x00, 0x05},
                 channelEntries,
                 {0xFF, 0xFE, 0x00, 0x00, 0x00, 0x34},
                 blend,
                 {0x00, 0x00, 0x00, 0x4C},  // extra data: 24 + 44 + 8
                 {0x00, 0x00, 0x00, 0x14},
                 rect5,                     // mask rectangle
                 {0xFF, 0x00, 0x00, 0x00},  // default colour, enabled, padding
                 {0x00, 0x00, 0x00, 0x28},
                 ranges(10),
                 name})},
    };
    for (const Case& c : cases) {
        PsdSaveLayer layer = RecordLayer();
        layer.info.bounds = c.bounds;
        EXPECT_EQ(Record(layer, c.channels), c.expected) << c.what;
    }
    EXPECT_EQ(cases[0].expected.size(), 106u);
    EXPECT_EQ(cases[1].expected.size(), 140u);
}

TEST(LayerRecord, FlagsOpacityAndMaskState)
{
    struct Case {
        std::int32_t visible, maskEnabled, opacity;
        std::uint8_t flags, maskFlags, opacityByte;
    };
    const Case cases[] = {
        {1, 1, 255, 0, 0, 255},
        {0, 1, 128, 2, 0, 128},
        {1, 0, 0, 0, 2, 0},
        {2, 7, 0x1FF, 2, 2, 0xFF},  // only 1 means visible or enabled; opacity's low byte
    };
    for (const Case& c : cases) {
        PsdSaveLayer layer = RecordLayer();
        layer.info.visible = c.visible;
        layer.info.maskEnabled = c.maskEnabled;
        layer.info.opacity = c.opacity;
        const Bytes record = Record(layer, 5);
        const std::size_t blend = 18 + 6 * 5;
        EXPECT_EQ(record[blend + 8], c.opacityByte);
        EXPECT_EQ(record[blend + 10], c.flags) << "visible " << c.visible;
        EXPECT_EQ(record[blend + 20 + 17], c.maskFlags) << "maskEnabled " << c.maskEnabled;
    }
}

TEST(LayerRecord, NamesArePaddedPascalStrings)
{
    struct Case {
        std::size_t length;
        std::size_t fieldSize;
    };
    for (const Case c : {Case{0, 4}, Case{3, 4}, Case{4, 8}, Case{66, 68}, Case{67, 68}}) {
        PsdSaveLayer layer = RecordLayer();
        std::memset(layer.info.name, 0, sizeof layer.info.name);
        std::memset(layer.info.name, 'n', c.length);
        const Bytes record = Record(layer, 4);
        ASSERT_EQ(record.size(), 98 + c.fieldSize) << c.length;
        EXPECT_EQ(record[98], c.length);
        if (c.length > 0) {
            EXPECT_EQ(record[98 + c.length], 'n');
        }
        EXPECT_EQ(zqtest::U32At(record, 18 + 24 + 12), 40 + c.fieldSize) << "extra data length";
    }

    // A name field without a NUL is taken as its first 67 bytes.
    PsdSaveLayer layer = RecordLayer();
    std::memset(layer.info.name, 'x', sizeof layer.info.name);
    EXPECT_EQ(LayerNameLength(layer.info), 67u);
    const Bytes record = Record(layer, 4);
    EXPECT_EQ(record.size(), 98u + 68);
    EXPECT_EQ(record[98], 67);
    EXPECT_EQ(record.back(), 'x');
}

TEST(LayerRecord, EmptyLayerHasFourChannelsOfTwoBytes)
{
    for (const RECT bounds : {RECT{5, 5, 5, 9}, RECT{0, 3, 8, 3}, RECT{0, 0, 0, 0}}) {
        PsdSaveLayer layer = RecordLayer();
        layer.info.bounds = bounds;
        const Bytes record = Record(layer, 4);
        for (int entry = 0; entry < 4; ++entry) {
            EXPECT_EQ(zqtest::U32At(record, 20 + 6 * entry), 2u);
        }
    }
}

}  // namespace
}  // namespace zq
