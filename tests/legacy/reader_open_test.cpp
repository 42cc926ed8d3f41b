// Opening documents: the reader slot, the header checks, the section walk,
// the layer records and the layer information they give.
#include "support/psd_builder.h"
#include "support/reader_session.h"
#include "support/temp_file.h"
#include "zqpsd.h"

#include <functional>
#include <gtest/gtest.h>
#include <string>

using namespace zqtest;

namespace {

// Gives alpha, red, green and blue one raw plane each, filled with 0x40. The bounds must not have
// a negative area, as the product is turned into an unsigned size.
Layer SimpleLayer(Rect bounds, const std::string& name = "layer")
{
    Layer layer;
    layer.bounds = bounds;
    const auto size =
        static_cast<std::size_t>(ZqPsd_RectWidth(&bounds) * ZqPsd_RectHeight(&bounds));
    for (std::int16_t id : {-1, 0, 1, 2}) layer.channels.push_back({id, 0, Bytes(size, 0x40)});
    layer.name = name;
    return layer;
}

// The valid 4 x 3 document that other tests start from and then damage. Its composite is left to
// the builder.
Document OneLayerDocument()
{
    Document doc;
    doc.width = 4;
    doc.height = 3;
    doc.layers.push_back(SimpleLayer({0, 0, 2, 2}));
    return doc;
}

// The version is the same before any document is opened and while one is open.
TEST(Library, VersionNeedsNoDocument)
{
    EXPECT_EQ(ZqPsdLoad_GetVersion(), 104);
    EXPECT_EQ(ZqPsd_GetVersion(), 104);
    ReaderSession session(Build(OneLayerDocument()));
    ASSERT_EQ(session.status(), ZQPSD_OK);
    EXPECT_EQ(ZqPsd_GetVersion(), 104);
}

// Opens and closes by hand, since a ReaderSession would hide the very transitions under test:
// empty, open, refused second open, closed, failed open.
TEST(ReaderSlot, FollowsItsStateTable)
{
    PsdLayerInfo info;
    // The pattern and its copy show that a call without a document leaves the caller's structure
    // exactly as it was.
    std::memset(&info, 0x5A, sizeof info);
    const PsdLayerInfo before = info;
    std::uint8_t pixels[16];
    RECT rect{};
    ZqPsdLoad_Close();  // without a document: nothing happens
    EXPECT_EQ(ZqPsdLoad_GetLayerCount(), ZQPSD_ERR_NOT_OPEN);
    EXPECT_EQ(ZqPsdLoad_GetImageInfo(&info), ZQPSD_ERR_NOT_OPEN);
    EXPECT_EQ(std::memcmp(&info, &before, sizeof info), 0);
    EXPECT_EQ(ZqPsdLoad_GetImage(0, pixels, sizeof pixels, &rect), ZQPSD_ERR_NOT_OPEN);

    TempFile first(Build(OneLayerDocument()));
    // This document has no layers and the first has one, so the layer count tells which of them is
    // open.
    TempFile second(Build(Document{}));
    ASSERT_EQ(ZqPsdLoad_Open(first.path(), 30001, nullptr), ZQPSD_OK);
    EXPECT_EQ(ZqPsdLoad_Open(second.path(), 30001, nullptr), ZQPSD_ERR_ALREADY_OPEN);
    EXPECT_EQ(ZqPsdLoad_GetLayerCount(), 1);  // still the first document
    ZqPsdLoad_Close();
    // Closing twice is allowed; the second call finds an empty slot and does nothing.
    ZqPsdLoad_Close();
    EXPECT_EQ(ZqPsdLoad_GetLayerCount(), ZQPSD_ERR_NOT_OPEN);
    ASSERT_EQ(ZqPsdLoad_Open(second.path(), 30001, nullptr), ZQPSD_OK);
    EXPECT_EQ(ZqPsdLoad_GetLayerCount(), 0);
    ZqPsdLoad_Close();

    // A failed open leaves the slot empty and the next open is accepted.
    TempFile bad(Bytes(40, 0));
    // Forty zero bytes hold only zero section lengths, so the walk stays inside the file and the
    // signature check is what refuses it.
    EXPECT_EQ(ZqPsdLoad_Open(bad.path(), 30001, nullptr), ZQPSD_ERR_NOT_PSD);
    EXPECT_EQ(ZqPsdLoad_GetLayerCount(), ZQPSD_ERR_NOT_OPEN);
    // The third argument is an address that can't be read, and the open succeeds, so the reader
    // doesn't look at what it points to.
    EXPECT_EQ(ZqPsdLoad_Open(first.path(), 30001, reinterpret_cast<const void*>(0x1)), ZQPSD_OK);
    ZqPsdLoad_Close();
}

TEST(ReaderOpen, MissingAndEmptyFilesAreRefused)
{
    EXPECT_EQ(ZqPsdLoad_Open("/nonexistent/dir/file.psd", 30001, nullptr), ZQPSD_ERR_FILE);
    // An empty file gets the same status as a missing one, whereas a file of a single byte is
    // reported as out of bounds.
    TempFile empty(Bytes{});
    EXPECT_EQ(ZqPsdLoad_Open(empty.path(), 30001, nullptr), ZQPSD_ERR_FILE);
    EXPECT_EQ(ZqPsdLoad_GetLayerCount(), ZQPSD_ERR_NOT_OPEN);
}

// One row of the table: a change made to a valid document and the status that opening it must
// give.
struct OpenCase {
    const char* what;
    std::function<void(Document&)> change;
    std::int32_t expected;
    // Placed last with a default, so that only the rows about the size limit have to give it.
    std::uint32_t maxSize = 30001;
};

void PrintTo(const OpenCase& c, std::ostream* os)
{
    *os << c.what;
}

class ReaderOpenCases : public ::testing::TestWithParam<OpenCase> {};

// The change is made before the file is built, so each case starts from a fresh valid document and
// no fault carries over to the next.
TEST_P(ReaderOpenCases, GivesTheStatusOfTheFirstFault)
{
    Document doc = OneLayerDocument();
    GetParam().change(doc);
    ReaderSession session(Build(doc), GetParam().maxSize);
    EXPECT_EQ(session.status(), GetParam().expected) << GetParam().what;
}

// Rows with two faults fix the order of the checks: size comes before depth, and depth before
// colour mode. The size limit is inclusive, so height 10 passes with maxSize 10 and 30001 passes
// with 30001. Channel counts are accepted from 0 to 23.
INSTANTIATE_TEST_SUITE_P(
    Table, ReaderOpenCases,
    ::testing::Values(
        OpenCase{"conforming", [](Document&) {}, ZQPSD_OK},
        OpenCase{"signature", [](Document& d) { d.signature = "8BPX"; }, ZQPSD_ERR_NOT_PSD},
        OpenCase{"version 2", [](Document& d) { d.version = 2; }, ZQPSD_ERR_NOT_PSD},
        OpenCase{"23 channels", [](Document& d) { d.channels = 23; }, ZQPSD_OK},
        OpenCase{"24 channels", [](Document& d) { d.channels = 24; }, ZQPSD_ERR_NOT_PSD},
        OpenCase{"0 channels", [](Document& d) { d.channels = 0; }, ZQPSD_OK},
        OpenCase{"0 x 0 document", [](Document& d) { d.width = d.height = 0; }, ZQPSD_OK},
        OpenCase{"CMYK", [](Document& d) { d.mode = 4; }, ZQPSD_ERR_NOT_RGB},
        OpenCase{"grayscale", [](Document& d) { d.mode = 1; }, ZQPSD_ERR_NOT_RGB},
        OpenCase{"16-bit RGB", [](Document& d) { d.depth = 16; }, ZQPSD_ERR_NOT_8BIT},
        OpenCase{"16-bit grayscale reports depth first",
                 [](Document& d) {
                     // Both depth and mode are wrong here. Swapping the two checks would turn the
                     // result into ZQPSD_ERR_NOT_RGB.
                     d.depth = 16;
                     d.mode = 1;
                 },
                 ZQPSD_ERR_NOT_8BIT},
        OpenCase{"too large and 16-bit reports size first",
                 [](Document& d) {
                     d.width = 40000;
                     d.depth = 16;
                 },
                 ZQPSD_ERR_TOO_LARGE},
        OpenCase{"width at the limit",
                 [](Document& d) {
                     d.width = 30001;
                     d.height = 30001;
                     // Three planes of this size would take about 2.7 GB. Opening doesn't decode
                     // the composite, so the test can leave its data empty.
                     d.compositeEncoded = Bytes{};
                 },
                 ZQPSD_OK},
        OpenCase{"width above the limit",
                 [](Document& d) {
                     d.width = 30002;
                     d.height = 1;
                 },
                 ZQPSD_ERR_TOO_LARGE},
        OpenCase{"maxSize above 30001 counts as 30001",
                 [](Document& d) {
                     // One above the fixed limit: the caller's larger maxSize doesn't raise it.
                     d.width = 30002;
                     d.height = 1;
                 },
                 ZQPSD_ERR_TOO_LARGE, 0xFFFFFFFF},
        OpenCase{"maxSize 0", [](Document&) {}, ZQPSD_ERR_TOO_LARGE, 0},
        OpenCase{"height equal to maxSize", [](Document& d) { d.height = 10; }, ZQPSD_OK, 10},
        OpenCase{"colour mode data is skipped",
                 [](Document& d) { d.colorModeData = Bytes(768, 7); }, ZQPSD_OK},
        OpenCase{"negative layer count is its absolute value",
                 [](Document& d) { d.negativeLayerCount = true; }, ZQPSD_OK},
        OpenCase{"layer count -32768",
                 [](Document& d) { d.layerCount = static_cast<std::int16_t>(-32768); },
                 ZQPSD_ERR_OUT_OF_BOUNDS},
        OpenCase{"more layers claimed than stored", [](Document& d) { d.layerCount = 30000; },
                 ZQPSD_ERR_OUT_OF_BOUNDS},
        OpenCase{"blend signature", [](Document& d) { d.layers[0].blendSignature = "8BIX"; },
                 ZQPSD_ERR_OUT_OF_BOUNDS},
        OpenCase{"ZIP channel",
                 [](Document& d) {
                     // The compression of each layer channel is read while opening, so one ZIP
                     // channel refuses the whole document rather than just that layer's
                     // extraction. The seven bytes are filler and are never decoded.
                     d.layers[0].channels[1].compression = 2;
                     d.layers[0].channels[1].encoded = Bytes(7, 0);
                 },
                 ZQPSD_ERR_COMPRESSION_OR_SIZE},
        OpenCase{"ZIP with prediction",
                 [](Document& d) {
                     d.layers[0].channels[3].compression = 3;
                     d.layers[0].channels[3].encoded = Bytes(7, 0);
                 },
                 ZQPSD_ERR_COMPRESSION_OR_SIZE},
        OpenCase{"channel lengths past the end",
                 [](Document& d) { d.layers[0].channels[0].storedLength = 0x7FFFFFF0; },
                 ZQPSD_ERR_OUT_OF_BOUNDS},
        OpenCase{"layer groups: 2 bytes per layer",
                 [](Document& d) { d.resources = LayerGroupsResource({5}); }, ZQPSD_OK},
        OpenCase{"layer groups: a byte short",
                 [](Document& d) { d.resources = ResourceBlock(1026, Bytes{0}); },
                 ZQPSD_ERR_INVALID},
        OpenCase{"resources not starting with 8BIM are skipped",
                 [](Document& d) {
                     // The same short block gives ZQPSD_ERR_INVALID in the row before. With its
                     // first signature byte changed it isn't parsed, and the document opens.
                     d.resources = ResourceBlock(1026, Bytes{0});
                     d.resources[0] = 'X';
                 },
                 ZQPSD_OK},
        OpenCase{"resource data past the end",
                 [](Document& d) {
                     d.resources = ResourceBlock(1005, Bytes(4, 0));
                     // The size follows the signature (4 bytes), the id (2) and the empty name
                     // (2), so byte 8 is its highest byte.
                     d.resources[8] = 0x7F;  // data size 0x7F000004
                 },
                 ZQPSD_ERR_OUT_OF_BOUNDS},
        OpenCase{"additional information blocks are skipped",
                 [](Document& d) { d.layers[0].extra = InfoBlock("lyid", Bytes(4, 0)); }, ZQPSD_OK},
        OpenCase{"additional information length past the end",
                 [](Document& d) {
                     d.layers[0].extra = InfoBlock("lyid", Bytes(4, 0));
                     // Byte 8 follows the signature and the key and is the highest byte of the
                     // length, which becomes 0x40000004.
                     d.layers[0].extra[8] = 0x40;
                 },
                 ZQPSD_ERR_OUT_OF_BOUNDS}),
    [](const auto& test) {
        std::string name;
        for (char c : std::string(test.param.what)) name += std::isalnum(c) ? c : '_';
        return name;
    });

TEST(ReaderOpen, TruncatedFilesAreRefused)
{
    const Bytes whole = Build(OneLayerDocument());
    // The header is 26 bytes long and the colour mode length takes the next four. The cuts
    // therefore leave one byte, a header short by one, and a length field short by one.
    for (std::size_t length : {1u, 25u, 29u}) {
        ReaderSession session(Bytes(whole.begin(), whole.begin() + length));
        EXPECT_EQ(session.status(), ZQPSD_ERR_OUT_OF_BOUNDS) << length << " bytes";
    }
    // Cut right after the layer and mask section: no image data.
    Document doc = OneLayerDocument();
    // The two bytes of the compression field, then three raw planes of 4 x 3 samples: 38 bytes in
    // all.
    const std::size_t composite = 2 + 3 * 4 * 3;
    ReaderSession noImageData(Bytes(whole.begin(), whole.end() - composite));
    EXPECT_EQ(noImageData.status(), ZQPSD_ERR_OUT_OF_BOUNDS);
    // Every shorter prefix fails cleanly with some status.
    for (std::size_t length = 0; length < whole.size() - composite; ++length) {
        ReaderSession session(Bytes(whole.begin(), whole.begin() + length));
        EXPECT_NE(session.status(), ZQPSD_OK) << length;
    }
}

TEST(ReaderOpen, SectionLengthsLeadingOutsideAre303BeforeTheHeaderCheck)
{
    // Not a PSD at all, with numbers at the length fields that lead outside.
    ReaderSession junk(Bytes(64, 0xEE));
    // The signature is wrong too, yet the status is the one for a bad length: the sections are
    // walked before the header is judged. Checking the signature first would give
    // ZQPSD_ERR_NOT_PSD.
    EXPECT_EQ(junk.status(), ZQPSD_ERR_OUT_OF_BOUNDS);
    // Offset 26 is the high byte of the colour mode length. That section is empty here, so the
    // resources length follows directly at 30.
    for (std::size_t field : {26u, 30u}) {
        Bytes file = Build(OneLayerDocument());
        file[field] = 0xFF;  // colour mode data or resources length past the end
        ReaderSession session(file);
        EXPECT_EQ(session.status(), ZQPSD_ERR_OUT_OF_BOUNDS) << field;
    }
}

// Each layer carries one oddity, and they share a document so that a record read to the wrong
// length would also spoil the layers after it.
TEST(LayerRecords, FieldsAndNames)
{
    Document doc;
    doc.width = 8;
    doc.height = 8;
    Layer plain = SimpleLayer({-2, -3, 5, 4}, "Background");
    plain.blendKey = "mul ";
    plain.opacity = 128;
    // Longer than the name field holds: 67 characters are kept and a zero follows.
    Layer hidden = SimpleLayer({1, 1, 2, 2}, std::string(100, 'n'));
    hidden.flags = 2;
    hidden.maskData = MaskData({0, 0, 1, 1}, 0, 2);  // disabled
    Layer empty;                                     // no channels, empty name
    empty.bounds = {3, 3, 3, 3};
    Layer negative = SimpleLayer({0, 0, 1, 1}, "neg");
    negative.channels.clear();
    // A negative channel count must be taken as no channels, with no channel entries read for it.
    negative.channelCount = -4;
    Layer unicode = SimpleLayer({0, 0, 1, 1}, "abcdef");
    // The name block stands between two others, so the reader has to step over the first to find
    // it and over the last to reach the next layer.
    unicode.extra =
        InfoBlock("lyid", Bytes(4, 1)) + UnicodeNameBlock(u"XY") + InfoBlock("lsct", Bytes(8, 0));
    Layer wide = SimpleLayer({0, 0, 1, 1}, "keep");
    // The third unit is 0x100, the first value that doesn't fit a byte. Only "ke" is written, over
    // the same two letters of "keep".
    wide.extra = UnicodeNameBlock(u"ke\u0100x");
    Layer long67 = SimpleLayer({0, 0, 1, 1}, std::string(67, 'L'));
    long67.extra = UnicodeNameBlock(std::u16string(80, u'U'));
    doc.layers = {plain, hidden, empty, negative, unicode, wide, long67};
    // One id for each layer in order. A stored 0 means no group and is reported as -1; 65535 shows
    // that the ids are unsigned.
    doc.resources = LayerGroupsResource({0, 5, 7, 0, 0, 0, 65535});

    ReaderSession session(Build(doc));
    ASSERT_EQ(session.status(), ZQPSD_OK);
    ASSERT_EQ(ZqPsdLoad_GetLayerCount(), 7);

    PsdLayerInfo a = Info(0);
    EXPECT_EQ(a.bounds.left, -2);
    EXPECT_EQ(a.bounds.top, -3);
    EXPECT_EQ(a.bounds.right, 5);
    EXPECT_EQ(a.bounds.bottom, 4);
    EXPECT_STREQ(a.name, "Background");
    // The key fills its four bytes with no room for a zero, so it is compared by length; the zero
    // after it is in reserved.
    EXPECT_EQ(std::string(a.blendMode, 4), "mul ");
    EXPECT_EQ(a.reserved[0], 0);
    EXPECT_EQ(a.opacity, 128);
    EXPECT_EQ(a.visible, 1);
    EXPECT_EQ(a.maskEnabled, 1);  // no mask data
    EXPECT_EQ(a.groupId, -1);     // stored 0

    PsdLayerInfo b = Info(1);
    EXPECT_EQ(std::string(b.name), std::string(67, 'n'));
    EXPECT_EQ(b.visible, 0);
    EXPECT_EQ(b.maskEnabled, 0);
    EXPECT_EQ(b.groupId, 5);

    EXPECT_STREQ(Info(2).name, "");
    EXPECT_EQ(Info(2).groupId, 7);
    EXPECT_STREQ(Info(3).name, "neg");
    // The Unicode name overwrites the start of the Pascal name, no zero after.
    EXPECT_STREQ(Info(4).name, "XYcdef");
    // A unit beyond 255 ends the Unicode name; the Pascal bytes stay.
    EXPECT_STREQ(Info(5).name, "keep");
    EXPECT_EQ(std::string(Info(6).name), std::string(67, 'U'));
    // The Unicode name is cut at 67 units as well, which keeps the last byte free for the closing
    // zero.
    EXPECT_EQ(Info(6).name[67], 0);
    EXPECT_EQ(Info(6).groupId, 65535);

    // Every layer after the odd ones still decodes from the right place.
    for (int i : {0, 1, 4, 5, 6}) EXPECT_EQ(Extract(i).status, ZQPSD_OK) << i;
}

TEST(LayerRecords, UnicodeNameWithAZeroUnitEndsTheName)
{
    Document doc;
    Layer layer = SimpleLayer({0, 0, 1, 1}, "abcdef");
    // The length is given explicitly, because a string made from the literal alone would end at
    // the zero unit.
    layer.extra = UnicodeNameBlock(std::u16string(u"X\0Y", 3));
    doc.layers = {layer};
    ReaderSession session(Build(doc));
    ASSERT_EQ(session.status(), ZQPSD_OK);
    const PsdLayerInfo info = Info(0);
    EXPECT_STREQ(info.name, "X");
    // The rest of the Pascal name is cleared here, unlike "XYcdef" above, where no zero unit was
    // stored and the old letters stayed.
    for (std::size_t i = 1; i < sizeof info.name; ++i) EXPECT_EQ(info.name[i], 0) << i;
}

TEST(LayerRecords, MaskDataShorterThanItsFields)
{
    Document doc;
    Layer layer = SimpleLayer({0, 0, 1, 1});
    // The flags value 2 would disable the mask, and it is the last of the 18 bytes. Once it is cut
    // off, only the default can give an enabled mask.
    layer.maskData = MaskData({0, 0, 1, 1}, 0, 2, 18);
    layer.maskData.resize(17);  // the flags byte is missing: mask enabled
    doc.layers = {layer};
    ReaderSession session(Build(doc));
    ASSERT_EQ(session.status(), ZQPSD_OK);
    EXPECT_EQ(Info(0).maskEnabled, 1);
}

TEST(LayerInfo, CompositeAndIndexOutOfRange)
{
    Document doc = OneLayerDocument();
    ReaderSession session(Build(doc));
    ASSERT_EQ(session.status(), ZQPSD_OK);
    // Negative indexes other than -1 also describe the composite, and the index is returned as it
    // was passed in.
    for (std::int32_t index : {-1, -1000}) {
        PsdLayerInfo info = Info(index);
        EXPECT_EQ(info.index, index);
        EXPECT_EQ(info.groupId, -1);
        EXPECT_EQ(info.bounds.left, 0);
        EXPECT_EQ(info.bounds.top, 0);
        EXPECT_EQ(info.bounds.right, 4);
        EXPECT_EQ(info.bounds.bottom, 3);
        EXPECT_EQ(info.name[0], 0);
        EXPECT_EQ(info.visible, 1);
        EXPECT_EQ(std::memcmp(info.blendMode, "\0\0\0\0", 4), 0);
        EXPECT_EQ(info.opacity, 255);
        // The composite reports 0 here, while a layer without mask data reports 1.
        EXPECT_EQ(info.maskEnabled, 0);
    }
    PsdLayerInfo info;
    // With one layer, index 1 is the first one out of range. The pattern proves that the failing
    // call clears the structure itself.
    std::memset(&info, 0x77, sizeof info);
    info.index = 1;
    EXPECT_EQ(ZqPsdLoad_GetImageInfo(&info), ZQPSD_ERR_BAD_INDEX);
    EXPECT_EQ(info.index, 1);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&info);
    // The loop starts at 4 to step over the index, the one field that keeps its value.
    for (std::size_t i = 4; i < sizeof info; ++i) EXPECT_EQ(bytes[i], 0) << i;
    // Without layer groups every layer has group id 0.
    EXPECT_EQ(Info(0).groupId, 0);
}

// Without layers even index 0 is out of range, but the composite can still be queried.
TEST(LayerInfo, DocumentWithoutLayers)
{
    Document doc;
    doc.width = 2;
    doc.height = 2;
    ReaderSession session(Build(doc));
    ASSERT_EQ(session.status(), ZQPSD_OK);
    EXPECT_EQ(ZqPsdLoad_GetLayerCount(), 0);
    PsdLayerInfo info{};
    info.index = 0;
    EXPECT_EQ(ZqPsdLoad_GetImageInfo(&info), ZQPSD_ERR_BAD_INDEX);
    EXPECT_EQ(Info(-1).bounds.right, 2);
}

}  // namespace
