// The tool on the document API: the group tree and Unicode names in info,
// extract and create, and flattening a placeholder merged image.
#include "png_io.h"
#include "support/bytes.h"
#include "support/layer_desc.h"
#include "support/psd_builder.h"
#include "tool_support.h"
#include "zqpsd_document.h"

#include <cstring>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace zqtest;
using zqtool::Json;
using zqtool::ParseJson;

// Bottom first: "Hintergrund", then the group "Grün-Kreis" holding "日本 ✓"
// and the hidden group "Innen" with "tief".
fs::path MakeTree(const fs::path& work)
{
    const fs::path path = work / "tree.psd";
    // EXPECT is used here rather than ASSERT because a googletest ASSERT can't return from a
    // function that has a result.
    zqpsd_writer* w = nullptr;
    EXPECT_EQ(ZQPSD_OK, zqpsd_writer_create(path.c_str(), 8, 6, 0, &w));
    // One buffer serves the three pixel layers. Blue runs through 0, 4, 8 up to 188, so it never
    // wraps in a byte and pixels at different places differ; alpha is opaque.
    std::vector<std::uint8_t> pixels(4 * 8 * 6, 0);
    for (std::size_t k = 0; k < pixels.size(); k += 4) {
        pixels[k] = static_cast<std::uint8_t>(k);
        pixels[k + 3] = 255;
    }
    // The row stride stays 32 bytes whatever the layer's width, so a small layer is the top left
    // corner of the shared buffer: 4 x 3 for the bounds {1, 1, 5, 4}.
    const auto layer = [&](const char* name, RECT bounds, const char* blend) {
        const zqpsd_layer_desc desc = LayerDesc(name, bounds, blend);
        EXPECT_EQ(ZQPSD_OK, zqpsd_writer_add_layer(w, &desc, pixels.data(), 4 * 8, pixels.size()));
    };
    // The descriptor is zeroed and no blend key is set for a group. The info test expects such a
    // group to read back as "pass".
    const auto group = [&](const char* name, bool visible) {
        zqpsd_layer_desc desc{};
        desc.name = name;
        desc.opacity = 255;
        desc.visible = visible ? 1 : 0;
        EXPECT_EQ(ZQPSD_OK, zqpsd_writer_begin_group(w, &desc));
    };
    // The call order fixes the indexes the tests rely on: 0 "Hintergrund", 1 the end marker of
    // "Grün-Kreis", 2 "日本 ✓", 3 the end marker of "Innen", 4 "tief", 5 "Innen", 6 "Grün-Kreis". A
    // group's own record comes after its contents, so adding or moving a layer here shifts the
    // numbers expected below.
    layer("Hintergrund", {0, 0, 8, 6}, "norm");
    group("Grün-Kreis", true);
    layer("日本 ✓", {1, 1, 5, 4}, "mul ");
    group("Innen", false);
    layer("tief", {2, 2, 4, 4}, "norm");
    // The first call ends "Innen", the second "Grün-Kreis"; groups close in the reverse of the
    // order they were opened.
    EXPECT_EQ(ZQPSD_OK, zqpsd_writer_end_group(w));
    EXPECT_EQ(ZQPSD_OK, zqpsd_writer_end_group(w));
    EXPECT_EQ(ZQPSD_OK, zqpsd_writer_close(w));
    return path;
}

// What two documents must share for their trees to count as equal. The parent is the index of the
// group's record, so comparing it also compares positions.
struct Node {
    std::int32_t kind, parent;
    std::string name;
};

// Reads the tree through the library rather than the tool, so the round trip is judged
// independently of what the tool prints. A file that doesn't open records a failure and gives an
// empty list.
std::vector<Node> Tree(const fs::path& path)
{
    std::vector<Node> nodes;
    zqpsd_document* d = nullptr;
    EXPECT_EQ(ZQPSD_OK, zqpsd_open_file(path.c_str(), &d));
    if (d == nullptr) return nodes;
    zqpsd_document_info info;
    zqpsd_get_document_info(d, &info);
    for (std::int32_t i = 0; i < info.layer_count; ++i) {
        zqpsd_layer_info layer;
        char name[256];
        zqpsd_get_layer_info(d, i, &layer);
        zqpsd_get_layer_name(d, i, name, sizeof name, nullptr);
        // The name is copied into a string here, since the buffer is reused for the next layer.
        nodes.push_back({layer.kind, layer.parent, name});
    }
    zqpsd_close(d);
    return nodes;
}

TEST(ZqpsdTree, InfoShowsKindsTheTreeAndUnicodeNames)
{
    const fs::path work = WorkDir();
    const fs::path source = MakeTree(work);

    const RunResult tree = Tool(work, {"info", "--tree", source.string()});
    ASSERT_EQ(0, tree.exitCode) << tree.err;
    // Seven counts the two group end markers along with the five layers and groups of MakeTree.
    EXPECT_NE(std::string::npos, tree.out.find("7 layers, merged image real\n")) << tree.out;
    // From the top down, indented by depth, without the end markers.
    std::vector<std::string> names;
    std::istringstream lines(tree.out);
    std::string line;
    // Two lines are taken off before the loop below collects the rest, so any extra line around
    // the table changes the count of five and fails the test.
    std::getline(lines, line);
    std::getline(lines, line);  // the heading
    EXPECT_NE(std::string::npos, line.find("kind")) << line;
    while (std::getline(lines, line)) names.push_back(line);
    ASSERT_EQ(5u, names.size()) << tree.out;
    // Each row pairs the index, kind and indented name with a second text to be found on the same
    // line. A name is set off by two spaces plus two for each level: "tief", at depth 2, has six.
    // An empty second text matches any line, so it checks nothing; " no " is the hidden group's
    // visibility.
    const char* want[][2] = {{"6  group  Grün-Kreis", ""},
                             {"5  group    Innen", " no "},
                             {"4  pixel      tief", ""},
                             {"2  pixel    日本 ✓", "mul"},
                             {"0  pixel  Hintergrund", "none"}};
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_NE(std::string::npos, names[i].find(want[i][0])) << names[i];
        EXPECT_NE(std::string::npos, names[i].find(want[i][1])) << names[i];
    }

    const RunResult json = Tool(work, {"info", "--json", source.string()});
    ASSERT_EQ(0, json.exitCode) << json.err;
    const Json doc = ParseJson(json.out);
    EXPECT_TRUE(doc.at("compositeReal").get<bool>());
    const auto& layers = doc.at("layers");
    // Unlike the table, the JSON list runs bottom first and keeps the end markers, so its
    // positions are the document's own indexes.
    ASSERT_EQ(7u, layers.size());
    EXPECT_EQ("group-end", layers[1].at("kind").get<std::string>());
    EXPECT_EQ("日本 ✓", layers[2].at("name").get<std::string>());
    // The parent is "Grün-Kreis" at index 6, which lies after its child in the list; code walking
    // the tree can't expect parents first.
    EXPECT_EQ(6, layers[2].at("parent").get<std::int64_t>());
    // "tief" lies in "Innen", which lies in "Grün-Kreis".
    EXPECT_EQ(2, layers[4].at("depth").get<std::int64_t>());
    EXPECT_EQ("pass", layers[6].at("blendMode").get<std::string>());
    EXPECT_FALSE(layers[0].at("hasMask").get<bool>());
}

TEST(ZqpsdTree, ExtractAndCreateKeepTheTreeAndTheNames)
{
    const fs::path work = WorkDir();
    const fs::path source = MakeTree(work);
    const fs::path out = work / "out";
    const RunResult extracted = Tool(work, {"extract", source.string(), out.string()});
    ASSERT_EQ(0, extracted.exitCode) << extracted.err;
    // The file name is the three-digit index and the layer's name with its space turned into an
    // underscore; the other characters stay as they are.
    EXPECT_TRUE(fs::exists(out / "layer-002-日本_✓.png"));
    EXPECT_TRUE(fs::exists(out / "layer-006-Grün-Kreis.png") == false);  // a group has no pixels

    const fs::path rebuilt = work / "rebuilt.psd";
    // No layer and no composite is named on the command line, so the tree, names and pixels all
    // have to come by way of the manifest.
    const RunResult created =
        Tool(work, {"create", rebuilt.string(), "--manifest", (out / "manifest.json").string()});
    ASSERT_EQ(0, created.exitCode) << created.err;
    const std::vector<Node> before = Tree(source);
    const std::vector<Node> after = Tree(rebuilt);
    // This has to be fatal, because the loop indexes the second list by the length of the first.
    ASSERT_EQ(before.size(), after.size());
    for (std::size_t i = 0; i < before.size(); ++i) {
        EXPECT_EQ(before[i].kind, after[i].kind) << i;
        EXPECT_EQ(before[i].parent, after[i].parent) << i;
        EXPECT_EQ(before[i].name, after[i].name) << i;
    }
    // Node holds neither pixels nor visibility, so both files are read again for these. The hidden
    // group "Innen" is the one whose flag would show a loss.
    const StoredDocument a = ReadDocument(source);
    const StoredDocument b = ReadDocument(rebuilt);
    EXPECT_EQ(a.composite.pixels, b.composite.pixels);
    for (std::size_t i = 0; i < a.layers.size(); ++i) {
        EXPECT_EQ(a.layers[i].pixels, b.layers[i].pixels) << i;
        EXPECT_EQ(a.layers[i].info.visible, b.layers[i].info.visible) << i;
    }

    // A manifest whose groups do not nest is refused in words.
    std::string manifest = ReadText(out / "manifest.json");
    // The searched text with its quotes is 11 characters long, hence the 11 below. Swapping in
    // another quoted kind keeps the JSON well formed, which leaves two groups with a single end
    // marker as the reason to refuse it.
    const std::size_t end = manifest.find("\"group-end\"");
    ASSERT_NE(std::string::npos, end);
    manifest.replace(end, 11, "\"pixel\"");
    WriteText(out / "broken.json", manifest);
    const RunResult refused = Tool(
        work, {"create", (work / "x.psd").string(), "--manifest", (out / "broken.json").string()});
    // Exit code 1 means the input was refused, as opposed to a mistake on the command line.
    EXPECT_EQ(1, refused.exitCode);
    EXPECT_NE(std::string::npos, refused.err.find("group")) << refused.err;
}

TEST(ZqpsdTree, ExtractRendersAPlaceholderMergedImage)
{
    const fs::path work = WorkDir();
    Document doc;
    doc.width = 4;
    doc.height = 1;
    // A merged image of white that the file calls a placeholder.
    doc.resources = ResourceBlock(1057, {0, 0, 0, 1, 0, 0, 0, 0, 0});
    // Three planes of four samples for the 4 x 1 canvas, all white, so a pixel that is not white
    // must have come from the layers.
    doc.compositePlanes = {Bytes(4, 255), Bytes(4, 255), Bytes(4, 255)};
    // Builds a layer of one colour from separate channels: id 0 takes the red value, 1 and 2 are
    // zero, and -1 is opaque alpha. Two samples are stored per channel, so the bounds passed in
    // must cover exactly two pixels.
    const auto layer = [](const char* name, RECT bounds, std::uint8_t red, const char* blend) {
        Layer l;
        l.name = name;
        l.bounds = bounds;
        l.blendKey = blend;
        for (std::int16_t id : {0, 1, 2, -1}) {
            Channel c;
            c.id = id;
            c.samples.assign(2, id == 0 ? red : id == -1 ? 255 : 0);
            l.channels.push_back(c);
        }
        return l;
    };
    // The layers lie side by side, at x 0 to 1 and x 2 to 3, so each can be checked without the
    // other's colour mixed in.
    doc.layers = {layer("rot", {0, 0, 2, 1}, 200, "norm"),
                  layer("Multiplikation", {2, 0, 4, 1}, 100, "mul ")};
    const fs::path source = work / "placeholder.psd";
    WriteFile(source.string(), Build(doc));

    const RunResult info = Tool(work, {"info", source.string()});
    EXPECT_NE(std::string::npos, info.out.find("merged image a placeholder")) << info.out;

    const fs::path stored = work / "stored";
    // Without --flatten the stored image comes out as it is: red is 255 from the white plane, not
    // the 200 of the layer "rot".
    ASSERT_EQ(0, Tool(work, {"extract", source.string(), stored.string()}).exitCode);
    EXPECT_EQ(255, zqtool::ReadPng((stored / "composite.png").string()).bgra[2]);

    const fs::path flat = work / "flat";
    const RunResult flattened =
        Tool(work, {"extract", "--flatten", source.string(), flat.string()});
    ASSERT_EQ(0, flattened.exitCode) << flattened.err;
    // Multiply is drawn now, over nothing: the layer's own colour.
    EXPECT_EQ("", flattened.err);
    const zqtool::Bitmap composite = zqtool::ReadPng((flat / "composite.png").string());
    ASSERT_EQ(4, composite.width);
    EXPECT_EQ(200, composite.bgra[2]);
    EXPECT_EQ(0, composite.bgra[0]);
    // Pixels are four bytes in the order blue, green, red, alpha, so 4 * 2 + 2 is the red of the
    // pixel at x = 2 and 4 * 3 + 3 the alpha at x = 3.
    EXPECT_EQ(100, composite.bgra[4 * 2 + 2]);
    EXPECT_EQ(255, composite.bgra[4 * 3 + 3]);
}

// The same layers flattened by the library's writer and by `extract
// --flatten` from a copy that calls its merged image a placeholder: a group
// of opacity 128 holding opaque red (which the tool once drew opaque), and
// a multiplied layer.
TEST(ZqpsdTree, ExtractFlattensAsTheWriterDoes)
{
    const fs::path work = WorkDir();
    const fs::path written = work / "written.psd";
    zqpsd_writer* w = nullptr;
    ASSERT_EQ(ZQPSD_OK, zqpsd_writer_create(written.c_str(), 4, 2, 0, &w));
    const std::vector<std::uint8_t> red{0, 0, 255, 255, 0, 0, 255, 255};
    // The second pixel has alpha 200, so partly transparent pixels are compared too, both under
    // the group and in the multiplied layer.
    const std::vector<std::uint8_t> grey{90, 160, 200, 255, 90, 160, 200, 200};
    const zqpsd_layer_desc base = LayerDesc("grau", {0, 0, 2, 1}, "norm");
    ASSERT_EQ(ZQPSD_OK, zqpsd_writer_add_layer(w, &base, grey.data(), 8, grey.size()));
    zqpsd_layer_desc group{};
    group.name = "halb";
    group.opacity = 128;
    group.visible = 1;
    ASSERT_EQ(ZQPSD_OK, zqpsd_writer_begin_group(w, &group));
    // The red layer covers x 1 and 2 of the top row. At x = 1 it lies over the second pixel of
    // "grau", at x = 2 over nothing; that second spot is bytes 8 to 11 of the composite, checked
    // at the end.
    const zqpsd_layer_desc inner = LayerDesc("rot", {1, 0, 3, 1}, "norm");
    ASSERT_EQ(ZQPSD_OK, zqpsd_writer_add_layer(w, &inner, red.data(), 8, red.size()));
    ASSERT_EQ(ZQPSD_OK, zqpsd_writer_end_group(w));
    // This layer sits alone in the bottom row, so it is multiplied with nothing below it.
    const zqpsd_layer_desc multiply = LayerDesc("mal", {0, 1, 2, 2}, "mul ");
    ASSERT_EQ(ZQPSD_OK, zqpsd_writer_add_layer(w, &multiply, grey.data(), 8, grey.size()));
    ASSERT_EQ(ZQPSD_OK, zqpsd_writer_close(w));

    // The copy: resource 1057 (version 1, no real merged data) put first.
    Bytes file = ReadFile(written.string());
    // PSD lengths are big-endian: the bytes 0, 0, 1, 2 give 258.
    const auto u32 = [&](std::size_t at) {
        return std::uint32_t{file[at]} << 24 | std::uint32_t{file[at + 1]} << 16 |
               std::uint32_t{file[at + 2]} << 8 | file[at + 3];
    };
    // The offset of the image resources length: a 26-byte header, the 4-byte length of the colour
    // mode data, then that data. With no colour mode data it is 30.
    const std::size_t resources = 26 + 4 + u32(26);
    const Bytes block = ResourceBlock(1057, {0, 0, 0, 1, 0, 0, 0, 0, 0});
    const std::uint32_t length = u32(resources) + static_cast<std::uint32_t>(block.size());
    // The section length must grow by exactly the block's size, or a reader would look for the
    // layers at the wrong place. It is written back high byte first.
    for (int k = 0; k < 4; ++k)
        file[resources + k] = static_cast<std::uint8_t>(length >> (24 - 8 * k));
    // The block goes right behind the length field. The later sections move as a whole and need no
    // change, since a PSD is walked by its section lengths.
    file.insert(file.begin() + static_cast<std::ptrdiff_t>(resources + 4), block.begin(),
                block.end());
    const fs::path placeholder = work / "placeholder.psd";
    WriteFile(placeholder.string(), file);

    // The reference image comes from the untouched file: 4 x 2 pixels of four bytes, with a stride
    // of 16.
    zqpsd_document* doc = nullptr;
    ASSERT_EQ(ZQPSD_OK, zqpsd_open_file(written.c_str(), &doc));
    std::vector<std::uint8_t> stored(4 * 4 * 2);
    ASSERT_EQ(ZQPSD_OK,
              zqpsd_read_composite(doc, stored.data(), 16, stored.size(), ZQPSD_PIXELS_STORED));
    zqpsd_close(doc);

    const fs::path out = work / "out";
    const RunResult run = Tool(work, {"extract", "--flatten", placeholder.string(), out.string()});
    ASSERT_EQ(0, run.exitCode) << run.err;
    EXPECT_NE(std::string::npos, ReadText(out / "manifest.json").find("\"composite.png\""));
    const zqtool::Bitmap composite = zqtool::ReadPng((out / "composite.png").string());
    // The writer stores its flattened image over white; so matted, the
    // straight image of the tool is the same bytes.
    std::vector<std::uint8_t> matted = composite.bgra;
    // Lays each colour over white, with 127 added so that the division rounds. Blue 0 at alpha 128
    // gives (0 + 255 * 127 + 127) / 255 = 127, and alpha 0 gives 255 whatever the colour. Alpha
    // itself is left alone, so the comparison below also requires equal alpha.
    for (std::size_t k = 0; k < matted.size(); k += 4) {
        const unsigned a = matted[k + 3];
        for (std::size_t c = 0; c < 3; ++c) {
            matted[k + c] =
                static_cast<std::uint8_t>((matted[k + c] * a + 255 * (255 - a) + 127) / 255);
        }
    }
    EXPECT_EQ(stored, matted);
    // Over red, half the group: red at alpha 128 where nothing is below.
    EXPECT_EQ((std::vector<std::uint8_t>{0, 0, 255, 128}),
              std::vector<std::uint8_t>(composite.bgra.begin() + 8, composite.bgra.begin() + 12));
}

}  // namespace
