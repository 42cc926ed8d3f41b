// The layer records of the legacy writer as they lie in the written file:
// their fields, the user mask data, the blending ranges and the padded
// Pascal names.
#include "support/temp_file.h"
#include "support/writer_scene.h"

#include <cstring>
#include <gtest/gtest.h>

namespace {

using namespace zqtest;

// The layer that the tests below vary one property at a time; its 10 x 5 pixels matter only
// because a user mask needs at least one pixel.
SceneLayer RecordLayer()
{
    return MakeLayer(RECT{0, 0, 10, 5}, "Layer");
}

// The record of a one-layer document the legacy writer wrote, its channel
// lengths (which depend on the pixels) set to 0. Five channels: the alpha
// goes to a user mask, for which one pixel is not opaque.
Bytes Record(SceneLayer layer, std::uint32_t channels)
{
    // The layer is passed by value, so the caller's pixels stay as they were. Without this change
    // an opaque layer would come out with four channels even when alpha goes to a mask.
    if (channels == 5 && !layer.pixels.empty()) layer.pixels[3] = 0;
    TempFile path("zqpsd_record.psd");
    Scene scene;
    scene.width = 16;
    scene.height = 16;
    scene.layers.push_back(layer);
    const PsdSaveOptions options = AlphaOptions(channels == 4);
    EXPECT_EQ(WriteScene(path.path(), scene, &options), ZQPSD_OK);
    const Bytes file = path.Read();
    const Layout layout = Walk(file);
    EXPECT_EQ(layout.records.size(), 1u);
    // An ASSERT cannot be used in a function that returns a value, so a missing record is recorded
    // above and answered with empty bytes before front() is called.
    if (layout.records.empty()) return {};
    const RecordSpan& span = layout.records.front();
    Bytes record(file.begin() + static_cast<std::ptrdiff_t>(span.offset),
                 file.begin() + static_cast<std::ptrdiff_t>(span.offset + span.size));
    EXPECT_EQ(span.channels.size(), channels);
    for (std::size_t k = 0; k < span.channels.size(); ++k) {
        // Entry k starts at 18 + 6k, after the rectangle and the channel count, and its length
        // follows the 2-byte id, hence 20 + 6k.
        std::memset(&record[20 + 6 * k], 0, 4);
    }
    return record;
}

// One 4-byte range. The records hold two for each channel: 8 of them are 0x20 bytes for four
// channels, 10 are 0x28 for five.
const Bytes kBlendingRange = {0x00, 0x00, 0xFF, 0xFF};

TEST(LayerRecord, BytesWithAndWithoutTheUserMask)
{
    const auto ranges = [](int count) {
        Bytes out;
        for (int k = 0; k < count; ++k) zqtest::Append(out, kBlendingRange);
        return out;
    };
    const Bytes channelEntries = {
        0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00,  // transparency, red, green, blue
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // (their lengths set to 0)
        0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00};
    const Bytes blend = {0x38, 0x42, 0x49, 0x4D, 0x6E, 0x6F, 0x72, 0x6D, 0xFF, 0x00, 0x00, 0x00};
    // The length byte and five letters make 6, filled with zeros to a multiple of four.
    const Bytes name = {0x05, 'L', 'a', 'y', 'e', 'r', 0x00, 0x00};
    // Rectangles are stored as top, left, bottom, right, while RECT lists left first. The left
    // edge -3 appears as the 32-bit two's complement FFFFFFFD.
    const Bytes rect5 = {0, 0, 0, 2, 0xFF, 0xFF, 0xFF, 0xFD, 0, 0, 0, 7, 0, 0, 0, 7};

    struct Case {
        const char* what;
        RECT bounds;
        std::uint32_t channels;
        Bytes expected;
    };
    // Without a mask the extra data is 4 + 36 + 8 = 48 bytes, 0x30. The fifth channel lengthens
    // the record by 34: a 6-byte channel entry, 20 bytes of mask data and two more ranges of 4
    // bytes, which takes it from 106 to 140.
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
                 {0xFF, 0xFE, 0x00, 0x00, 0x00, 0x00},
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
        const SceneLayer layer = MakeLayer(c.bounds, "Layer");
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
    // Both flags are inverted: 2 is written for hidden or disabled, 0 for visible or enabled.
    const Case cases[] = {
        {1, 1, 255, 0, 0, 255},
        {0, 1, 128, 2, 0, 128},
        {1, 0, 0, 0, 2, 0},
        {2, 7, 0x1FF, 2, 2, 0xFF},  // only 1 means visible or enabled; opacity's low byte
    };
    for (const Case& c : cases) {
        SceneLayer layer = RecordLayer();
        layer.info.visible = c.visible;
        layer.info.maskEnabled = c.maskEnabled;
        layer.info.opacity = c.opacity;
        // Five channels are requested because only a record with a user mask has the mask flags
        // byte checked below.
        const Bytes record = Record(layer, 5);
        const std::size_t blend = 18 + 6 * 5;
        EXPECT_EQ(record[blend + 8], c.opacityByte);
        EXPECT_EQ(record[blend + 10], c.flags) << "visible " << c.visible;
        // From the blend fields it is 12 bytes to the extra data length and 8 more past the two
        // lengths, hence 20; in the mask data the flags come after the 16-byte rectangle and the
        // default colour, at 17.
        EXPECT_EQ(record[blend + 20 + 17], c.maskFlags) << "maskEnabled " << c.maskEnabled;
    }
}

TEST(LayerRecord, NamesArePaddedPascalStrings)
{
    struct Case {
        std::size_t length;
        std::size_t fieldSize;
    };
    // The field is the length byte plus the name, rounded up to a multiple of four: 3 letters fill
    // 4 bytes exactly, 4 letters need 5 and so take 8. 67 letters fill 68 with no padding.
    for (const Case c : {Case{0, 4}, Case{3, 4}, Case{4, 8}, Case{66, 68}, Case{67, 68}}) {
        SceneLayer layer = RecordLayer();
        std::memset(layer.info.name, 0, sizeof layer.info.name);
        std::memset(layer.info.name, 'n', c.length);
        const Bytes record = Record(layer, 4);
        ASSERT_EQ(record.size(), 98 + c.fieldSize) << c.length;
        EXPECT_EQ(record[98], c.length);
        if (c.length > 0) {
            EXPECT_EQ(record[98 + c.length], 'n');
        }
        // The extra data length lies at 54. Its value covers the empty mask data (4), the blending
        // ranges (4 + 32) and the name field.
        EXPECT_EQ(zqtest::U32At(record, 18 + 24 + 12), 40 + c.fieldSize) << "extra data length";
    }

    // A name field without a NUL is taken as its first 67 bytes.
    SceneLayer layer = RecordLayer();
    // With no terminator in the field, the 67 bytes kept and their length byte make exactly 68, so
    // the record ends with a letter and not with padding.
    std::memset(layer.info.name, 'x', sizeof layer.info.name);
    const Bytes record = Record(layer, 4);
    EXPECT_EQ(record.size(), 98u + 68);
    EXPECT_EQ(record[98], 67);
    EXPECT_EQ(record.back(), 'x');
}

TEST(LayerRecord, EmptyLayerHasFourChannelsOfTwoBytes)
{
    // No width, no height, and neither. Each channel still has its 2-byte compression tag, so no
    // length in the record is 0.
    for (const RECT bounds : {RECT{5, 5, 5, 9}, RECT{0, 3, 8, 3}, RECT{0, 0, 0, 0}}) {
        TempFile path("zqpsd_empty_record.psd");
        Scene scene;
        scene.width = 16;
        scene.height = 16;
        scene.layers.push_back(MakeLayer(bounds, "Layer"));
        ASSERT_EQ(WriteScene(path.path(), scene), ZQPSD_OK);
        const Layout layout = Walk(path.Read());
        ASSERT_EQ(layout.records.size(), 1u);
        ASSERT_EQ(layout.records[0].channels.size(), 4u);
        for (const ChannelSpan& channel : layout.records[0].channels) {
            EXPECT_EQ(channel.length, 2u);
        }
    }
}

}  // namespace
