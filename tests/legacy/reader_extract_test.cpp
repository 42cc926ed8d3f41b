// Decoding layers and the composite into BGRA pixels: where each plane goes,
// how the user mask scales alpha, and how malformed planes fail.
#include "support/psd_builder.h"
#include "support/reader_session.h"
#include "zqpsd.h"

#include <gtest/gtest.h>
#include <string>

using namespace zqtest;

namespace {

using Pixels = std::vector<std::uint32_t>;

// Compression 0, with the samples stored as given. Their count has to match the plane's rectangle,
// because a raw plane has no length per row.
Channel Raw(std::int16_t id, Bytes samples)
{
    return Channel{id, 0, std::move(samples)};
}
// Compression 1, given the decoded samples just like Raw; the builder does the encoding. A test
// that needs exact or broken encoded bytes fills Channel's fourth field instead.
Channel Rle(std::int16_t id, Bytes samples)
{
    return Channel{id, 1, std::move(samples)};
}

// The document size is independent of the layer's bounds, so a layer may be smaller than the
// document, reach outside it or be far larger.
Document WithLayer(Layer layer, std::uint32_t width = 4, std::uint32_t height = 4)
{
    Document doc;
    doc.width = width;
    doc.height = height;
    doc.layers = {std::move(layer)};
    return doc;
}

// Runs build, open and extract in one step. The session lasts only for this call, so the pixels
// and rectangle come back in the returned Image. The status is checked with EXPECT because ASSERT
// macros can't be used in a function that returns a value.
Image ExtractLayer(const Document& doc, std::int32_t index = 0)
{
    ReaderSession session(Build(doc));
    EXPECT_EQ(session.status(), ZQPSD_OK);
    return Extract(index);
}

// Pixels are compared as 0xAARRGGBB numbers, so alpha is the top byte, which is byte 3 of each
// pixel in the BGRA buffer.
std::uint32_t Alpha(std::uint32_t pixel)
{
    return pixel >> 24;
}

// The first pixel takes the first sample of each plane, 1, 5 and 9, giving 0xFF010509. With three
// planes nothing writes alpha, which keeps the 0xFF of the white fill.
TEST(Composite, PlanesGoToRedGreenBlueThenAlpha)
{
    Document doc;
    doc.width = 2;
    doc.height = 2;
    doc.compositePlanes = {{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}};
    // Both compressions hold the same samples, so the expected pixels don't change.
    for (std::uint16_t compression : {0, 1}) {
        doc.compositeCompression = compression;
        ReaderSession session(Build(doc));
        ASSERT_EQ(session.status(), ZQPSD_OK);
        // Index -1 selects the composite; layers start at 0.
        Image image = Extract(-1);
        ASSERT_EQ(image.status, ZQPSD_OK);
        EXPECT_EQ(image.pixels, (Pixels{0xFF010509, 0xFF02060A, 0xFF03070B, 0xFF04080C}));
        EXPECT_EQ(image.rect.right, 2);
        EXPECT_EQ(image.rect.bottom, 2);
    }
}

// Planes are placed by position, not by id. With one plane only red is written, and green, blue
// and alpha keep 0xFF.
TEST(Composite, FewerOrMoreThanFourPlanes)
{
    Document doc;
    doc.width = 2;
    doc.height = 1;
    doc.channels = 1;
    doc.compositePlanes = {{0x10, 0x20}};
    {
        // The inner block closes this session before the next one opens. Only one document can be
        // open at a time, so a second open would be refused.
        ReaderSession session(Build(doc));
        EXPECT_EQ(Extract(-1).pixels, (Pixels{0xFF10FFFF, 0xFF20FFFF}));
    }
    // Planes four and five both go to alpha; the fifth stays.
    doc.channels = 5;
    doc.compositeCompression = 1;
    doc.compositePlanes = {{1, 1}, {2, 2}, {3, 3}, {0x40, 0x41}, {0x50, 0x51}};
    ReaderSession session(Build(doc));
    // Alpha is 0x50 and 0x51 from the fifth plane, not 0x40 and 0x41 from the fourth.
    EXPECT_EQ(Extract(-1).pixels, (Pixels{0x50010203, 0x51010203}));
}

// Ten bytes are far too few in either form: a raw plane takes 300 x 300 = 90000 bytes, and the RLE
// row counts alone take 2 bytes for each of 300 rows in every plane. Opening still succeeds,
// because the image data is decoded only on extraction.
TEST(Composite, TruncatedDataIs303WithWhiteBufferAndRectUntouched)
{
    for (std::uint16_t compression : {0, 1}) {
        Document doc;
        doc.width = 300;
        doc.height = 300;
        doc.compositeCompression = compression;
        doc.compositeEncoded = Bytes(10, 0);
        ReaderSession session(Build(doc));
        ASSERT_EQ(session.status(), ZQPSD_OK);
        Image image = Extract(-1);
        EXPECT_EQ(image.status, ZQPSD_ERR_OUT_OF_BOUNDS);
        // -7 is the value the rectangle holds before the call, so finding it afterwards shows that
        // a failed extraction doesn't write it.
        EXPECT_EQ(image.rect.left, -7);
        EXPECT_EQ(image.pixels, Pixels(300 * 300, 0xFFFFFFFF));
    }
}

TEST(Layer, ChannelsRawAndRle)
{
    for (std::uint16_t compression : {0, 1}) {
        Layer layer;
        // Bounds are given as left, top, right, bottom, with right and bottom exclusive: 3 - 1 = 2
        // columns and 2 - 1 = 1 row.
        layer.bounds = {1, 1, 3, 2};  // 2 x 1
        // Layer planes are placed by channel id: -1 is alpha, 0 red, 1 green and 2 blue. The first
        // pixel is therefore 0x80 for alpha, then 0x11, 0x21 and 0x31.
        layer.channels = {
            Channel{-1, compression, {0x80, 0x00}}, Channel{0, compression, {0x11, 0x12}},
            Channel{1, compression, {0x21, 0x22}}, Channel{2, compression, {0x31, 0x32}}};
        Image image = ExtractLayer(WithLayer(layer));
        ASSERT_EQ(image.status, ZQPSD_OK);
        EXPECT_EQ(image.pixels, (Pixels{0x80112131, 0x00122232}));
        EXPECT_EQ(image.rect.left, 1);
        EXPECT_EQ(image.rect.right, 3);
    }
}

TEST(Layer, WithoutTransparencyOrChannelsStaysOpaqueWhite)
{
    Layer layer;
    // The full 2 x 1 layer is returned with its negative corner; nothing is clipped to the
    // document.
    layer.bounds = {-2, -1, 0, 0};  // reaches outside the document
    layer.channels = {Raw(0, {1, 2})};
    Image image = ExtractLayer(WithLayer(layer));
    EXPECT_EQ(image.pixels, (Pixels{0xFF01FFFF, 0xFF02FFFF}));
    EXPECT_EQ(image.rect.left, -2);
    EXPECT_EQ(image.rect.top, -1);

    // With no channel at all the extraction still succeeds in giving two pixels, and they are just
    // the white fill.
    layer.channels.clear();
    EXPECT_EQ(ExtractLayer(WithLayer(layer)).pixels, Pixels(2, 0xFFFFFFFF));
}

// The 2 x 1 layer needs 2 x 4 = 8 bytes, so 7 is refused. Index 1 is refused as well, since the
// document has one layer. The 0x33 pattern and the -7 rectangle show that neither refusal writes
// anything.
TEST(Layer, BufferSizeRules)
{
    Layer layer;
    layer.bounds = {0, 0, 2, 1};
    layer.channels = {Raw(0, {1, 2})};
    ReaderSession session(Build(WithLayer(layer)));
    ASSERT_EQ(session.status(), ZQPSD_OK);
    std::uint8_t buffer[12];
    std::memset(buffer, 0x33, sizeof buffer);
    RECT rect{-7, -7, -7, -7};
    EXPECT_EQ(ZqPsdLoad_GetImage(0, buffer, 7, &rect), ZQPSD_ERR_COMPRESSION_OR_SIZE);
    EXPECT_EQ(ZqPsdLoad_GetImage(1, buffer, 12, &rect), ZQPSD_ERR_BAD_INDEX);
    for (std::uint8_t b : buffer) EXPECT_EQ(b, 0x33);
    EXPECT_EQ(rect.left, -7);
    // A larger buffer is accepted and its extra bytes are white.
    EXPECT_EQ(ZqPsdLoad_GetImage(0, buffer, 12, &rect), ZQPSD_OK);
    // Byte 2 is the red sample of the first pixel, as the bytes run blue, green, red, alpha.
    EXPECT_EQ(buffer[2], 1);
    for (int i = 8; i < 12; ++i) EXPECT_EQ(buffer[i], 0xFF);
}

// One side of zero is enough to make a layer empty. The third rectangle is 0 - 5 = -5 wide but has
// height 0, and it counts as empty rather than as a bad size.
TEST(Layer, EmptyRectangleNeedsNoBuffer)
{
    for (Rect bounds : {Rect{5, 5, 5, 9}, Rect{5, 5, 9, 5}, Rect{5, 5, 0, 5}}) {
        Layer layer;
        layer.bounds = bounds;
        layer.channels = {Raw(0, {}), Rle(-1, {})};
        ReaderSession session(Build(WithLayer(layer)));
        std::uint8_t buffer[8] = {};
        RECT rect{};
        EXPECT_EQ(ZqPsdLoad_GetImage(0, buffer, 0, &rect), ZQPSD_OK);
        // A buffer that isn't needed is still filled with white over the whole size passed in.
        EXPECT_EQ(ZqPsdLoad_GetImage(0, buffer, 8, &rect), ZQPSD_OK);
        for (std::uint8_t b : buffer) EXPECT_EQ(b, 0xFF);
        EXPECT_EQ(rect.right, bounds.right);
    }
}

// A 4 x 2 layer with alpha 200 and a 2 x 2 user mask over its middle columns.
Layer MaskedLayer(std::uint8_t defaultColor, std::uint8_t maskFlags)
{
    Layer layer;
    layer.bounds = {0, 0, 4, 2};
    // The mask plane has 4 samples where the others have 8, because channel -2 is sized by the
    // mask's rectangle and not by the layer's bounds.
    layer.channels = {Raw(-1, Bytes(8, 200)), Raw(0, Bytes(8, 1)), Raw(1, Bytes(8, 2)),
                      Raw(2, Bytes(8, 3)), Raw(-2, {128, 255, 0, 64})};
    layer.maskData = MaskData({1, 0, 3, 2}, defaultColor, maskFlags);
    return layer;
}

TEST(UserMask, ScalesAlphaInsideAndDefaultColourOutside)
{
    Image black = ExtractLayer(WithLayer(MaskedLayer(0, 0)));
    ASSERT_EQ(black.status, ZQPSD_OK);
    std::vector<std::uint32_t> alpha;
    for (std::uint32_t p : black.pixels) alpha.push_back(Alpha(p));
    // Inside the mask, alpha becomes alpha x sample / 255 rounded down: 200 x 128 / 255 = 100, 200
    // x 255 / 255 = 200 and 200 x 64 / 255 = 50. Columns 0 and 3 lie outside and take the default
    // colour 0 as their sample.
    EXPECT_EQ(alpha, (std::vector<std::uint32_t>{0, 100, 200, 0, 0, 0, 50, 0}));
    // The colours aren't multiplied by alpha; they stay 1, 2 and 3 even where the mask halves it.
    EXPECT_EQ(black.pixels[1] & 0xFFFFFF, 0x010203u);

    Image white = ExtractLayer(WithLayer(MaskedLayer(255, 0)));
    alpha.clear();
    for (std::uint32_t p : white.pixels) alpha.push_back(Alpha(p));
    // A default colour of 255 scales by 255 / 255, so the outer columns keep 200 while the inner
    // ones are as before.
    EXPECT_EQ(alpha, (std::vector<std::uint32_t>{200, 100, 200, 200, 200, 0, 50, 200}));

    // Disabled: the plane is consumed and changes nothing.
    Image disabled = ExtractLayer(WithLayer(MaskedLayer(0, 2)));
    for (std::uint32_t p : disabled.pixels) EXPECT_EQ(Alpha(p), 200u);
}

TEST(UserMask, LargerThanOrMissingTheLayer)
{
    Layer layer;
    // The mask is 4 x 4 and starts one pixel up and left of the layer, so layer pixel (x, y) reads
    // sample (y + 1) x 4 + (x + 1). Pixel (0, 0) reads sample 5, which is 50, and pixel (1, 1)
    // reads sample 10, which is 100. Without a transparency plane alpha starts at 255, so the
    // samples come out unchanged.
    layer.bounds = {0, 0, 2, 2};
    Bytes samples(16);
    for (int k = 0; k < 16; ++k) samples[k] = static_cast<std::uint8_t>(k * 10);
    layer.channels = {Rle(-2, samples)};
    layer.maskData = MaskData({-1, -1, 3, 3}, 0, 0);
    std::vector<std::uint32_t> alpha;
    for (std::uint32_t p : ExtractLayer(WithLayer(layer)).pixels) alpha.push_back(Alpha(p));
    EXPECT_EQ(alpha, (std::vector<std::uint32_t>{50, 60, 90, 100}));

    layer.channels = {Raw(-2, Bytes(4, 0))};
    // This mask doesn't touch the layer, so every pixel takes the default colour. The stored
    // samples are 0, and the later run with default 255 would give 0 if they were used.
    layer.maskData = MaskData({10, 10, 12, 12}, 0, 0);
    for (std::uint32_t p : ExtractLayer(WithLayer(layer)).pixels) EXPECT_EQ(Alpha(p), 0u);
    layer.maskData = MaskData({10, 10, 12, 12}, 255, 0);
    for (std::uint32_t p : ExtractLayer(WithLayer(layer)).pixels) EXPECT_EQ(Alpha(p), 255u);
}

// Planes act in stored order. The mask brings 10 and 20 down to 0, then the second transparency
// plane writes 30 and 40 over that and isn't scaled, because no mask follows it.
TEST(UserMask, TransparencyAfterTheMaskOverwritesIt)
{
    Layer layer;
    layer.bounds = {0, 0, 2, 1};
    layer.channels = {Raw(-1, {10, 20}), Raw(-2, {0, 0}), Raw(-1, {30, 40})};
    layer.maskData = MaskData({0, 0, 2, 1}, 0, 0);
    Image image = ExtractLayer(WithLayer(layer));
    EXPECT_EQ(Alpha(image.pixels[0]), 30u);
    EXPECT_EQ(Alpha(image.pixels[1]), 40u);
}

TEST(UserMask, RepeatedPlanesScaleAgainUntilTransparencyResetsThem)
{
    // Outside the 1 x 1 mask each plane scales alpha by the default colour
    // 128 once more; a transparency plane in between starts afresh. A plane
    // that fails leaves the earlier ones applied.
    struct Case {
        std::vector<Channel> channels;
        std::int32_t status;
        std::uint32_t inside, outside;
    };
    // In the first case the outer pixel goes 200, 100, 50, 25, rounding down at each step. In the
    // second, alpha restarts at 90 and is scaled once to 45. In the third, both pixels reach 200 x
    // 128 / 255 = 100 before the red plane fails: its row has a count of one byte, which yields
    // one sample where two are needed.
    const Case cases[] = {
        {{Raw(-1, {200, 200}), Raw(-2, {255}), Raw(-2, {255}), Raw(-2, {255})}, ZQPSD_OK, 200, 25},
        {{Raw(-1, {200, 200}), Raw(-2, {255}), Raw(-1, {90, 90}), Raw(-2, {255})},
         ZQPSD_OK,
         90,
         45},
        {{Raw(-1, {200, 200}), Raw(-2, {128}), Channel{0, 1, {}, Bytes{0, 1, 0x00}}},
         ZQPSD_ERR_BAD_RLE,
         100,
         100},
    };
    for (const Case& c : cases) {
        Layer layer;
        layer.bounds = {0, 0, 2, 1};
        layer.channels = c.channels;
        // The mask covers the first pixel only, so that pixel is the inside value and the second
        // the outside one. Bytes 3 and 7 are their alphas.
        layer.maskData = MaskData({0, 0, 1, 1}, 128, 0);
        ReaderSession session(Build(WithLayer(layer)));
        ASSERT_EQ(session.status(), ZQPSD_OK);
        std::uint8_t pixels[8];
        RECT rect;
        EXPECT_EQ(ZqPsdLoad_GetImage(0, pixels, sizeof pixels, &rect), c.status);
        EXPECT_EQ(pixels[3], c.inside);
        EXPECT_EQ(pixels[7], c.outside);
    }
}

TEST(UserMask, LayerWithoutPixelsButBillionsOfRowsCostsNothing)
{
    Layer layer;
    // The width is 0, but the height is 64 + 2^31 rows, more than a signed 32-bit number holds.
    // There is no time limit here: a loop over the rows for each mask plane would show only as a
    // very slow test.
    layer.bounds = {0, INT32_MIN, 0, 64};
    layer.channels = {Raw(-2, {}), Raw(-2, {})};
    layer.maskData = MaskData({0, 0, 0, 0}, 0, 0);
    Image image = ExtractLayer(WithLayer(layer));
    EXPECT_EQ(image.status, ZQPSD_OK);
    EXPECT_EQ(image.rect.top, INT32_MIN);
}

TEST(OtherChannels, AreDecodedButNotPlaced)
{
    Layer layer;
    layer.bounds = {0, 0, 2, 1};
    // Channel 3 is stored before red, and channel -4 before green. Red and green land correctly
    // only if the reader ends up just past each of them. The two 9s appear nowhere, and blue and
    // alpha keep the white fill.
    layer.channels = {Rle(3, {9, 9}), Raw(0, {1, 2}), Raw(-4, {}), Raw(1, {3, 4})};
    layer.maskData = MaskData({0, 0, 0, 0}, 0, 0);
    EXPECT_EQ(ExtractLayer(WithLayer(layer)).pixels, (Pixels{0xFF0103FF, 0xFF0204FF}));
}

TEST(OtherChannels, RealUserMaskUsesTheSecondRectangle)
{
    // Mask data of 36 bytes: a 1 x 1 pixel mask, then the 2 x 2 rectangle of
    // the real user mask (channel -3), as files with a vector mask have it.
    Layer layer;
    layer.bounds = {0, 0, 2, 2};
    // The first 18 bytes are the rectangle (16), the default colour and the flags. The second
    // group has its flags and default colour ahead of its rectangle, so it fills bytes 18 to 35
    // exactly.
    layer.maskData = MaskData({0, 0, 1, 1}, 255, 0, 36);
    Bytes second;
    second.push_back(0);  // flags
    second.push_back(0);  // default colour
    PutRect(second, {0, 0, 2, 2});
    std::copy(second.begin(), second.end(), layer.maskData.begin() + 18);
    layer.channels = {Raw(-1, Bytes(4, 255)), Raw(-2, {0}),         Rle(-3, {1, 2, 3, 4}),
                      Raw(0, {5, 6, 7, 8}),   Raw(1, {5, 6, 7, 8}), Raw(2, {5, 6, 7, 8})};
    Image image = ExtractLayer(WithLayer(layer));
    ASSERT_EQ(image.status, ZQPSD_OK);
    // Only the mask in channel -2 scales alpha: its single 0 clears the first pixel and the
    // default 255 keeps the rest. If the samples of channel -3 were applied too, the alphas would
    // fall to 2, 3 and 4.
    EXPECT_EQ(image.pixels, (Pixels{0x00050505, 0xFF060606, 0xFF070707, 0xFF080808}));
}

// One RLE plane given byte for byte. Failing cases leave out the last field, so red is empty there
// and isn't looked at.
struct RleCase {
    const char* what;
    std::int32_t width;
    std::int32_t height;
    Bytes encoded;  // row counts, then rows
    std::int32_t expected;
    Bytes red;  // the decoded red samples on success
};

// GoogleTest finds this overload by the argument's type and prints the case by its text instead of
// dumping its bytes.
void PrintTo(const RleCase& c, std::ostream* os)
{
    *os << c.what;
}

class RleRows : public ::testing::TestWithParam<RleCase> {};

TEST_P(RleRows, DecodeOrFail)
{
    const RleCase& c = GetParam();
    Layer layer;
    layer.bounds = {0, 0, c.width, c.height};
    // Red is written exactly as the table gives it. The raw green plane behind it is a marker:
    // 0x77 in every pixel shows that the reader found the start of the next channel.
    layer.channels = {Channel{0, 1, {}, c.encoded}, Raw(1, Bytes(c.width * c.height, 0x77))};
    ReaderSession session(Build(WithLayer(layer, 200, 4)));
    // Faults in the RLE data don't stop the document from opening; they appear when the layer is
    // extracted.
    ASSERT_EQ(session.status(), ZQPSD_OK);
    Image image = Extract(0);
    EXPECT_EQ(image.status, c.expected) << c.what;
    if (c.expected == ZQPSD_OK) {
        Bytes red;
        for (std::uint32_t p : image.pixels) {
            red.push_back(static_cast<std::uint8_t>(p >> 16));
            EXPECT_EQ((p >> 8) & 0xFF, 0x77u) << c.what << ": next channel misplaced";
        }
        EXPECT_EQ(red, c.red) << c.what;
    } else {
        EXPECT_EQ(image.rect.left, -7) << c.what;
        // Green is intact in the file but isn't placed either, so extraction stops at the failing
        // plane.
        for (std::uint32_t p : image.pixels) EXPECT_EQ(p, 0xFFFFFFFFu) << c.what;
    }
}

// Counts up from first, wrapping from 255 to 0.
Bytes Seq(std::size_t n, std::uint8_t first = 0)
{
    Bytes out(n);
    for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(first + i);
    return out;
}

// Row counts take two bytes, high byte first. A run byte n up to 127 copies the next n + 1 bytes;
// from 129 up it repeats the next byte 257 - n times, so 0xFD gives four and 0xFC five. In
// "mixed", 0xFF 7 gives 7, 7 and 1 8 9 gives 8, 9. Where a literal reads past its row, row 0 takes
// 0xFF, 9, 1, 10, and row 1 starts again at that 0xFF: two 9s, then 10, 11.
INSTANTIATE_TEST_SUITE_P(
    Table, RleRows,
    ::testing::Values(
        RleCase{"literal", 4, 1, {0, 5, 3, 1, 2, 3, 4}, ZQPSD_OK, {1, 2, 3, 4}},
        RleCase{"repeat", 4, 1, {0, 2, 0xFD, 7}, ZQPSD_OK, {7, 7, 7, 7}},
        RleCase{"mixed", 4, 1, {0, 5, 0xFF, 7, 1, 8, 9}, ZQPSD_OK, {7, 7, 8, 9}},
        RleCase{"128 after a full row ends it",
                4,
                1,
                {0, 4, 0xFD, 7, 0x80, 0x55},
                ZQPSD_OK,
                {7, 7, 7, 7}},
        RleCase{"any other run after a full row", 4, 1, {0, 4, 0xFD, 7, 0, 9}, ZQPSD_ERR_BAD_RLE},
        RleCase{
            "128 inside a row leaves it short", 4, 1, {0, 4, 0xFF, 7, 0x80, 1}, ZQPSD_ERR_BAD_RLE},
        RleCase{"literal longer than the row", 4, 1, {0, 6, 4, 1, 2, 3, 4, 5}, ZQPSD_ERR_BAD_RLE},
        RleCase{"repeat longer than the row", 4, 1, {0, 2, 0xFC, 7}, ZQPSD_ERR_BAD_RLE},
        RleCase{"short row", 4, 1, {0, 2, 0xFE, 7}, ZQPSD_ERR_BAD_RLE},
        RleCase{"zero row count", 4, 1, {0, 0, 0xFD, 7}, ZQPSD_ERR_BAD_RLE},
        RleCase{"row count 0x8000 reads negative", 4, 1, {0x80, 0, 0xFD, 7}, ZQPSD_ERR_BAD_RLE},
        // A negative count would move the rows back over decoded bytes.
        RleCase{"width 0, negative row count", 0, 2, {0xFF, 0xFE, 0, 0}, ZQPSD_ERR_BAD_RLE},
        // The failing plane's first row was placed, then taken back.
        RleCase{"a bad second row takes back the first",
                4,
                2,
                {0, 2, 0, 2, 0xFD, 7, 0xFE, 7},
                ZQPSD_ERR_BAD_RLE},
        // Row 0 declares one byte but its literal reads four; row 1 still
        // starts after that one byte.
        RleCase{"literal reading past its row's end",
                4,
                2,
                {0, 1, 0, 5, 3, 0xFF, 9, 1, 10, 11},
                ZQPSD_OK,
                {0xFF, 9, 1, 10, 9, 9, 10, 11}},
        RleCase{"width 0, empty row", 0, 1, {0, 0}, ZQPSD_OK, {}},
        RleCase{"width 0, only 128", 0, 1, {0, 1, 0x80}, ZQPSD_OK, {}},
        RleCase{"width 0, any run", 0, 1, {0, 2, 0, 5}, ZQPSD_ERR_BAD_RLE},
        RleCase{"height 0 reads nothing", 3, 0, {}, ZQPSD_OK, {}},
        RleCase{"largest literal", 128, 1, Bytes{0, 129, 0x7F} + Seq(128), ZQPSD_OK, Seq(128)},
        RleCase{"largest repeat", 128, 1, {0, 2, 0x81, 9}, ZQPSD_OK, Bytes(128, 9)}),
    [](const auto& test) {
        // GoogleTest accepts only letters, digits and underscores in these names and needs them to
        // be unique, so two texts must not differ in punctuation alone.
        std::string name;
        for (char c : std::string(test.param.what)) name += std::isalnum(c) ? c : '_';
        return name;
    });

// Extracts a layer whose channel data runs to the end of the file: the
// composite after it has no planes.
Image ExtractLastInFile(const Layer& layer)
{
    Document doc = WithLayer(layer, 1, 1);
    // With no planes to hold, the composite needs no sample bytes, and the document opens although
    // nothing is left to read after the layer.
    doc.channels = 0;
    doc.compositeEncoded = Bytes{};
    ReaderSession session(Build(doc));
    EXPECT_EQ(session.status(), ZQPSD_OK);
    return Extract(0);
}

TEST(Hardening, RunsReadingPastTheFileAre303)
{
    // The layer's only row claims a literal of 128 bytes; the file ends first.
    Layer layer;
    layer.bounds = {0, 0, 200, 1};
    // The row count is 0x7FFF, so the row's own length doesn't stop the run. The run byte 0x7F
    // asks for 128 samples and three are stored.
    layer.channels = {Channel{0, 1, {}, Bytes{0x7F, 0xFF, 0x7F, 1, 2, 3}}};
    Image image = ExtractLastInFile(layer);
    EXPECT_EQ(image.status, ZQPSD_ERR_OUT_OF_BOUNDS);
    EXPECT_EQ(image.rect.left, -7);
    EXPECT_EQ(image.pixels, Pixels(200, 0xFFFFFFFF));
}

TEST(Hardening, RawPlaneLongerThanTheFileIs303AfterEarlierPlanes)
{
    Layer layer;
    layer.bounds = {0, 0, 100, 100};
    // Green needs 100 x 100 = 10000 bytes and has 50. Unlike a single failing plane's own samples,
    // the red plane completed before it stays in the buffer.
    layer.channels = {Raw(0, Bytes(10000, 1)), Channel{1, 0, {}, Bytes(50, 2)}};
    Image image = ExtractLastInFile(layer);
    EXPECT_EQ(image.status, ZQPSD_ERR_OUT_OF_BOUNDS);
    EXPECT_EQ(image.pixels, Pixels(10000, 0xFF01FFFF));  // red placed, green not
}

TEST(Hardening, LayersNoBufferCanHoldAreRefusedWithNothingWritten)
{
    // The first two sizes need 2^32 bytes or more, the next two have negative sides, and the last
    // is 2^32 - 1 columns wide, which a signed 32-bit width can't hold. All of them open normally;
    // the size is judged on extraction.
    for (Rect bounds : {Rect{0, 0, 100000, 100000}, Rect{0, 0, 65536, 16384}, Rect{0, 0, -2, 3},
                        Rect{0, 0, -2, -3}, Rect{INT32_MIN, 0, INT32_MAX, 1}}) {
        Layer layer;
        layer.bounds = bounds;
        ReaderSession session(Build(WithLayer(layer)));
        ASSERT_EQ(session.status(), ZQPSD_OK);
        std::uint8_t buffer[16];
        std::memset(buffer, 0x42, sizeof buffer);
        RECT rect{-7, -7, -7, -7};
        // The wrapped 32-bit product of 65536 x 16384 x 4 would be 0.
        EXPECT_EQ(ZqPsdLoad_GetImage(0, buffer, sizeof buffer, &rect),
                  ZQPSD_ERR_COMPRESSION_OR_SIZE);
        for (std::uint8_t b : buffer) EXPECT_EQ(b, 0x42);
        EXPECT_EQ(rect.left, -7);
    }
}

TEST(Hardening, MaskPlanesNoBufferCanHoldAre301)
{
    // 70000 x 70000 is 4.9 billion samples, beyond 32 bits, and -5 x 5 is negative. A bad mask
    // size has a different status from a bad layer size, and the red plane placed before it
    // remains.
    for (Rect mask : {Rect{0, 0, 70000, 70000}, Rect{0, 0, -5, 5}}) {
        Layer layer;
        layer.bounds = {0, 0, 2, 1};
        layer.channels = {Raw(0, {1, 2}), Channel{-2, 1, {}, Bytes(64, 0)}};
        layer.maskData = MaskData(mask, 0, 0);
        ReaderSession session(Build(WithLayer(layer)));
        ASSERT_EQ(session.status(), ZQPSD_OK);
        Image image = Extract(0);
        EXPECT_EQ(image.status, ZQPSD_ERR_INVALID);
        EXPECT_EQ(image.pixels, (Pixels{0xFF01FFFF, 0xFF02FFFF}));
    }
}

TEST(Hardening, MaskFarFromTheLayerDoesNotOverflow)
{
    Layer layer;
    layer.bounds = {INT32_MAX - 2, INT32_MAX - 1, INT32_MAX, INT32_MAX};
    layer.channels = {Raw(-2, {10, 20, 30, 40})};
    // The left edges lie 2^32 - 3 apart, so a 32-bit difference would wrap to a small number. Both
    // pixels are outside the mask and must take the default colour 0, not one of the nonzero
    // samples.
    layer.maskData = MaskData({INT32_MIN, INT32_MIN, INT32_MIN + 2, INT32_MIN + 2}, 0, 0);
    Image image = ExtractLayer(WithLayer(layer));
    ASSERT_EQ(image.status, ZQPSD_OK);
    for (std::uint32_t p : image.pixels) EXPECT_EQ(Alpha(p), 0u);
}

}  // namespace
