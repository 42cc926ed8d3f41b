// The bytes of written documents, section by section, through the exported
// functions.
#include "support/temp_file.h"
#include "support/writer_scene.h"

#include <gtest/gtest.h>

namespace {

using namespace zqtest;

// Turns spaced hex text into bytes, so expected data can be laid out field by field. Spaces may
// stand only between bytes: digits are taken two at a time, and the end test looks only at the
// character each step lands on, so an odd digit would step past the terminator.
Bytes Hex(const char* text)
{
    Bytes out;
    for (const char* p = text; *p != '\0';) {
        if (*p == ' ') {
            ++p;
            continue;
        }
        out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(p, 2), nullptr, 16)));
        p += 2;
    }
    return out;
}

// Repeats a block, for tables and rows that are the same many times over; a count of 0 gives no
// bytes.
Bytes Times(const Bytes& part, std::size_t count)
{
    Bytes all;
    for (std::size_t k = 0; k < count; ++k) Append(all, part);
    return all;
}

// A failed save is recorded but does not stop the caller, because this function has to return
// bytes and so cannot use an ASSERT. A test that then fails in its layout checks may only be
// showing the earlier write error.
Bytes WriteAndRead(const Scene& scene, const PsdSaveOptions* options = nullptr)
{
    TempFile path("zqpsd_file.psd");
    EXPECT_EQ(WriteScene(path.path(), scene, options), ZQPSD_OK);
    return ReadFile(path.path());
}

// A scene with a composite of one colour and no layers. Tests that add none get the composite
// written as the single layer.
Scene Canvas(std::int32_t width, std::int32_t height, std::uint32_t bgra = 0xFF204060)
{
    Scene scene;
    scene.width = width;
    scene.height = height;
    // MakeLayer is used only to get a buffer of the right size; the loop below overwrites each
    // pixel. The colour goes in with its low byte first, so the default 0xFF204060 is stored as
    // blue 60, green 40, red 20, alpha FF.
    scene.composite = MakeLayer(RECT{0, 0, width, height}, "").pixels;
    for (std::size_t k = 0; k < scene.composite.size(); k += 4)
        std::memcpy(&scene.composite[k], &bgra, 4);
    return scene;
}

// Every length of the document agrees with what follows it.
void ExpectConsistent(const Bytes& file, const Layout& d)
{
    // 26 bytes of header, two 4-byte lengths and the resources come before this section: 34 + 338
    // + 2 per layer. The 338 are 326 bytes of fixed blocks and the 12-byte head of the group id
    // block, which holds one 16-bit id per layer.
    EXPECT_EQ(d.layerMask, 372 + 2 * d.records.size());
    EXPECT_EQ(d.resourcesLength, 338 + 2 * d.records.size());
    // The section holds the 4-byte layer info length, the layer info itself and the 18 bytes of
    // global mask data compared at the end.
    EXPECT_EQ(d.layerMaskLength, d.layerInfoLength + 4 + 18);
    EXPECT_EQ(d.layerInfoLength % 2, 0u);
    // The subtraction is unsigned, so a global mask placed before the end of the channel data
    // gives a huge value, and the same assertion catches it.
    const std::size_t padding = d.globalMask - d.channelDataEnd;
    ASSERT_LE(padding, 1u);
    if (padding == 1) {
        EXPECT_EQ(file.at(d.channelDataEnd), 0);
    }
    EXPECT_EQ(Slice(file, d.globalMask, 18), Hex("0000000E 0000 FFFF000000000000 0032 80 00"));
}

TEST(WriterFile, HeaderCarriesTheCompositeSize)
{
    const Bytes file = WriteAndRead(Canvas(640, 480));
    // The height comes before the width: 0x1E0 is 480 and 0x280 is 640. The last four bytes are
    // the zero length of the colour mode data, which follows the 26-byte header.
    EXPECT_EQ(Slice(file, 0, 30),
              Hex("38425053 0001 000000000000 0004 000001E0 00000280 0008 0003 00000000"));

    // A layer larger than the composite changes nothing there.
    Scene scene = Canvas(3, 2);
    scene.layers.push_back(MakeLayer(RECT{-10, -10, 50, 40}, "big"));
    // Offset 12 skips the signature, the version and six reserved bytes. The ten bytes compared
    // are the channel count 4, height 2 and width 3, still those of the canvas although the layer
    // is 60 x 50.
    EXPECT_EQ(Slice(WriteAndRead(scene), 12, 10), Hex("0004 00000002 00000003"));
}

TEST(WriterFile, ImageResourcesAreFixedBlocksAndGroupIds)
{
    // Each block is the signature, a 16-bit id, an empty name and a 32-bit length, then its data.
    // Data of odd length gets a zero byte that the length leaves out: block 03EE says 9 but takes
    // 10. The text stops after the head of block 03F8, whose 0x70 bytes are the transfer data
    // below.
    const char* kFixed =
        "3842494D 03ED 0000 00000010 0047FFB4 0002 0002 0047FFB4 0002 0002"
        "3842494D 03EE 0000 00000009 08 93A796BE959495AA 00"
        "3842494D 03EF 0000 0000000E 0000 FFFF 0000 0000 0000 0064 01 00"
        "3842494D 03F3 0000 00000008 0000000000000000"
        "3842494D 2710 0000 0000000A 0001 00 00 00000000 0002"
        "3842494D 03F5 0000 00000048"
        "  002F6666 0001 006C6666 0006 000000000001"
        "  002F6666 0001 00A1999A 0006 000000000001"
        "  00320000 0001 005A0000 0006 000000000001"
        "  00350000 0001 002D0000 0006 000000000001"
        "3842494D 03F8 0000 00000070";
    // Four copies of 28 bytes make the 112 that the last fixed block announces.
    const Bytes transfer =
        Times(Hex("0000 FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF 03E8 0000"), 4);

    Scene scene = Canvas(8, 8);
    // Only the low 16 bits of a group id are stored, and a result that is negative as a signed
    // number becomes 0. So 65536 + 5 gives 5, while 65536 + 32768 leaves 0x8000, which is -32768
    // and is written as 0. 32767 is the largest id that survives.
    const std::int32_t groups[] = {5, -1, 0, 65536 + 5, 65536 + 32768, 32767};
    for (std::int32_t group : groups) {
        scene.layers.push_back(MakeLayer(RECT{0, 0, 2, 2}, "g"));
        scene.layers.back().info.groupId = group;
    }
    const Bytes file = WriteAndRead(scene);
    Bytes expected = Hex(kFixed);
    expected.insert(expected.end(), transfer.begin(), transfer.end());
    const Bytes tail = Hex("3842494D 0402 0000 0000000C 0005 0000 0000 0005 0000 7FFF");
    expected.insert(expected.end(), tail.begin(), tail.end());
    // The resources length lies at offset 30, straight after the 30 bytes of header and colour
    // mode length. Six layers add 6 x 2 bytes of ids to the constant 338.
    EXPECT_EQ(U32At(file, 30), 338u + 12);
    EXPECT_EQ(Slice(file, 34, expected.size()), expected);

    // The layer made from the composite has no group.
    const Bytes single = WriteAndRead(Canvas(4, 4));
    EXPECT_EQ(U32At(single, 30), 340u);
    // The group block follows the 326 fixed bytes: 12 bytes of head and one 2-byte id, hence 14.
    EXPECT_EQ(Slice(single, 34 + 326, 14), Hex("3842494D 0402 0000 00000002 0000"));
    EXPECT_EQ(Slice(single, 34, 326), Slice(expected, 0, 326)) << "the fixed blocks never change";
}

TEST(WriterFile, LayerSectionLengthsAddUp)
{
    // The three layers differ on purpose: an opaque one the size of the canvas, a 7 x 1 one with
    // alpha 0x80 and an empty one, so the sums cover channels of different lengths.
    Scene scene = Canvas(20, 10);
    scene.layers.push_back(MakeLayer(RECT{0, 0, 20, 10}, "one"));
    scene.layers.push_back(MakeLayer(RECT{2, 3, 9, 4}, "two", 0x80FF0000));
    scene.layers.push_back(MakeLayer(RECT{0, 0, 0, 0}, "three"));
    const Bytes file = WriteAndRead(scene);
    const Layout d = Walk(file);
    EXPECT_EQ(d.layerMask, 378u);
    // The count is written negative; in the PSD format this says that the first alpha channel of
    // the merged image holds its transparency.
    EXPECT_EQ(d.count, -3);
    std::size_t records = 0;
    for (const RecordSpan& r : d.records) records += r.size;
    // The channel data of all layers follows the last record, so its size is measured from the end
    // of that record.
    const std::size_t channels = d.channelDataEnd - d.records.back().offset - d.records.back().size;
    // The 2 is the layer count field. Being even, it does not affect whether a padding byte is
    // needed; the parity of records and channel data decides that.
    EXPECT_EQ(d.layerInfoLength, records + channels + 2 + (records + channels) % 2);
    // Three fields come before the first record: the section length (4), the layer info length (4)
    // and the layer count (2).
    EXPECT_EQ(d.records[0].offset, d.layerMask + 10);
    ExpectConsistent(file, d);
}

TEST(WriterFile, OddLayerInfoIsPaddedToEvenLength)
{
    // A 101 x 1 layer: the opaque transparency as RLE (6 bytes), the three
    // colour rows of distinct bytes raw (103 each), record 102: 2 + 102 +
    // 315 is odd.
    Scene scene = Canvas(1, 1);
    // Neighbouring samples differ in each colour, so run-length coding finds nothing to shorten
    // and the rows stay raw at 2 + 101 bytes. Changing these formulas so that runs appear would
    // alter the lengths below and could make the total even, leaving the padding untested.
    SceneLayer layer = MakeLayer(RECT{0, 0, 101, 1}, "");
    for (std::size_t x = 0; x < 101; ++x) {
        layer.pixels[4 * x] = static_cast<std::uint8_t>(x);
        layer.pixels[4 * x + 1] = static_cast<std::uint8_t>(2 * x);
        layer.pixels[4 * x + 2] = static_cast<std::uint8_t>(3 * x + 1);
    }
    scene.layers.push_back(layer);
    const Bytes file = WriteAndRead(scene);
    const Layout d = Walk(file);
    EXPECT_EQ(d.records[0].size, 102u);
    EXPECT_EQ(d.channelDataEnd - (d.layerMask + 10), 102u + 315);
    // 2 + 102 + 315 is 419, and the stored length includes the padding byte. The section length is
    // then 420 + 22 = 442.
    EXPECT_EQ(d.layerInfoLength, 420u);
    EXPECT_EQ(d.layerMaskLength, 442u);
    ExpectConsistent(file, d);
    EXPECT_EQ(d.globalMask, d.channelDataEnd + 1);
}

// One layer and the channels it must produce. The ids and data run in parallel, in the order of
// the channel entries in the record; id -1 is transparency, 0 to 2 are red, green and blue, and -2
// is the user mask.
struct ChannelCase {
    const char* what;
    RECT bounds;
    bool alphaAsTransparency;
    std::uint8_t alpha;  // of every pixel but the first, which gets firstAlpha
    std::uint8_t firstAlpha;
    std::vector<std::int16_t> ids;
    std::vector<Bytes> data;  // of each channel, tag included
};

TEST(WriterFile, ChannelDataRawOrRle)
{
    const std::uint8_t v = 0x60;  // red of every pixel; green 0x40, blue 0x20
    // The row table of a 200 x 10 channel: ten 16-bit counts, each saying that the row takes 4
    // bytes.
    const Bytes rle200 = Times(Hex("0004"), 10);
    // A run byte n above 128 repeats the next byte 257 - n times: 0x81 gives 128 and 0xB9 gives
    // 72, together the 200 samples of a row. Table and rows take 20 + 40 bytes against 2000 raw.
    const auto rows200 = [](std::uint8_t value) {
        return Times(Bytes{0x81, value, 0xB9, value}, 10);
    };
    // RLE is chosen only where table plus rows is strictly smaller than the raw samples. The
    // exception is the transparency channel beside a user mask: it is constant 0xFF and stays RLE
    // even for 2 x 2, where its 10 bytes exceed the 6 of raw. A user mask appears only if alpha is
    // not meant as transparency and some pixel is not opaque.
    const ChannelCase cases[] = {
        {"2 x 2 is raw: 8 is not below 4",
         RECT{0, 0, 2, 2},
         true,
         255,
         255,
         {-1, 0, 1, 2},
         {Hex("0000 FFFFFFFF"), Hex("0000 60606060"), Hex("0000 40404040"), Hex("0000 20202020")}},
        {"200 x 10 of one colour is RLE",
         RECT{0, 0, 200, 10},
         true,
         255,
         255,
         {-1, 0, 1, 2},
         {Concat({Hex("0001"), rle200, rows200(0xFF)}), Concat({Hex("0001"), rle200, rows200(v)}),
          Concat({Hex("0001"), rle200, rows200(0x40)}),
          Concat({Hex("0001"), rle200, rows200(0x20)})}},
        {"opaque transparency as a constant channel",
         RECT{5, 5, 205, 15},
         false,
         255,
         255,
         {-1, 0, 1, 2},
         {Concat({Hex("0001"), rle200, rows200(0xFF)}), Concat({Hex("0001"), rle200, rows200(v)}),
          Concat({Hex("0001"), rle200, rows200(0x40)}),
          Concat({Hex("0001"), rle200, rows200(0x20)})}},
        {"a tie stays raw: 8 + 8 equals 16",
         RECT{0, 0, 4, 4},
         true,
         255,
         255,
         {-1, 0, 1, 2},
         {Concat({Hex("0000"), Bytes(16, 0xFF)}), Concat({Hex("0000"), Bytes(16, v)}),
          Concat({Hex("0000"), Bytes(16, 0x40)}), Concat({Hex("0000"), Bytes(16, 0x20)})}},
        {"alpha in the transparency channel",
         RECT{0, 0, 2, 2},
         true,
         255,
         254,
         {-1, 0, 1, 2},
         {Hex("0000 FEFFFFFF"), Hex("0000 60606060"), Hex("0000 40404040"), Hex("0000 20202020")}},
        {"alpha as a user mask",
         RECT{0, 0, 2, 2},
         false,
         255,
         254,
         {-1, 0, 1, 2, -2},
         {Hex("0001 0002 0002 FFFF FFFF"), Hex("0000 60606060"), Hex("0000 40404040"),
          Hex("0000 20202020"), Hex("0000 FEFFFFFF")}},
        {"an empty layer",
         RECT{3, 3, 3, 8},
         true,
         255,
         255,
         {-1, 0, 1, 2},
         {Hex("0000"), Hex("0000"), Hex("0000"), Hex("0000")}},
        {"an empty layer, mask settings",
         RECT{3, 3, 9, 3},
         false,
         255,
         255,
         {-1, 0, 1, 2},
         {Hex("0000"), Hex("0000"), Hex("0000"), Hex("0000")}},
    };
    for (const ChannelCase& c : cases) {
        Scene scene = Canvas(4, 4);
        SceneLayer layer = MakeLayer(c.bounds, "c", 0xFF604020);
        for (std::size_t k = 3; k < layer.pixels.size(); k += 4) layer.pixels[k] = c.alpha;
        // The first pixel is set after the loop, which has given it the common alpha. An empty
        // layer has no pixel to set.
        if (!layer.pixels.empty()) layer.pixels[3] = c.firstAlpha;
        scene.layers.push_back(layer);
        const PsdSaveOptions options = AlphaOptions(c.alphaAsTransparency);
        const Bytes file = WriteAndRead(scene, &options);
        const Layout d = Walk(file);
        // These two sizes are asserted, not just expected, since the code after them indexes
        // records and channels by the case's own counts.
        ASSERT_EQ(d.records.size(), 1u) << c.what;
        const RecordSpan& record = d.records[0];
        ASSERT_EQ(record.channels.size(), c.ids.size()) << c.what;
        for (std::size_t k = 0; k < c.ids.size(); ++k) {
            EXPECT_EQ(record.channels[k].id, c.ids[k]) << c.what;
            EXPECT_EQ(record.channels[k].length, c.data[k].size()) << c.what << ", channel " << k;
            EXPECT_EQ(Slice(file, record.channels[k].tag, c.data[k].size()), c.data[k])
                << c.what << ", channel " << k;
        }
        ExpectConsistent(file, d);
    }
}

TEST(WriterFile, MergedImage)
{
    {
        Scene scene = Canvas(1, 1, 0x80C0A020);  // A 80, R C0, G A0, B 20
        const Bytes file = WriteAndRead(scene);
        const Layout d = Walk(file);
        // The merged image runs to the end of the file, so the slice also shows that nothing
        // follows it. Its colours are in the order red, green, blue, alpha, unlike the blue-first
        // pixels of the scene.
        EXPECT_EQ(Slice(file, d.merged, file.size() - d.merged), Hex("0000 C0 A0 20 80"));
    }
    {
        // No composite pixels: opaque white, four RLE channels of 255.
        Scene scene = Canvas(10, 10);
        scene.composite.clear();
        scene.layers.push_back(MakeLayer(RECT{0, 0, 3, 3}, "l"));
        const Bytes file = WriteAndRead(scene);
        const Layout d = Walk(file);
        Bytes expected = Hex("0001");
        // One table covers all the channels: 4 x 10 rows of 2 bytes each. 0xF7 repeats the next
        // byte 257 - 247 = 10 times, a full row. Together that is 160 bytes against 400 raw.
        const Bytes table = Times(Hex("0002"), 40);
        const Bytes rows = Times(Hex("F7FF"), 40);
        expected.insert(expected.end(), table.begin(), table.end());
        expected.insert(expected.end(), rows.begin(), rows.end());
        EXPECT_EQ(Slice(file, d.merged, file.size() - d.merged), expected);
    }
    {
        // 4 x 4 of one colour: 32 + 32 equals 64, so raw.
        const Bytes file = WriteAndRead(Canvas(4, 4, 0xFF112233));
        // A single tag serves the whole merged image, so the sizes of all four channels are
        // compared together and not one by one.
        const Layout d = Walk(file);
        Bytes expected = Hex("0000");
        for (std::uint8_t value : {0x11, 0x22, 0x33, 0xFF})
            expected.insert(expected.end(), 16, value);
        EXPECT_EQ(Slice(file, d.merged, file.size() - d.merged), expected);
    }
    {
        // 200 x 3 of one colour: RLE, channel after channel.
        const Bytes file = WriteAndRead(Canvas(200, 3, 0x80112233));
        const Layout d = Walk(file);
        Bytes expected = Hex("0001");
        // Twelve counts for 4 channels of 3 rows, all of them before the first row's data; 24 + 48
        // bytes beat 2400 raw.
        const Bytes table = Times(Hex("0004"), 12);
        expected.insert(expected.end(), table.begin(), table.end());
        for (std::uint8_t value : {0x11, 0x22, 0x33, 0x80}) {
            const Bytes rows = Times(Bytes{0x81, value, 0xB9, value}, 3);
            expected.insert(expected.end(), rows.begin(), rows.end());
        }
        EXPECT_EQ(Slice(file, d.merged, file.size() - d.merged), expected);
    }
}

TEST(WriterFile, TheCompositeBecomesTheOnlyLayer)
{
    const Bytes file = WriteAndRead(Canvas(30, 20, 0xFF010203));
    const Layout d = Walk(file);
    ASSERT_EQ(d.count, -1);
    const std::size_t at = d.records[0].offset;
    EXPECT_EQ(Slice(file, at, 16), Hex("00000000 00000000 00000014 0000001E"));
    // The blend fields come after the rectangle (16), the channel count (2) and four 6-byte
    // channel entries, at 42. They are the signature, the key "norm", opacity 255 and three zero
    // bytes.
    EXPECT_EQ(Slice(file, at + 42, 12), Hex("3842494D 6E6F726D FF 00 00 00"));
    // The name starts at 98: 54 bytes up to the end of the blend fields, 4 for the extra data
    // length, 4 for the empty mask data, and 4 + 32 for the blending ranges.
    EXPECT_EQ(Slice(file, at + 98, 4), Hex("00000000")) << "empty name";
    ExpectConsistent(file, d);
}

TEST(WriterFile, RowsTooLongForTheTableAreStoredRaw)
{
    // One row of the worst pattern (three bytes out for two in) encodes to
    // 45000 bytes; the other rows are constant, so RLE would be far smaller
    // in all, but readers take a row count above 32767 as negative: raw.
    constexpr std::int32_t kWidth = 30000, kHeight = 4;
    Scene scene = Canvas(2, 2);
    // Only the red samples of the first row are changed below. Green stays constant, so the two
    // channels show that the choice between raw and RLE is made for each channel.
    SceneLayer layer = MakeLayer(RECT{0, 0, kWidth, kHeight}, "wide");
    for (std::int32_t x = 0; x < kWidth; ++x)
        layer.pixels[4 * x + 2] = static_cast<std::uint8_t>((x + 1) / 2);
    scene.layers.push_back(layer);
    const Bytes file = WriteAndRead(scene);
    const Layout d = Walk(file);
    const std::vector<ChannelSpan>& channels = d.records[0].channels;
    EXPECT_EQ(U16At(file, channels[1].tag), 0) << "red is raw";
    EXPECT_EQ(channels[1].length, 2u + kWidth * kHeight);
    EXPECT_EQ(U16At(file, channels[2].tag), 1) << "green is RLE";
    ExpectConsistent(file, d);
    // The library's own reader takes the document back.
    TempFile copy(file);
    ASSERT_EQ(ZqPsdLoad_Open(copy.path(), ZQPSD_READER_MAX_SIDE, nullptr), ZQPSD_OK);
    Bytes pixels(4 * kWidth * kHeight);
    RECT rect{};
    EXPECT_EQ(
        ZqPsdLoad_GetImage(0, pixels.data(), static_cast<std::uint32_t>(pixels.size()), &rect),
        ZQPSD_OK);
    ZqPsdLoad_Close();
    EXPECT_EQ(pixels, layer.pixels);

    // A constant row of more than 128 x 32767 / 2 samples cannot either.
    constexpr std::int32_t kVeryWide = 128 * 16383 + 1;
    Scene wide = Canvas(2, 2);
    SceneLayer flat = MakeLayer(RECT{0, 0, kVeryWide, 1}, "flat");
    // One transparent pixel is what makes the writer add a user mask and with it the constant
    // transparency channel examined here; a fully opaque layer would have only four channels.
    flat.pixels[3] = 0;
    wide.layers.push_back(flat);
    const PsdSaveOptions options = AlphaOptions(false);
    const Bytes wideFile = WriteAndRead(wide, &options);
    const Layout w = Walk(wideFile);
    const std::vector<ChannelSpan>& flatChannels = w.records[0].channels;
    ASSERT_EQ(flatChannels.size(), 5u);
    EXPECT_EQ(U16At(wideFile, flatChannels[0].tag), 0) << "constant transparency, raw";
    EXPECT_EQ(flatChannels[0].length, 2u + kVeryWide);
    // The last sample of the raw row, after the 2-byte tag; this shows that the fill reaches the
    // end of the channel.
    EXPECT_EQ(wideFile.at(flatChannels[0].tag + 2 + kVeryWide - 1), 0xFF);
    ExpectConsistent(wideFile, w);
}

}  // namespace
