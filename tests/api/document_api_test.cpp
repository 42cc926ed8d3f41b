// The document API through the exported C interface: what it reports of
// built documents (tree, names, flags, masks, resources), its pixels against
// the legacy decoder's, its argument checks, and the writer's documents read
// back.
#include "support/bytes.h"
#include "support/layer_desc.h"
#include "support/psd_builder.h"
#include "support/reader_session.h"
#include "support/temp_file.h"
#include "zqpsd.h"
#include "zqpsd_document.h"

#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace zqtest;

// Lets a unique_ptr own the handle, so the document is closed even when a failing ASSERT leaves
// the test early.
struct Closer {
    void operator()(zqpsd_document* d) const { zqpsd_close(d); }
};
using DocumentPtr = std::unique_ptr<zqpsd_document, Closer>;

// Returns an empty pointer when the open fails, which callers test with ASSERT_NE before they go
// on; the code itself reaches them through status if they ask for it. The tests declare the bytes
// ahead of the returned pointer, so the document is closed before its bytes go away.
DocumentPtr OpenBytes(const Bytes& file, std::int32_t* status = nullptr)
{
    zqpsd_document* document = nullptr;
    const std::int32_t s = zqpsd_open_memory(file.data(), file.size(), &document);
    if (status != nullptr) *status = s;
    return DocumentPtr(document);
}

// Uses EXPECT because the fatal ASSERT macros need a function that returns void. A failed call is
// therefore recorded, and the test goes on with the filled-in pattern.
zqpsd_layer_info LayerInfo(const zqpsd_document* d, std::int32_t index)
{
    zqpsd_layer_info info;
    // A field the call forgets to write keeps 0xAB bytes and fails its comparison, where a zeroed
    // struct would pass for a plausible 0, false or "no mask".
    std::memset(&info, 0xAB, sizeof info);
    EXPECT_EQ(zqpsd_get_layer_info(d, index, &info), ZQPSD_OK);
    return info;
}

// Asks twice, as a host would: first with no buffer to learn the size, then with room for it. The
// size leaves out the terminator, so "ok" reports 2 and needs 3 bytes. An empty name still needs
// one byte, which is why the first call is expected to answer "too small" for it as well.
std::string Name(const zqpsd_document* d, std::int32_t index)
{
    std::size_t size = 0;
    EXPECT_EQ(zqpsd_get_layer_name(d, index, nullptr, 0, &size), ZQPSD_ERR_BUFFER_TOO_SMALL);
    // Filled with a byte other than zero, so the check of the last byte passes only if the call
    // wrote the terminator itself.
    std::string name(size + 1, '\x7F');
    EXPECT_EQ(zqpsd_get_layer_name(d, index, name.data(), name.size(), &size), ZQPSD_OK);
    EXPECT_EQ(name.back(), '\0');
    name.pop_back();
    return name;
}

// Builds a section divider block: 4 bytes of type, or 12 when a blend key follows behind its 8BIM
// signature. blendKey must point to at least four characters; exactly four are copied, without a
// terminator.
Bytes SectionBlock(const char* key, std::uint32_t type, const char* blendKey = nullptr)
{
    Bytes data;
    PutU32(data, type);
    if (blendKey != nullptr) {
        data.insert(data.end(), {'8', 'B', 'I', 'M'});
        data.insert(data.end(), blendKey, blendKey + 4);
    }
    return InfoBlock(key, data);
}

// Makes a layer whose planes are flat but differ from each other, so that swapped channels show
// up. With the default value, ids 0, 1 and 2 hold 0x40, 0x50 and 0x60, and the transparency plane,
// id -1, holds 0x30.
Layer Pixel(const std::string& name, Rect bounds, std::uint8_t value = 0x40)
{
    Layer layer;
    layer.name = name;
    layer.bounds = bounds;
    const auto count =
        static_cast<std::size_t>((bounds.right - bounds.left) * (bounds.bottom - bounds.top));
    // The order counts: transparency comes last, and MaskedDocument reaches it as channels[3].
    for (std::int16_t id : {0, 1, 2, -1}) {
        Channel channel;
        channel.id = id;
        channel.compression = 1;
        channel.samples.assign(count, static_cast<std::uint8_t>(value + id * 16));
        layer.channels.push_back(channel);
    }
    return layer;
}

// The hidden record that bounds a group from below. Records are stored bottom first, so it comes
// before the group's contents and the folder record after them. Section type 3 marks it; the key
// can be swapped to cover the second spelling, "lsdk".
Layer Marker(const char* key = "lsct")
{
    Layer layer;
    layer.name = "</Layer group>";
    layer.extra = SectionBlock(key, 3);
    return layer;
}

// The record itself says "norm" whatever blendKey is, so a group reported as "pass" must have
// taken its mode from the section block. Type 1 is an open folder, type 2 a closed one.
Layer Folder(const std::string& name, std::uint32_t type, const char* blendKey)
{
    Layer layer;
    layer.name = name;
    layer.blendKey = "norm";
    layer.extra = SectionBlock("lsct", type, blendKey);
    return layer;
}

// Bottom first: a, a group "outer" holding b and a closed group "inner"
// (pass-through) holding c, then d on top.
Document TreeDocument()
{
    Document doc;
    doc.width = 8;
    doc.height = 6;
    Layer a = Pixel("a", {0, 0, 4, 4});
    Layer b = Pixel("b", {1, 1, 3, 5});
    b.clipping = 1;
    // The fill opacity is the first byte, 128; the other three are padding.
    b.extra = InfoBlock("iOpa", {128, 0, 0, 0});
    Layer c = Pixel("c", {2, 2, 8, 6});
    // Bit 1 of the record flags means hidden, so c is expected with visible 0.
    c.flags = 2;
    Layer d = Pixel("d", {-2, -1, 2, 1});
    // The list index of each record is what the tests use: the markers are 1 and 3, "inner" is 5
    // and "outer" is 6. One marker uses "lsct" and the other "lsdk", and both must be reported as
    // group ends.
    doc.layers = {
        a, Marker(), b, Marker("lsdk"), c, Folder("inner", 2, "pass"), Folder("outer", 1, "norm"),
        d};
    // In block 1057 the byte after the 4-byte version says whether the composite is real; here it
    // is 0. Block 1005 holds 16.16 fixed-point resolutions, each followed by its units: 0x00480000
    // is 72.0, and 0x00968000 is 150 + 0x8000 / 65536 = 150.5.
    doc.resources = ResourceBlock(1057, {0, 0, 0, 1, 0, 0, 0, 0, 0}) +
                    ResourceBlock(1005, {0, 0x48, 0, 0, 0, 1, 0, 2, 0, 0x96, 0x80, 0, 0, 1, 0, 2});
    return doc;
}

TEST(DocumentApi, ReportsTheTreeKindsAndFlagsOfEveryRecord)
{
    const Bytes file = Build(TreeDocument());
    const DocumentPtr d = OpenBytes(file);
    ASSERT_NE(d, nullptr);

    zqpsd_document_info info;
    ASSERT_EQ(zqpsd_get_document_info(d.get(), &info), ZQPSD_OK);
    EXPECT_EQ(info.width, 8);
    EXPECT_EQ(info.height, 6);
    EXPECT_EQ(info.layer_count, 8);
    EXPECT_EQ(info.has_real_composite, 0);
    EXPECT_EQ(info.has_resolution, 1);
    EXPECT_DOUBLE_EQ(info.horizontal_resolution, 72.0);
    EXPECT_DOUBLE_EQ(info.vertical_resolution, 150.5);

    struct Row {
        std::int32_t kind, parent, depth;
        const char* name;
        const char* blend;
        std::int32_t visible, clipping, fill, closed;
    };
    // One row per record, in file order. A parent is the index of the group's start record, which
    // comes later in the file: b at 2 has parent 6. An end marker counts as inside its group, so
    // it has the depth of the contents, while the start record has the depth of its surroundings.
    const Row rows[] = {
        {ZQPSD_LAYER_PIXEL, -1, 0, "a", "norm", 1, 0, 255, 0},
        {ZQPSD_LAYER_GROUP_END, 6, 1, "</Layer group>", "norm", 1, 0, 255, 0},
        {ZQPSD_LAYER_PIXEL, 6, 1, "b", "norm", 1, 1, 128, 0},
        {ZQPSD_LAYER_GROUP_END, 5, 2, "</Layer group>", "norm", 1, 0, 255, 0},
        {ZQPSD_LAYER_PIXEL, 5, 2, "c", "norm", 0, 0, 255, 0},
        {ZQPSD_LAYER_GROUP_START, 6, 1, "inner", "pass", 1, 0, 255, 1},
        {ZQPSD_LAYER_GROUP_START, -1, 0, "outer", "norm", 1, 0, 255, 0},
        {ZQPSD_LAYER_PIXEL, -1, 0, "d", "norm", 1, 0, 255, 0},
    };
    for (std::int32_t i = 0; i < 8; ++i) {
        const Row& want = rows[i];
        const zqpsd_layer_info got = LayerInfo(d.get(), i);
        SCOPED_TRACE(i);
        EXPECT_EQ(got.kind, want.kind);
        EXPECT_EQ(got.parent, want.parent);
        EXPECT_EQ(got.depth, want.depth);
        EXPECT_EQ(Name(d.get(), i), want.name);
        EXPECT_STREQ(got.blend_mode, want.blend);
        EXPECT_EQ(got.visible, want.visible);
        EXPECT_EQ(got.clipping, want.clipping);
        EXPECT_EQ(got.fill_opacity, want.fill);
        // Only b carries a fill opacity block, so in this table 255 stands for "no block, default
        // reported".
        EXPECT_EQ(got.has_fill_opacity, want.fill != 255 ? 1 : 0);
        EXPECT_EQ(got.group_closed, want.closed);
        EXPECT_EQ(got.has_mask, 0);
        EXPECT_EQ(got.mask_enabled, 0);
    }
    // Bounds are reported as stored, not clipped to the canvas: d starts two pixels left of it.
    EXPECT_EQ(LayerInfo(d.get(), 7).bounds.left, -2);
    zqpsd_layer_info unused;
    // Index 8 is one past the last record. Index -1 is refused too, although the legacy Extract
    // helper takes -1 for the composite.
    EXPECT_EQ(zqpsd_get_layer_info(d.get(), 8, &unused), ZQPSD_ERR_BAD_INDEX);
    EXPECT_EQ(zqpsd_get_layer_info(d.get(), -1, &unused), ZQPSD_ERR_BAD_INDEX);
    EXPECT_EQ(zqpsd_get_layer_info(nullptr, 0, &unused), ZQPSD_ERR_ARGUMENT);
    EXPECT_EQ(zqpsd_get_layer_info(d.get(), 0, nullptr), ZQPSD_ERR_ARGUMENT);
}

TEST(DocumentApi, NamesAreUtf8FromTheUnicodeNameOrTheMacRomanPascalName)
{
    Document doc;
    doc.width = 8;
    doc.height = 8;
    // A Unicode name longer than the legacy field, beyond one byte per
    // character, with a character outside the basic plane and a lone
    // surrogate; a Pascal name in Mac Roman; a Unicode name whose count
    // claims more units than its block holds.
    std::u16string longName = u"Grün-Kreis ";
    std::string want = "Grün-Kreis ";
    // Grows the name from 11 units by two at a time until it has 91; each pair adds 6 bytes to the
    // expected UTF-8.
    while (longName.size() < 90) {
        longName += u"日本";
        want += "日本";
    }
    longName += u"\U0001F3A8";
    // A high surrogate with no partner has no UTF-8 form, so U+FFFD is expected in its place. With
    // the 4-byte character before it, the whole name comes to 94 UTF-16 units and 259 bytes.
    longName += static_cast<char16_t>(0xD800);
    want += "\U0001F3A8\uFFFD";
    // The Pascal name differs from the Unicode one on purpose: a reported "ü" can only come from
    // the Unicode block.
    Layer unicode = Pixel("Gr?n", {0, 0, 1, 1});
    unicode.extra = UnicodeNameBlock(longName);
    // In Mac Roman 0x9F is "ü" and 0xA5 is the bullet. There is no Unicode block here, so the
    // Pascal name has to be converted.
    Layer macRoman = Pixel("Gr\x9Fn \xA5", {0, 0, 1, 1});
    Layer claims = Pixel("x", {0, 0, 1, 1});
    Bytes data;
    // The count says 1000 units but only two follow; the name must end with the data and read
    // "ok".
    PutU32(data, 1000);
    PutU16(data, 'o');
    PutU16(data, 'k');
    claims.extra = InfoBlock("luni", data);
    doc.layers = {unicode, macRoman, claims};
    const Bytes file = Build(doc);
    const DocumentPtr d = OpenBytes(file);
    ASSERT_NE(d, nullptr);

    EXPECT_EQ(Name(d.get(), 0), want);
    // The size counts UTF-8 bytes, neither characters nor UTF-16 units.
    EXPECT_EQ(LayerInfo(d.get(), 0).name_size, static_cast<std::int32_t>(want.size()));
    EXPECT_EQ(Name(d.get(), 1), "Grün •");
    EXPECT_EQ(Name(d.get(), 2), "ok");

    // The legacy query keeps its one byte per character.
    const ReaderSession session(file);
    ASSERT_EQ(session.status(), ZQPSD_OK);
    // 0xFC is "ü" as a single byte. The legacy name is expected to end before the first character
    // that does not fit in one byte.
    EXPECT_STREQ(Info(0).name, "Gr\xFCn-Kreis ");
    std::size_t size = 0;
    char tooShort[4];
    // The needed size is reported even when the call fails: 9 bytes here, as "ü" takes two and the
    // bullet three.
    EXPECT_EQ(zqpsd_get_layer_name(d.get(), 1, tooShort, sizeof tooShort, &size),
              ZQPSD_ERR_BUFFER_TOO_SMALL);
    EXPECT_EQ(size, std::strlen("Grün •"));
}

TEST(DocumentApi, MalformedBlocksLeaveTheirFieldsAtTheirDefaults)
{
    // Blocks too short for what their key holds are passed over; the
    // document opens exactly as the legacy reader opens it.
    Document doc;
    Layer layer = Pixel("p", {0, 0, 2, 2});
    // Each block is cut below its minimum: the divider type needs 4 bytes and has 2, the fill
    // opacity is empty, and the name has half of its count field. The layer must stay a pixel
    // layer and fall back to its Pascal name.
    layer.extra = InfoBlock("lsct", {0, 0}) + InfoBlock("iOpa", {}) + InfoBlock("luni", {0, 0});
    doc.layers = {layer};
    // Block 1057 ends just before the composite byte, and 1005 has 2 of its 16 bytes.
    doc.resources = ResourceBlock(1057, {0, 0, 0, 1}) + ResourceBlock(1005, {0, 1});
    const Bytes file = Build(doc);
    const DocumentPtr d = OpenBytes(file);
    ASSERT_NE(d, nullptr);
    const zqpsd_layer_info info = LayerInfo(d.get(), 0);
    EXPECT_EQ(info.kind, ZQPSD_LAYER_PIXEL);
    EXPECT_EQ(info.has_fill_opacity, 0);
    EXPECT_EQ(Name(d.get(), 0), "p");
    zqpsd_document_info docInfo;
    ASSERT_EQ(zqpsd_get_document_info(d.get(), &docInfo), ZQPSD_OK);
    // The two defaults differ: without a usable block the composite counts as real, but the
    // resolution as absent.
    EXPECT_EQ(docInfo.has_real_composite, 1);
    EXPECT_EQ(docInfo.has_resolution, 0);

    // Cut short, files open or are refused exactly as the legacy reader
    // opens or refuses them.
    for (std::size_t cut : {std::size_t{10}, file.size() / 2, file.size() - 1}) {
        const Bytes part = Slice(file, 0, cut);
        std::int32_t status = 0;
        const DocumentPtr none = OpenBytes(part, &status);
        // A handle must come back exactly when the status is OK.
        EXPECT_EQ(none == nullptr, status != ZQPSD_OK);
        const ReaderSession legacy(part);
        EXPECT_EQ(status, legacy.status()) << cut;
    }
}

// A layer with a transparency plane and an enabled user mask that covers
// part of it.
Document MaskedDocument()
{
    Document doc;
    doc.width = 6;
    doc.height = 4;
    Layer layer = Pixel("masked", {0, 0, 6, 4});
    // Gives every pixel its own alpha, from 0 to 230, so a misplaced pixel is noticed. The pixel
    // test computes the same values again, so the two formulas must change together.
    for (std::size_t k = 0; k < 24; ++k)
        layer.channels[3].samples[k] = static_cast<std::uint8_t>(10 * k);
    Channel mask;
    mask.id = -2;
    mask.compression = 0;
    // Six samples, 0 to 200 in steps of 40, for a mask 3 wide and 2 high. They are stored row by
    // row and must match the rectangle given to MaskData below, whose default colour is 200.
    for (std::uint8_t k = 0; k < 6; ++k) mask.samples.push_back(static_cast<std::uint8_t>(40 * k));
    layer.channels.push_back(mask);
    layer.maskData = MaskData({1, 1, 4, 3}, 200, 0);
    Layer bare = Pixel("bare", {0, 0, 2, 2});
    Layer noPlane = Pixel("no plane", {0, 0, 2, 2});
    // Flag 2 marks the mask as disabled. No channel with id -2 is added, so only the default
    // colour, 77, can be read back.
    noPlane.maskData = MaskData({0, 0, 2, 1}, 77, 2);
    doc.layers = {layer, bare, noPlane};
    return doc;
}

TEST(DocumentApi, PixelsMatchTheLegacyDecoderInEveryLayoutAndTheMaskReadsAlone)
{
    const Bytes file = Build(MaskedDocument());
    const DocumentPtr d = OpenBytes(file);
    ASSERT_NE(d, nullptr);
    const ReaderSession legacy(file);
    ASSERT_EQ(legacy.status(), ZQPSD_OK);

    // Index -1 is the composite, 0 the masked layer and 1 a layer without a mask.
    for (std::int32_t index : {-1, 0, 1}) {
        const Image want = Extract(index);
        ASSERT_EQ(want.status, ZQPSD_OK);
        const std::int64_t w = ZqPsd_RectWidth(&want.rect);
        const std::int64_t h = ZqPsd_RectHeight(&want.rect);
        for (std::uint32_t flags : {0u, ZQPSD_PIXELS_RGBA, ZQPSD_PIXELS_NO_MASK}) {
            SCOPED_TRACE(testing::Message() << index << " flags " << flags);
            // Rows are 12 bytes further apart than their pixels need, so a reader that assumes
            // packed rows fails.
            const std::size_t stride = static_cast<std::size_t>(4 * w + 12);
            std::vector<std::uint8_t> buffer(stride * static_cast<std::size_t>(h), 0x5A);
            const std::int32_t status =
                index < 0
                    ? zqpsd_read_composite(d.get(), buffer.data(), stride, buffer.size(), flags)
                    : zqpsd_read_layer(d.get(), index, buffer.data(), stride, buffer.size(), flags);
            ASSERT_EQ(status, ZQPSD_OK);
            for (std::int64_t y = 0; y < h; ++y) {
                for (std::int64_t x = 0; x < w; ++x) {
                    const std::uint8_t* p = &buffer[static_cast<std::size_t>(y) * stride + 4 * x];
                    std::uint32_t bgra = want.pixels[static_cast<std::size_t>(y * w + x)];
                    // The legacy decoder folds the mask into alpha. For the masked layer the
                    // unmasked alpha is therefore put back from the document's formula: pixel (1,
                    // 2) is number 2 x 6 + 1 = 13 and has alpha 130. The colours stay as decoded.
                    // The other images have no mask, so the flag must change nothing there.
                    if ((flags & ZQPSD_PIXELS_NO_MASK) != 0 && index == 0) {
                        bgra = (bgra & 0xFFFFFF) |
                               std::uint32_t{static_cast<std::uint8_t>(10 * (y * w + x))} << 24;
                    }
                    const std::uint8_t blue = p[(flags & ZQPSD_PIXELS_RGBA) ? 2 : 0];
                    const std::uint8_t red = p[(flags & ZQPSD_PIXELS_RGBA) ? 0 : 2];
                    EXPECT_EQ(blue, bgra & 0xFF);
                    EXPECT_EQ(p[1], (bgra >> 8) & 0xFF);
                    EXPECT_EQ(red, (bgra >> 16) & 0xFF);
                    EXPECT_EQ(p[3], bgra >> 24) << x << "," << y;
                }
                // The gap between rows is the host's.
                EXPECT_EQ(buffer[static_cast<std::size_t>(y) * stride + 4 * w], 0x5A);
            }
        }
    }

    zqpsd_layer_info info = LayerInfo(d.get(), 0);
    EXPECT_EQ(info.has_mask, 1);
    EXPECT_EQ(info.mask_enabled, 1);
    EXPECT_EQ(info.mask_default_color, 200);
    EXPECT_EQ(info.mask_bounds.left, 1);
    EXPECT_EQ(info.mask_bounds.bottom, 3);
    // The mask comes back in its own rectangle, not the layer's: two rows of 3 samples at a stride
    // of 5. Bytes 3 and 4 of a row are a gap, so the loop below compares the first three of each
    // row and skips the zeros in the table.
    std::uint8_t plane[2 * 5];
    ASSERT_EQ(zqpsd_read_layer_mask(d.get(), 0, plane, 5, sizeof plane), ZQPSD_OK);
    const std::uint8_t want[] = {0, 40, 80, 0, 0, 120, 160, 200};
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(plane[k], want[k]);
        EXPECT_EQ(plane[5 + k], want[5 + k]);
    }
    EXPECT_EQ(zqpsd_read_layer_mask(d.get(), 1, plane, 5, sizeof plane), ZQPSD_ERR_NO_MASK);
    EXPECT_EQ(LayerInfo(d.get(), 1).mask_enabled, 0);
    // Mask data without a plane: the default colour, and it is disabled.
    info = LayerInfo(d.get(), 2);
    EXPECT_EQ(info.has_mask, 1);
    EXPECT_EQ(info.mask_enabled, 0);
    std::uint8_t two[2] = {};
    ASSERT_EQ(zqpsd_read_layer_mask(d.get(), 2, two, 2, 2), ZQPSD_OK);
    EXPECT_EQ(two[0], 77);
    EXPECT_EQ(two[1], 77);
}

TEST(DocumentApi, PixelCallsRefuseBuffersAndArgumentsTheyCannotTake)
{
    const Bytes file = Build(MaskedDocument());
    const DocumentPtr d = OpenBytes(file);
    ASSERT_NE(d, nullptr);
    // The masked layer is 6 x 4 pixels: 24 bytes a row and 96 in all.
    std::vector<std::uint8_t> buffer(4 * 24, 0);
    struct Case {
        const char* what;
        void* pixels;
        std::size_t stride, size;
        std::uint32_t flags;
        std::int32_t status;
    };
    // Each refusal changes one argument of the call that fits, so its status has one cause. For
    // the huge stride, three strides plus a row exceed what size_t can hold, and the answer must
    // still be "too small".
    const Case cases[] = {
        {"fits exactly", buffer.data(), 24, 96, 0, ZQPSD_OK},
        {"last row short", buffer.data(), 24, 95, 0, ZQPSD_ERR_BUFFER_TOO_SMALL},
        {"stride below a row", buffer.data(), 23, 96, 0, ZQPSD_ERR_ARGUMENT},
        {"huge stride", buffer.data(), SIZE_MAX / 2, 96, 0, ZQPSD_ERR_BUFFER_TOO_SMALL},
        {"null pixels", nullptr, 24, 96, 0, ZQPSD_ERR_ARGUMENT},
        {"unknown flag", buffer.data(), 24, 96, 8, ZQPSD_ERR_ARGUMENT},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(zqpsd_read_layer(d.get(), 0, c.pixels, c.stride, c.size, c.flags), c.status)
            << c.what;
    }
    EXPECT_EQ(zqpsd_read_layer(d.get(), 3, buffer.data(), 24, 96, 0), ZQPSD_ERR_BAD_INDEX);
    EXPECT_EQ(zqpsd_read_layer(d.get(), -1, buffer.data(), 24, 96, 0), ZQPSD_ERR_BAD_INDEX);
    EXPECT_EQ(zqpsd_read_layer(nullptr, 0, buffer.data(), 24, 96, 0), ZQPSD_ERR_ARGUMENT);
    EXPECT_EQ(zqpsd_read_composite(d.get(), buffer.data(), 24, 95, 0), ZQPSD_ERR_BUFFER_TOO_SMALL);
    std::uint8_t plane[6];
    // The mask needs 3 bytes a row and 6 in all: the first call has a stride of 2, the second is
    // one byte short.
    EXPECT_EQ(zqpsd_read_layer_mask(d.get(), 0, plane, 2, 6), ZQPSD_ERR_ARGUMENT);
    EXPECT_EQ(zqpsd_read_layer_mask(d.get(), 0, plane, 3, 5), ZQPSD_ERR_BUFFER_TOO_SMALL);

    // Starts as a non-null dummy that is not dereferenced, so finding null afterwards shows that
    // the failed open cleared it.
    zqpsd_document* none = reinterpret_cast<zqpsd_document*>(&buffer);
    EXPECT_EQ(zqpsd_open_file(nullptr, &none), ZQPSD_ERR_FILE);
    EXPECT_EQ(none, nullptr);
    // A missing result pointer is reported ahead of the missing file.
    EXPECT_EQ(zqpsd_open_file("/nonexistent/x.psd", nullptr), ZQPSD_ERR_ARGUMENT);
    EXPECT_EQ(zqpsd_open_memory(nullptr, 10, &none), ZQPSD_ERR_FILE);
    EXPECT_EQ(zqpsd_open_memory(file.data(), 0, &none), ZQPSD_ERR_FILE);
    zqpsd_close(nullptr);
}

// Holds raw pointers because the order of closing is the point: the first document is closed while
// the second, opened from the same path, and the legacy reader are still open, and the second must
// go on answering.
TEST(DocumentApi, DocumentsOpenAlongsideEachOtherAndTheLegacyReader)
{
    const Bytes file = Build(TreeDocument());
    const TempFile onDisk(file);
    zqpsd_document* first = nullptr;
    zqpsd_document* second = nullptr;
    ASSERT_EQ(zqpsd_open_file(onDisk.path(), &first), ZQPSD_OK);
    ASSERT_EQ(zqpsd_open_file(onDisk.path(), &second), ZQPSD_OK);
    ASSERT_EQ(ZqPsdLoad_Open(onDisk.path(), 30001, nullptr), ZQPSD_OK);
    EXPECT_EQ(ZqPsdLoad_GetLayerCount(), 8);
    EXPECT_EQ(Name(first, 6), "outer");
    zqpsd_close(first);
    EXPECT_EQ(Name(second, 5), "inner");
    zqpsd_close(second);
    ZqPsdLoad_Close();
}

// ---- Writing --------------------------------------------------------------

struct WriterCloser {
    // Discards a writer that was not closed. zqpsd_writer_close takes the writer over, so an
    // owning pointer has to give it up with release() before that call.
    void operator()(zqpsd_writer* w) const { zqpsd_writer_discard(w); }
};
using WriterPtr = std::unique_ptr<zqpsd_writer, WriterCloser>;

TEST(DocumentWriter, WritesUnicodeNamesAndGroupsThatReadBackAsATree)
{
    const TempFile out("tree.psd");
    zqpsd_writer* writer = nullptr;
    ASSERT_EQ(zqpsd_writer_create(out.path(), 4, 3, ZQPSD_WRITE_ATOMIC, &writer), ZQPSD_OK);
    // RGBA rows with a gap of 4 bytes between them.
    std::vector<std::uint8_t> red(3 * 12, 0);
    for (std::size_t row = 0; row < 3; ++row) {
        for (std::size_t x = 0; x < 2; ++x) {
            std::uint8_t* p = &red[row * 12 + 4 * x];
            p[0] = 250;
            p[3] = 255;
        }
    }
    // Covers x 1 to 3 and y 0 to 3, so two pixels a row: 8 bytes of pixels in each 12-byte row.
    zqpsd_layer_desc layer = LayerDesc("Grün-Kreis", {1, 0, 3, 3});
    layer.pixel_flags = ZQPSD_PIXELS_RGBA;
    layer.opacity = 128;
    // A group with a blank blend key is expected to read back as "pass".
    zqpsd_layer_desc group = LayerDesc("Ordner ✓", {}, "\0\0\0\0");
    group.visible = 0;
    ASSERT_EQ(zqpsd_writer_begin_group(writer, &group), ZQPSD_OK);
    ASSERT_EQ(zqpsd_writer_add_layer(writer, &layer, red.data(), 12, red.size()), ZQPSD_OK);
    ASSERT_EQ(zqpsd_writer_end_group(writer), ZQPSD_OK);
    // A null name must read back as an empty one, and with empty bounds no pixels are needed.
    const zqpsd_layer_desc top = LayerDesc(nullptr, {0, 0, 0, 0}, "mul ");
    ASSERT_EQ(zqpsd_writer_add_layer(writer, &top, nullptr, 0, 0), ZQPSD_OK);
    ASSERT_EQ(zqpsd_writer_close(writer), ZQPSD_OK);
    // The target must be the sole entry in its folder: the atomic write may leave no temporary
    // file beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(
                                std::filesystem::path(out.path()).parent_path()),
                            std::filesystem::directory_iterator{}),
              1);

    zqpsd_document* raw = nullptr;
    ASSERT_EQ(zqpsd_open_file(out.path(), &raw), ZQPSD_OK);
    const DocumentPtr d(raw);
    zqpsd_document_info info;
    ASSERT_EQ(zqpsd_get_document_info(d.get(), &info), ZQPSD_OK);
    // Two layers and one group make four records, since the group adds an end marker below its
    // contents and a start record above them.
    ASSERT_EQ(info.layer_count, 4);
    EXPECT_EQ(LayerInfo(d.get(), 0).kind, ZQPSD_LAYER_GROUP_END);
    EXPECT_EQ(Name(d.get(), 0), "</Layer group>");
    const zqpsd_layer_info written = LayerInfo(d.get(), 1);
    EXPECT_EQ(written.parent, 2);
    EXPECT_EQ(written.opacity, 128);
    EXPECT_EQ(Name(d.get(), 1), "Grün-Kreis");
    const zqpsd_layer_info folder = LayerInfo(d.get(), 2);
    EXPECT_EQ(folder.kind, ZQPSD_LAYER_GROUP_START);
    EXPECT_STREQ(folder.blend_mode, "pass");
    EXPECT_EQ(folder.visible, 0);
    EXPECT_EQ(Name(d.get(), 2), "Ordner ✓");
    EXPECT_STREQ(LayerInfo(d.get(), 3).blend_mode, "mul ");
    EXPECT_EQ(Name(d.get(), 3), "");

    std::uint8_t pixels[2 * 3 * 4];
    ASSERT_EQ(zqpsd_read_layer(d.get(), 1, pixels, 8, sizeof pixels, 0), ZQPSD_OK);
    // The layer went in as RGBA and is read with flags 0, so its red moves from byte 0 to byte 2.
    EXPECT_EQ(pixels[2], 250);  // BGRA: red
    EXPECT_EQ(pixels[3], 255);
    // The group is hidden, so nothing is drawn: the merged image is
    // transparent, stored white.
    std::uint8_t merged[4 * 3 * 4];
    ASSERT_EQ(zqpsd_read_composite(d.get(), merged, 16, sizeof merged, ZQPSD_PIXELS_STORED),
              ZQPSD_OK);
    for (std::size_t k = 0; k < 12; ++k) {
        EXPECT_EQ(merged[4 * k], 255);
        EXPECT_EQ(merged[4 * k + 3], 0);
    }

    // The legacy reader sees the Pascal names, one byte per character.
    const ReaderSession legacy(Bytes(ReadFile(out.path())));
    ASSERT_EQ(legacy.status(), ZQPSD_OK);
    // The check mark has no one-byte form, so the Pascal name holds "?" while the Unicode name
    // kept it.
    EXPECT_STREQ(Info(2).name, "Ordner ?");
}

TEST(DocumentWriter, FlattensTheVisibleLayersWithOpacityAndMattesThemWithWhite)
{
    const TempFile out("flat.psd");
    zqpsd_writer* writer = nullptr;
    ASSERT_EQ(zqpsd_writer_create(out.path(), 2, 1, 0, &writer), ZQPSD_OK);
    const std::uint8_t blue[4] = {255, 0, 0, 255};  // BGRA
    const std::uint8_t green[4] = {0, 255, 0, 128};
    zqpsd_layer_desc a = LayerDesc("blue", {0, 0, 1, 1});
    zqpsd_layer_desc b = LayerDesc("green", {0, 0, 1, 1});
    // Opaque blue over the same pixel as "half": if the hidden layer were drawn, the merged alpha
    // there would be 255 and not 128.
    zqpsd_layer_desc c = LayerDesc("hidden", {1, 0, 2, 1});
    c.visible = 0;
    zqpsd_layer_desc e = LayerDesc("half", {1, 0, 2, 1});
    e.opacity = 128;
    ASSERT_EQ(zqpsd_writer_add_layer(writer, &a, blue, 4, 4), ZQPSD_OK);
    ASSERT_EQ(zqpsd_writer_add_layer(writer, &b, green, 4, 4), ZQPSD_OK);
    ASSERT_EQ(zqpsd_writer_add_layer(writer, &c, blue, 4, 4), ZQPSD_OK);
    ASSERT_EQ(zqpsd_writer_add_layer(writer, &e, blue, 4, 4), ZQPSD_OK);
    ASSERT_EQ(zqpsd_writer_close(writer), ZQPSD_OK);

    zqpsd_document* raw = nullptr;
    ASSERT_EQ(zqpsd_open_file(out.path(), &raw), ZQPSD_OK);
    const DocumentPtr d(raw);
    std::uint8_t merged[8];
    ASSERT_EQ(zqpsd_read_composite(d.get(), merged, 8, 8, ZQPSD_PIXELS_STORED), ZQPSD_OK);
    // Green at half over opaque blue.
    EXPECT_EQ(merged[0], 127);
    EXPECT_EQ(merged[1], 128);
    EXPECT_EQ(merged[2], 0);
    EXPECT_EQ(merged[3], 255);
    // Blue at half opacity over nothing, matted: white where it is not.
    EXPECT_EQ(merged[4], 255);
    EXPECT_EQ(merged[5], 127);
    EXPECT_EQ(merged[6], 127);
    EXPECT_EQ(merged[7], 128);
    // Read straight, it is the blue it was.
    ASSERT_EQ(zqpsd_read_composite(d.get(), merged, 8, 8, 0), ZQPSD_OK);
    // Taking the white out again gives (127 - 127) x 255 / 128 = 0 for green and red, and (255 -
    // 127) x 255 / 128 = 255 for blue.
    EXPECT_EQ(merged[4], 255);
    EXPECT_EQ(merged[5], 0);
    EXPECT_EQ(merged[6], 0);
    EXPECT_EQ(merged[7], 128);
}

TEST(DocumentWriter, RefusesWhatItCannotWriteAndLeavesTheOldFile)
{
    const std::uint8_t pixel[4] = {1, 2, 3, 255};
    zqpsd_writer* raw = nullptr;
    EXPECT_EQ(zqpsd_writer_create(nullptr, 1, 1, 0, &raw), ZQPSD_ERR_ARGUMENT);
    // Sides run from 1 to 30000, the limit of the PSD format; 0 and 30001 lie just outside.
    EXPECT_EQ(zqpsd_writer_create("x.psd", 0, 1, 0, &raw), ZQPSD_ERR_UNREPRESENTABLE);
    EXPECT_EQ(zqpsd_writer_create("x.psd", 1, 30001, 0, &raw), ZQPSD_ERR_UNREPRESENTABLE);
    EXPECT_EQ(zqpsd_writer_create("x.psd", 1, 1, 8, &raw), ZQPSD_ERR_ARGUMENT);
    EXPECT_EQ(zqpsd_writer_create("x.psd", 1, 1, 0, nullptr), ZQPSD_ERR_ARGUMENT);
    EXPECT_EQ(raw, nullptr);

    const TempFile out(Bytes{'o', 'l', 'd'}, "old.psd");
    ASSERT_EQ(zqpsd_writer_create(out.path(), 2, 2, ZQPSD_WRITE_ATOMIC, &raw), ZQPSD_OK);
    WriterPtr w(raw);
    // One pixel needs a stride and a size of 4. Each bad field below is put back before the next
    // is tried, so every refusal has one cause.
    zqpsd_layer_desc desc = LayerDesc("p", {0, 0, 1, 1});
    EXPECT_EQ(zqpsd_writer_add_layer(w.get(), &desc, nullptr, 4, 4), ZQPSD_ERR_ARGUMENT);
    EXPECT_EQ(zqpsd_writer_add_layer(w.get(), &desc, pixel, 3, 4), ZQPSD_ERR_ARGUMENT);
    EXPECT_EQ(zqpsd_writer_add_layer(w.get(), &desc, pixel, 4, 3), ZQPSD_ERR_BUFFER_TOO_SMALL);
    EXPECT_EQ(zqpsd_writer_add_layer(w.get(), nullptr, pixel, 4, 4), ZQPSD_ERR_ARGUMENT);
    desc.opacity = 256;
    EXPECT_EQ(zqpsd_writer_add_layer(w.get(), &desc, pixel, 4, 4), ZQPSD_ERR_ARGUMENT);
    desc.opacity = 255;
    desc.pixel_flags = 2;
    EXPECT_EQ(zqpsd_writer_add_layer(w.get(), &desc, pixel, 4, 4), ZQPSD_ERR_ARGUMENT);
    desc.pixel_flags = 0;
    // The right edge, 1, lies left of the left edge, 2, which gives a negative width.
    desc.bounds = RECT{2, 0, 1, 1};
    EXPECT_EQ(zqpsd_writer_add_layer(w.get(), &desc, pixel, 4, 4), ZQPSD_ERR_UNREPRESENTABLE);
    // The stride of 8 fits the 2 x 2 canvas, but 16 bytes are needed and 4 are offered.
    EXPECT_EQ(zqpsd_writer_set_composite(w.get(), pixel, 8, 4, 0), ZQPSD_ERR_BUFFER_TOO_SMALL);
    EXPECT_EQ(zqpsd_writer_end_group(w.get()), ZQPSD_ERR_ARGUMENT);
    EXPECT_EQ(zqpsd_writer_end_group(nullptr), ZQPSD_ERR_ARGUMENT);
    const zqpsd_layer_desc group = LayerDesc("g", {});
    EXPECT_EQ(zqpsd_writer_begin_group(w.get(), &group), ZQPSD_OK);
    // Closing with the group open fails and writes nothing.
    EXPECT_EQ(zqpsd_writer_close(w.release()), ZQPSD_ERR_ARGUMENT);
    EXPECT_EQ(out.Read(), (Bytes{'o', 'l', 'd'}));
    EXPECT_EQ(zqpsd_writer_close(nullptr), ZQPSD_ERR_ARGUMENT);

    // A folder that is not there: the file cannot be created.
    const std::string missing = std::string(out.path()) + ".d/none.psd";
    // Creating the writer succeeds because the path is not opened yet; the missing folder shows
    // only when close writes the file.
    ASSERT_EQ(zqpsd_writer_create(missing.c_str(), 1, 1, ZQPSD_WRITE_ATOMIC, &raw), ZQPSD_OK);
    EXPECT_EQ(zqpsd_writer_close(raw), ZQPSD_ERR_FILE);
    zqpsd_writer_discard(nullptr);
}

}  // namespace
