// Every real-world file the document API opens, read and written back
// through the document writer unchanged (zqpsd_writer_create_from and a
// copy of each layer), comes back equal: the header, colour mode data,
// resources, every layer record with its mask data, blending ranges, name,
// tagged blocks and channel data, the global information and the merged
// image, byte for byte; and it decodes to the same pixels.
#include "model/document_model.h"
#include "reader/document_reader.h"
#include "support/corpus.h"
#include "support/temp_file.h"
#include "zqpsd_document.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace {

namespace fs = std::filesystem;
using zq::model::Bytes;

// Reads into the internal model instead of going through the public API, so that masks, blocks and
// channels can be compared as stored, without decoding. Both the source and its copy are read with
// these same options.
zq::model::Document Read(const std::string& path)
{
    return zq::reader::ReadDocument(
        zq::model::Source::OpenFile(path.c_str()),
        zq::reader::ReadOptions{zq::reader::Dialect::Document, 300000, true});
}

// Compares inside EXPECT_TRUE so that a failure prints the short description and not the contents
// of both buffers, which EXPECT_EQ would write out.
#define EXPECT_SAME_BYTES(a, b, what) EXPECT_TRUE((a) == (b)) << what

// An ASSERT here leaves only this function: the failure is recorded and the caller goes on with
// the next layer. The text in at names the file and layer in each message.
void ExpectSameLayer(const zq::model::Layer& a, const zq::model::Layer& b, const std::string& at)
{
    EXPECT_EQ(a.bounds, b.bounds) << at;
    // The key is four characters, and the explicit length keeps the string from depending on a
    // terminator.
    EXPECT_EQ(std::string(a.blendKey, 4), std::string(b.blendKey, 4)) << at;
    EXPECT_EQ(a.opacity, b.opacity) << at;
    EXPECT_EQ(a.clipping, b.clipping) << at;
    EXPECT_EQ(a.flags, b.flags) << at;
    EXPECT_SAME_BYTES(a.name, b.name, at + " name");
    EXPECT_SAME_BYTES(a.blendingRanges, b.blendingRanges, at + " blending ranges");
    // Asserted first, so that b.mask holds a value wherever a.mask does and can be dereferenced
    // below.
    ASSERT_EQ(a.mask.has_value(), b.mask.has_value()) << at;
    if (a.mask) {
        EXPECT_SAME_BYTES(a.mask->stored, b.mask->stored, at + " mask data");
    }
    // The loop runs over a's blocks and indexes b's with the same number, so the counts must agree
    // first. Blocks are compared by position, which means their order has to survive as well.
    ASSERT_EQ(a.blocks.size(), b.blocks.size()) << at;
    for (std::size_t k = 0; k < a.blocks.size(); ++k) {
        EXPECT_EQ(std::string(a.blocks[k].key, 4), std::string(b.blocks[k].key, 4)) << at;
        EXPECT_SAME_BYTES(a.blocks[k].data, b.blocks[k].data,
                          at + " block " + std::string(a.blocks[k].key, 4));
    }
    ASSERT_EQ(a.channels.size(), b.channels.size()) << at;
    for (std::size_t k = 0; k < a.channels.size(); ++k) {
        EXPECT_EQ(a.channels[k].id, b.channels[k].id) << at;
        // These are the bytes as stored, so a channel that was compressed anew would fail here
        // even if it decoded to the same pixels.
        EXPECT_SAME_BYTES(a.channels[k].stored, b.channels[k].stored,
                          at + " channel " + std::to_string(a.channels[k].id));
    }
}

// Compares the source a with its copy b, section by section. A differing count of resources,
// layers or blocks ends the comparison there, because the loops index both lists with one number;
// the sections after it are then not looked at.
void ExpectSameDocument(const zq::model::Document& a, const zq::model::Document& b,
                        const std::string& file)
{
    EXPECT_EQ(a.header.version, b.header.version) << file;
    EXPECT_EQ(a.header.channels, b.header.channels) << file;
    EXPECT_EQ(a.header.width, b.header.width) << file;
    EXPECT_EQ(a.header.height, b.header.height) << file;
    EXPECT_EQ(a.header.depth, b.header.depth) << file;
    EXPECT_EQ(a.header.mode, b.header.mode) << file;
    EXPECT_SAME_BYTES(a.colorModeData, b.colorModeData, file + " colour mode data");
    ASSERT_EQ(a.resources.size(), b.resources.size()) << file;
    for (std::size_t k = 0; k < a.resources.size(); ++k) {
        EXPECT_EQ(a.resources[k].id, b.resources[k].id) << file;
        EXPECT_SAME_BYTES(a.resources[k].name, b.resources[k].name, file + " resource name");
        EXPECT_SAME_BYTES(a.resources[k].data, b.resources[k].data,
                          file + " resource " + std::to_string(a.resources[k].id));
    }
    EXPECT_EQ(a.mergedTransparency, b.mergedTransparency) << file;
    ASSERT_EQ(a.layers.size(), b.layers.size()) << file;
    for (std::size_t i = 0; i < a.layers.size(); ++i) {
        ExpectSameLayer(a.layers[i], b.layers[i], file + " layer " + std::to_string(i));
    }
    // Compared apart from the bytes, so that a mask section that is present but empty is told from
    // one that is absent.
    EXPECT_EQ(a.hasGlobalMask, b.hasGlobalMask) << file;
    EXPECT_SAME_BYTES(a.globalMask, b.globalMask, file + " global mask info");
    ASSERT_EQ(a.blocks.size(), b.blocks.size()) << file;
    for (std::size_t k = 0; k < a.blocks.size(); ++k) {
        EXPECT_EQ(std::string(a.blocks[k].key, 4), std::string(b.blocks[k].key, 4)) << file;
        EXPECT_SAME_BYTES(a.blocks[k].data, b.blocks[k].data,
                          file + " document block " + std::string(a.blocks[k].key, 4));
    }
    EXPECT_EQ(a.merged.compression, b.merged.compression) << file;
    // As with channels, the merged image must match in its stored form and not just in its pixels.
    EXPECT_SAME_BYTES(a.merged.stored, b.merged.stored, file + " merged image");
}

// Pixels of every layer and the merged image, through the document API.
std::vector<std::vector<std::uint8_t>> Pixels(zqpsd_document* doc)
{
    std::vector<std::vector<std::uint8_t>> images;
    zqpsd_document_info info;
    zqpsd_get_document_info(doc, &info);
    // Starts at -1 for the merged image, so that one lands at images[0] and layer i at images[i +
    // 1].
    for (std::int32_t i = -1; i < info.layer_count; ++i) {
        RECT r{0, 0, info.width, info.height};
        if (i >= 0) {
            zqpsd_layer_info layer;
            zqpsd_get_layer_info(doc, i, &layer);
            r = layer.bounds;
        }
        // Rows are packed without padding: a layer 10 wide and 5 high has a stride of 40 and a
        // size of 200. The lower limit of 0 matters because a negative extent would turn into a
        // huge number when cast to size_t.
        const std::size_t stride =
            4 * static_cast<std::size_t>(std::max<std::int64_t>(0, ZqPsd_RectWidth(&r)));
        const std::size_t size =
            stride * static_cast<std::size_t>(std::max<std::int64_t>(0, ZqPsd_RectHeight(&r)));
        std::vector<std::uint8_t> pixels(size);
        const std::int32_t status = i < 0
                                        ? zqpsd_read_composite(doc, pixels.data(), stride, size, 0)
                                        : zqpsd_read_layer(doc, i, pixels.data(), stride, size, 0);
        // The status goes in as one more byte, so two images are equal only if both reads also
        // ended alike. Just its low eight bits are kept: 303 would be stored as 47.
        pixels.push_back(static_cast<std::uint8_t>(status));
        images.push_back(std::move(pixels));
    }
    return images;
}

// For each file the order is open, copy, close the writer, compare the stored bytes, then compare
// the pixels.
TEST(CorpusRoundTrip, EveryOpenedFileComesBackEqual)
{
    const fs::path corpus = zqtest::CorpusDir();
    if (!fs::is_directory(corpus)) GTEST_SKIP() << "no corpus at " << corpus;
    int opened = 0;
    for (const auto& entry : fs::directory_iterator(corpus)) {
        if (entry.path().extension() != ".psd" && entry.path().extension() != ".psb") continue;
        const std::string path = entry.path().string();
        const std::string file = entry.path().filename().string();
        zqpsd_document* raw = nullptr;
        // A file the API refuses is passed over here; this test judges only what can be opened.
        if (zqpsd_open_file(path.c_str(), &raw) != ZQPSD_OK) continue;
        // Owned by a smart pointer because a failing ASSERT returns from the test in the middle of
        // the loop, and the document is closed even then.
        const std::unique_ptr<zqpsd_document, decltype(&zqpsd_close)> doc(raw, zqpsd_close);
        ++opened;

        zqtest::TempFile copy("zqpsd_roundtrip.psd");
        zqpsd_writer* writer = nullptr;
        // This does not bring the layers along; they are added one at a time below, in index
        // order, since the comparison goes by position.
        ASSERT_EQ(zqpsd_writer_create_from(copy.path(), doc.get(), 0, &writer), ZQPSD_OK);
        zqpsd_document_info info;
        zqpsd_get_document_info(doc.get(), &info);
        for (std::int32_t i = 0; i < info.layer_count; ++i) {
            ASSERT_EQ(zqpsd_writer_copy_layer(writer, doc.get(), i, nullptr), ZQPSD_OK) << file;
        }
        // The writer is closed before the copy is read, so that the finished file is compared.
        ASSERT_EQ(zqpsd_writer_close(writer), ZQPSD_OK) << file;

        ExpectSameDocument(Read(path), Read(copy.path()), file);
        zqpsd_document* back = nullptr;
        ASSERT_EQ(zqpsd_open_file(copy.path(), &back), ZQPSD_OK) << file;
        // Holds the vectors against each other inside EXPECT_TRUE, again to keep pixel data out of
        // the failure message.
        EXPECT_TRUE(Pixels(doc.get()) == Pixels(back)) << file << ": pixels differ";
        zqpsd_close(back);
    }
    // A corpus in which nothing opens must not count as a pass.
    EXPECT_GT(opened, 0);
    std::printf("%d files read and written back\n", opened);
}

}  // namespace
