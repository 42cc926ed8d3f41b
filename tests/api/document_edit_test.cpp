// Writing what was read, and layers with what the plain descriptor lacks:
// zqpsd_writer_create_from and zqpsd_writer_copy_layer (a copy unchanged or
// edited keeps everything else), zqpsd_writer_add_layer_ex (clipping, fill
// opacity, a user mask), and zqpsd_last_error's reasons.
#include "support/bytes.h"
#include "support/layer_desc.h"
#include "support/psd_builder.h"
#include "support/temp_file.h"
#include "zqpsd_document.h"

#include <algorithm>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace zqtest;

// Round-trip tests for the writer: a document is written to a temporary file, opened, passed layer
// by layer through a second writer, and the result is reopened and compared with the source. Open,
// Info, Name, Pixels and Mask wrap the reading calls and record a bad status as a test failure;
// WriteSource builds the three-layer input that several tests share. A result is opened only after
// zqpsd_writer_close has succeeded, and its layer indexes follow the order of the copy and add
// calls. The last tests cover refused samples and the error kept per thread.
struct Closer {
    void operator()(zqpsd_document* d) const { zqpsd_close(d); }
};
using DocumentPtr = std::unique_ptr<zqpsd_document, Closer>;

// raw starts null, so if a failed open leaves it alone the caller gets an empty DocumentPtr, for
// which unique_ptr does not run Closer. EXPECT is used because ASSERT needs a void function, so
// the caller goes on after a failure.
DocumentPtr Open(const char* path)
{
    zqpsd_document* raw = nullptr;
    EXPECT_EQ(zqpsd_open_file(path, &raw), ZQPSD_OK) << path;
    return DocumentPtr(raw);
}

zqpsd_layer_info Info(const zqpsd_document* d, std::int32_t index)
{
    // Zeroed first, so members the call does not set are equal in two results; the whole-struct
    // memcmp in the first test relies on that.
    zqpsd_layer_info info{};
    EXPECT_EQ(zqpsd_get_layer_info(d, index, &info), ZQPSD_OK);
    return info;
}

std::string Name(const zqpsd_document* d, std::int32_t index)
{
    // Room for 255 bytes and the terminator; the conversion to a string on return stops at the
    // first zero byte.
    char name[256];
    EXPECT_EQ(zqpsd_get_layer_name(d, index, name, sizeof name, nullptr), ZQPSD_OK);
    return name;
}

std::vector<std::uint8_t> Pixels(const zqpsd_document* d, std::int32_t index)
{
    // Sized from the layer's own bounds, rows tightly packed at four bytes a pixel: 2,2 to 6,6
    // gives a stride of 16 and 64 bytes. The result carries no position, so a moved layer would
    // give equal pixels and its bounds have to be compared separately.
    const RECT r = Info(d, index).bounds;
    const auto stride = static_cast<std::size_t>(4 * ZqPsd_RectWidth(&r));
    std::vector<std::uint8_t> pixels(stride * static_cast<std::size_t>(ZqPsd_RectHeight(&r)));
    EXPECT_EQ(zqpsd_read_layer(d, index, pixels.data(), stride, pixels.size(), 0), ZQPSD_OK);
    return pixels;
}

std::vector<std::uint8_t> Mask(const zqpsd_document* d, std::int32_t index)
{
    // The mask has a rectangle of its own, independent of the layer's bounds, and one byte a
    // sample: 1,1 to 5,5 gives a stride of 4 and 16 bytes.
    const RECT r = Info(d, index).mask_bounds;
    const auto stride = static_cast<std::size_t>(ZqPsd_RectWidth(&r));
    std::vector<std::uint8_t> plane(stride * static_cast<std::size_t>(ZqPsd_RectHeight(&r)));
    EXPECT_EQ(zqpsd_read_layer_mask(d, index, plane.data(), stride, plane.size()), ZQPSD_OK);
    return plane;
}

// A document of three layers: a base, one clipped to it with fill opacity
// and a user mask, and a third with an unknown tagged block of its own.
void WriteSource(const char* path)
{
    Document d;
    d.width = 8;
    d.height = 8;
    // Fills a channel with one value that depends on its id, so swapped channels show: value 100
    // gives 90 for id -1 (transparency), then 100, 110 and 120. The cast needs value - 10 to value
    // + 20 to stay within a byte; 200 reaches 220.
    const auto layer = [](const char* name, Rect bounds, std::uint8_t value) {
        Layer l;
        l.name = name;
        l.bounds = bounds;
        const auto count =
            static_cast<std::size_t>((bounds.right - bounds.left) * (bounds.bottom - bounds.top));
        for (std::int16_t id : {-1, 0, 1, 2}) {
            l.channels.push_back(
                Channel{id, 1, Bytes(count, static_cast<std::uint8_t>(value + 10 * id)), {}, {}});
        }
        return l;
    };
    d.layers.push_back(layer("base", Rect{0, 0, 8, 8}, 100));
    Layer clipped = layer("clipped", Rect{2, 2, 6, 6}, 50);
    clipped.clipping = 1;
    // Both blocks belong to this layer: the first sets a fill opacity of 128, followed by three
    // bytes of padding, and the second can reach a copy only if its raw bytes are kept.
    clipped.extra =
        Concat({InfoBlock("iOpa", Bytes{128, 0, 0, 0}), InfoBlock("Xtra", Bytes{1, 2, 3, 4})});
    // The mask rectangle differs from the layer's, 2,2 to 6,6, so mixing up the two is caught. Its
    // 4 x 4 samples are the 16 made below, running from 0 to 240 in steps of 16 without wrapping.
    clipped.maskData = MaskData(Rect{1, 1, 5, 5}, 0, 0);
    Bytes maskSamples(16);
    for (std::size_t k = 0; k < maskSamples.size(); ++k)
        maskSamples[k] = static_cast<std::uint8_t>(16 * k);
    // Channel -2 holds the user mask's samples in the PSD format; maskData gives the rectangle
    // they fill, so the two have to agree in size.
    clipped.channels.push_back(Channel{-2, 0, maskSamples, {}, {}});
    d.layers.push_back(clipped);
    d.layers.push_back(layer("top", Rect{0, 0, 2, 2}, 200));
    WriteFile(path, Build(d));
}

TEST(DocumentEdit, ACopyUnchangedReadsAsTheOriginal)
{
    const TempFile source("edit_source.psd");
    WriteSource(source.path());
    const DocumentPtr original = Open(source.path());
    const TempFile out("edit_copy.psd");
    zqpsd_writer* writer = nullptr;
    // Creating from a document brings none of its layers along; they arrive only through the copy
    // calls, which is why the next test can drop one by not copying it.
    ASSERT_EQ(zqpsd_writer_create_from(out.path(), original.get(), 0, &writer), ZQPSD_OK);
    for (std::int32_t i = 0; i < 3; ++i) {
        ASSERT_EQ(zqpsd_writer_copy_layer(writer, original.get(), i, nullptr), ZQPSD_OK);
    }
    ASSERT_EQ(zqpsd_writer_close(writer), ZQPSD_OK);
    const DocumentPtr copy = Open(out.path());
    for (std::int32_t i = 0; i < 3; ++i) {
        const zqpsd_layer_info a = Info(original.get(), i);
        const zqpsd_layer_info b = Info(copy.get(), i);
        // Compares the structs whole, so a field added to zqpsd_layer_info later is covered
        // without a change here.
        EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0) << i;
        EXPECT_EQ(Name(original.get(), i), Name(copy.get(), i));
        EXPECT_EQ(Pixels(original.get(), i), Pixels(copy.get(), i)) << i;
    }
    EXPECT_EQ(Info(copy.get(), 1).clipping, 1);
    EXPECT_EQ(Info(copy.get(), 1).fill_opacity, 128);
    EXPECT_EQ(Mask(original.get(), 1), Mask(copy.get(), 1));
    // The block the library does not know came along as it was.
    const Bytes bytes = ReadFile(out.path());
    // InfoBlock builds the same bytes that WriteSource put in, so finding them in the raw file
    // shows that the block's header and payload both survived.
    const Bytes block = InfoBlock("Xtra", Bytes{1, 2, 3, 4});
    EXPECT_NE(std::search(bytes.begin(), bytes.end(), block.begin(), block.end()), bytes.end());
}

TEST(DocumentEdit, ChangesApplyToTheCopyAndTheSourceMayCloseFirst)
{
    const TempFile source("edit_source.psd");
    WriteSource(source.path());
    // Not const, because it is reset before the writer is closed.
    DocumentPtr original = Open(source.path());
    const TempFile out("edit_changed.psd");
    zqpsd_writer* writer = nullptr;
    ASSERT_EQ(zqpsd_writer_create_from(out.path(), original.get(), ZQPSD_WRITE_ATOMIC, &writer),
              ZQPSD_OK);
    // The top layer first, renamed, hidden and half opaque; the clipped
    // layer with new pixels, its mask kept; the base removed.
    zqpsd_layer_changes top{};
    top.struct_size = sizeof top;
    // Only members whose bit is set here are taken from the struct; the rest keep the source
    // layer's values, whatever the struct holds.
    top.fields = ZQPSD_CHANGE_NAME | ZQPSD_CHANGE_VISIBLE | ZQPSD_CHANGE_OPACITY |
                 ZQPSD_CHANGE_BLEND_MODE | ZQPSD_CHANGE_FILL_OPACITY;
    top.name = "oben ✓";
    top.visible = 0;
    top.opacity = 127;
    std::memcpy(top.blend_mode, "scrn", 4);
    top.fill_opacity = 40;
    ASSERT_EQ(zqpsd_writer_copy_layer(writer, original.get(), 2, &top), ZQPSD_OK);
    std::vector<std::uint8_t> pixels(3 * 2 * 4);
    // 3 x 2 pixels of 4 bytes make 24 bytes, the last being 23 * 9 = 207, so no two are equal and
    // a shifted row or channel shows.
    for (std::size_t k = 0; k < pixels.size(); ++k) pixels[k] = static_cast<std::uint8_t>(k * 9);
    zqpsd_layer_changes repaint{};
    repaint.struct_size = sizeof repaint;
    repaint.fields = ZQPSD_CHANGE_PIXELS | ZQPSD_CHANGE_CLIPPING;
    // New pixels bring new bounds with them: 4,4 to 7,6 is 3 wide and 2 high, hence the stride of
    // 12 and the size of 24.
    repaint.bounds = RECT{4, 4, 7, 6};
    repaint.pixels = pixels.data();
    repaint.stride = 12;
    repaint.size = pixels.size();
    repaint.clipping = 0;
    ASSERT_EQ(zqpsd_writer_copy_layer(writer, original.get(), 1, &repaint), ZQPSD_OK);
    // Taken while the source is still open, to be compared with the copy's mask at the end.
    const std::vector<std::uint8_t> mask = Mask(original.get(), 1);
    // Closes the source before the writer finishes: once the copy calls have returned, the writer
    // must not depend on it.
    original.reset();
    ASSERT_EQ(zqpsd_writer_close(writer), ZQPSD_OK);

    const DocumentPtr copy = Open(out.path());
    zqpsd_document_info info;
    ASSERT_EQ(zqpsd_get_document_info(copy.get(), &info), ZQPSD_OK);
    ASSERT_EQ(info.layer_count, 2);
    // Index 0 is the source's layer 2 and index 1 its layer 1, because the copies were made in
    // that order.
    const zqpsd_layer_info first = Info(copy.get(), 0);
    EXPECT_EQ(Name(copy.get(), 0), "oben ✓");
    EXPECT_EQ(first.visible, 0);
    EXPECT_EQ(first.opacity, 127);
    EXPECT_STREQ(first.blend_mode, "scrn");
    EXPECT_EQ(first.fill_opacity, 40);
    const zqpsd_layer_info second = Info(copy.get(), 1);
    EXPECT_EQ(second.clipping, 0);
    EXPECT_EQ(second.bounds.left, 4);
    EXPECT_EQ(second.bounds.bottom, 6);
    // repaint.fill_opacity is 0 but its bit is not set, so the source's 128 has to survive; so
    // must the name, which is null in repaint.
    EXPECT_EQ(second.fill_opacity, 128);
    EXPECT_EQ(Name(copy.get(), 1), "clipped");
    // The layer still carries its mask, so only the size is compared here; the exact samples are
    // read below with ZQPSD_PIXELS_NO_MASK.
    EXPECT_EQ(Pixels(copy.get(), 1).size(), pixels.size());
    std::vector<std::uint8_t> unmasked(pixels.size());
    ASSERT_EQ(
        zqpsd_read_layer(copy.get(), 1, unmasked.data(), 12, unmasked.size(), ZQPSD_PIXELS_NO_MASK),
        ZQPSD_OK);
    EXPECT_EQ(unmasked, pixels);
    EXPECT_EQ(Mask(copy.get(), 1), mask);
}

TEST(DocumentEdit, AGroupsNewBlendModeIsItsSectionDividers)
{
    // A group's blend mode is read from its section divider: a change must
    // reach it, not only the record's own key.
    const TempFile source("group_source.psd");
    zqpsd_writer* writer = nullptr;
    ASSERT_EQ(zqpsd_writer_create(source.path(), 4, 4, 0, &writer), ZQPSD_OK);
    zqpsd_layer_desc group = LayerDesc("group", {0, 0, 0, 0});
    std::memcpy(group.blend_mode, "pass", 4);
    ASSERT_EQ(zqpsd_writer_begin_group(writer, &group), ZQPSD_OK);
    ASSERT_EQ(zqpsd_writer_end_group(writer), ZQPSD_OK);
    ASSERT_EQ(zqpsd_writer_close(writer), ZQPSD_OK);
    const DocumentPtr original = Open(source.path());
    // Layers are stored from the bottom up, so the group's closing divider is index 0 and its
    // start index 1. Asserted before the copy, so that the change checked at the end is known to
    // start from "pass".
    ASSERT_STREQ(Info(original.get(), 1).blend_mode, "pass");

    const TempFile out("group_changed.psd");
    // The variable is reused: the first writer was closed above, and this call stores a new
    // handle.
    ASSERT_EQ(zqpsd_writer_create_from(out.path(), original.get(), 0, &writer), ZQPSD_OK);
    // The closing divider is copied first, which keeps the bottom-up order that pairs it with the
    // group start.
    ASSERT_EQ(zqpsd_writer_copy_layer(writer, original.get(), 0, nullptr), ZQPSD_OK);
    zqpsd_layer_changes multiply{};
    multiply.struct_size = sizeof multiply;
    multiply.fields = ZQPSD_CHANGE_BLEND_MODE;
    // The key is exactly four bytes, so the trailing space counts and has to be both copied and
    // expected.
    std::memcpy(multiply.blend_mode, "mul ", 4);
    ASSERT_EQ(zqpsd_writer_copy_layer(writer, original.get(), 1, &multiply), ZQPSD_OK);
    ASSERT_EQ(zqpsd_writer_close(writer), ZQPSD_OK);
    const DocumentPtr copy = Open(out.path());
    EXPECT_EQ(Info(copy.get(), 1).kind, ZQPSD_LAYER_GROUP_START);
    EXPECT_STREQ(Info(copy.get(), 1).blend_mode, "mul ");
}

TEST(DocumentEdit, NewLayersCarryClippingFillOpacityAndTheirOwnMask)
{
    const TempFile out("extra.psd");
    zqpsd_writer* writer = nullptr;
    ASSERT_EQ(zqpsd_writer_create(out.path(), 6, 6, 0, &writer), ZQPSD_OK);
    std::vector<std::uint8_t> pixels(4 * 4 * 4, 200);
    const zqpsd_layer_desc base = LayerDesc("base", {0, 0, 4, 4});
    ASSERT_EQ(zqpsd_writer_add_layer(writer, &base, pixels.data(), 16, pixels.size()), ZQPSD_OK);
    std::vector<std::uint8_t> mask(3 * 2);
    for (std::size_t k = 0; k < mask.size(); ++k) mask[k] = static_cast<std::uint8_t>(40 * k);
    zqpsd_layer_extra extra{};
    extra.struct_size = sizeof extra;
    extra.clipping = 1;
    extra.fill_opacity = 64;
    extra.mask_pixels = mask.data();
    // 3 wide and 2 high, placed inside the layer's 4 x 4; the six samples made above run from 0 to
    // 200 in steps of 40.
    extra.mask_bounds = RECT{1, 1, 4, 3};
    extra.mask_stride = 3;
    extra.mask_size = mask.size();
    extra.mask_default_color = 255;
    extra.mask_enabled = 0;
    const zqpsd_layer_desc clipped = LayerDesc("clipped", {0, 0, 4, 4});
    ASSERT_EQ(zqpsd_writer_add_layer_ex(writer, &clipped, &extra, pixels.data(), 16, pixels.size()),
              ZQPSD_OK);
    zqpsd_layer_extra groupExtra{};
    groupExtra.struct_size = sizeof groupExtra;
    // -1 asks for no fill opacity at all. The 0 left by the zeroing would be an opacity of its
    // own.
    groupExtra.fill_opacity = -1;
    ASSERT_EQ(zqpsd_writer_begin_group_ex(writer, &base, &groupExtra), ZQPSD_OK);
    ASSERT_EQ(zqpsd_writer_end_group(writer), ZQPSD_OK);
    ASSERT_EQ(zqpsd_writer_close(writer), ZQPSD_OK);

    const DocumentPtr d = Open(out.path());
    const zqpsd_layer_info info = Info(d.get(), 1);
    EXPECT_EQ(info.clipping, 1);
    EXPECT_EQ(info.has_fill_opacity, 1);
    EXPECT_EQ(info.fill_opacity, 64);
    EXPECT_EQ(info.has_mask, 1);
    EXPECT_EQ(info.mask_enabled, 0);
    EXPECT_EQ(info.mask_default_color, 255);
    EXPECT_EQ(info.mask_bounds.left, 1);
    EXPECT_EQ(info.mask_bounds.bottom, 3);
    EXPECT_EQ(Mask(d.get(), 1), mask);
    EXPECT_EQ(Info(d.get(), 0).clipping, 0);
    EXPECT_EQ(Info(d.get(), 0).has_fill_opacity, 0);
    // The two layers take indexes 0 and 1, the group's closing divider 2 and its start 3, which is
    // where a fill opacity from groupExtra would show.
    EXPECT_EQ(Info(d.get(), 3).has_fill_opacity, 0);

    // What the extra record cannot be.
    ASSERT_EQ(zqpsd_writer_create(out.path(), 6, 6, 0, &writer), ZQPSD_OK);
    // bad is reset to the valid extra before each change, so a refusal comes from one member
    // alone: a struct_size of 4, a fill opacity one past 255, then a mask size one byte short of 3
    // * 2.
    zqpsd_layer_extra bad = extra;
    bad.struct_size = 4;
    EXPECT_EQ(zqpsd_writer_add_layer_ex(writer, &clipped, &bad, pixels.data(), 16, pixels.size()),
              ZQPSD_ERR_ARGUMENT);
    bad = extra;
    bad.fill_opacity = 256;
    EXPECT_EQ(zqpsd_writer_add_layer_ex(writer, &clipped, &bad, pixels.data(), 16, pixels.size()),
              ZQPSD_ERR_ARGUMENT);
    bad = extra;
    bad.mask_size = 5;
    EXPECT_EQ(zqpsd_writer_add_layer_ex(writer, &clipped, &bad, pixels.data(), 16, pixels.size()),
              ZQPSD_ERR_BUFFER_TOO_SMALL);
    // The refused calls do not end the writer, so it still has to be given up, here without a
    // close.
    zqpsd_writer_discard(writer);
}

TEST(DocumentEdit, NewSamplesOnlyWhereTheDocumentIsRgb8Bit)
{
    // New pixels and merged images are RGBA 8-bit, new masks 8-bit: a
    // writer from a document of another mode or depth refuses them (they
    // were written as they came and made a corrupt file), adds nothing for
    // a refused call, and still copies layers and adds empty ones.
    struct Case {
        const char* name;
        std::uint16_t mode, depth, channels;
        // The statuses expected of the calls that bring pixels and of the one that brings a mask.
        std::int32_t pixels, mask;
    };
    // 8-bit CMYK refuses pixels but takes a mask, which needs only the depth to match; 16-bit RGB
    // refuses both.
    for (const Case& c : {Case{"cmyk", 4, 8, 4, ZQPSD_ERR_NOT_RGB, ZQPSD_OK},
                          Case{"rgb16", 3, 16, 3, ZQPSD_ERR_NOT_8BIT, ZQPSD_ERR_NOT_8BIT}}) {
        SCOPED_TRACE(c.name);
        Document d;
        d.width = 4;
        d.height = 4;
        d.mode = c.mode;
        d.depth = c.depth;
        d.channels = c.channels;
        Layer l;
        l.name = "own";
        l.bounds = Rect{0, 0, 2, 2};
        // Transparency plus the mode's own channels: ids -1 to 3 for CMYK, -1 to 2 for RGB. The 2
        // x 2 samples take 4 bytes at 8 bits and 8 bytes at 16.
        for (std::int16_t id = -1; id < static_cast<std::int16_t>(c.channels); ++id) {
            l.channels.push_back(Channel{id, 0, Bytes(4 * c.depth / 8, 0x40), {}, {}});
        }
        d.layers.push_back(l);
        const TempFile source("modes_source.psd");
        WriteFile(source.path(), Build(d));
        const DocumentPtr original = Open(source.path());

        const TempFile out("modes_out.psd");
        zqpsd_writer* writer = nullptr;
        ASSERT_EQ(zqpsd_writer_create_from(out.path(), original.get(), 0, &writer), ZQPSD_OK);
        // Sized for the 4 x 4 composite, 64 bytes; the 2 x 2 layer calls use the first 16 of them
        // with a stride of 8.
        std::vector<std::uint8_t> pixels(4 * 4 * 4, 99);
        const zqpsd_layer_desc added = LayerDesc("added", {0, 0, 2, 2});
        EXPECT_EQ(zqpsd_writer_add_layer(writer, &added, pixels.data(), 8, 16), c.pixels);
        zqpsd_layer_changes repaint{};
        repaint.struct_size = sizeof repaint;
        repaint.fields = ZQPSD_CHANGE_PIXELS;
        repaint.bounds = RECT{0, 0, 2, 2};
        repaint.pixels = pixels.data();
        repaint.stride = 8;
        repaint.size = 16;
        EXPECT_EQ(zqpsd_writer_copy_layer(writer, original.get(), 0, &repaint), c.pixels);
        EXPECT_EQ(zqpsd_writer_set_composite(writer, pixels.data(), 16, pixels.size(), 0),
                  c.pixels);
        std::uint8_t mask[4] = {1, 2, 3, 4};
        zqpsd_layer_extra extra{};
        extra.struct_size = sizeof extra;
        extra.fill_opacity = -1;
        extra.mask_pixels = mask;
        extra.mask_bounds = RECT{0, 0, 2, 2};
        extra.mask_stride = 2;
        extra.mask_size = sizeof mask;
        // Empty bounds need no pixels, so null is passed and the status depends on the mask alone.
        const zqpsd_layer_desc empty = LayerDesc("empty", {0, 0, 0, 0});
        EXPECT_EQ(zqpsd_writer_add_layer_ex(writer, &empty, &extra, nullptr, 0, 0), c.mask);
        // Uses the same writer after the refusals, which therefore must leave it able to go on and
        // close.
        ASSERT_EQ(zqpsd_writer_copy_layer(writer, original.get(), 0, nullptr), ZQPSD_OK);
        ASSERT_EQ(zqpsd_writer_add_layer(writer, &empty, nullptr, 0, 0), ZQPSD_OK);
        ASSERT_EQ(zqpsd_writer_close(writer), ZQPSD_OK);

        const DocumentPtr copy = Open(out.path());
        zqpsd_document_info info;
        ASSERT_EQ(zqpsd_get_document_info(copy.get(), &info), ZQPSD_OK);
        // With the mask taken, the file holds the masked empty layer, "own" and the plain empty
        // layer, so 3 with "own" at index 1. With it refused, "own" and the empty layer remain, so
        // 2 with "own" at index 0.
        EXPECT_EQ(info.layer_count, c.mask == ZQPSD_OK ? 3 : 2);
        EXPECT_EQ(info.channels, c.channels);
        EXPECT_EQ(Name(copy.get(), c.mask == ZQPSD_OK ? 1 : 0), "own");
    }
}

TEST(LastError, SaysWhyAndWhereForThisThreadOnly)
{
    const Bytes png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13};
    zqpsd_document* doc = nullptr;
    ASSERT_EQ(zqpsd_open_memory(png.data(), png.size(), &doc), ZQPSD_ERR_NOT_PSD);
    char text[256];
    // Asking does not clear the error: the three calls on this thread return the same status.
    EXPECT_EQ(zqpsd_last_error(text, sizeof text), ZQPSD_ERR_NOT_PSD);
    EXPECT_NE(std::string(text).find("not a PSD file"), std::string::npos) << text;
    // Cut to the buffer, always terminated.
    char small[5];
    EXPECT_EQ(zqpsd_last_error(small, sizeof small), ZQPSD_ERR_NOT_PSD);
    EXPECT_EQ(std::string(small), "not ");
    // Without a buffer the status alone is returned.
    EXPECT_EQ(zqpsd_last_error(nullptr, 0), ZQPSD_ERR_NOT_PSD);

    // Another thread has failed nothing.
    std::int32_t other = -1;
    std::thread([&] { other = zqpsd_last_error(nullptr, 0); }).join();
    EXPECT_EQ(other, ZQPSD_OK);

    // A layer index past the last says how many there are.
    const TempFile source("edit_source.psd");
    WriteSource(source.path());
    const DocumentPtr d = Open(source.path());
    zqpsd_layer_info info;
    // Valid indexes are 0 to 2. The calls since the failed open succeeded, so the text below has
    // to come from this failure and replace the older message.
    EXPECT_EQ(zqpsd_get_layer_info(d.get(), 7, &info), ZQPSD_ERR_BAD_INDEX);
    EXPECT_EQ(zqpsd_last_error(text, sizeof text), ZQPSD_ERR_BAD_INDEX);
    EXPECT_STREQ(text, "layer 7 of 3");
    EXPECT_GE(zqpsd_get_version(), 110);
}

}  // namespace
