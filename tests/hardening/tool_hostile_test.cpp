// The zqpsd tool against hostile documents: layer names that would drive the
// terminal, a name long enough to pad every row of the table, and a layer
// that claims far more pixels than the file could hold.
#include "support/psd_builder.h"
#include "tool_support.h"

#include <chrono>
#include <gtest/gtest.h>

using namespace zqtest;

namespace {

// The string is built from iterators, not from a C string, so the zero bytes of the binary file
// are kept.
fs::path WriteDocument(const fs::path& work, const std::string& name, const Document& doc)
{
    const Bytes bytes = Build(doc);
    const fs::path path = work / name;
    WriteText(path, std::string(bytes.begin(), bytes.end()));
    return path;
}

// The plain name is only "x"; the name under test sits in the Unicode block, and the tests expect
// the tool to print that one.
Layer NamedLayer(const std::u16string& name)
{
    Layer layer;
    layer.bounds = {0, 0, 1, 1};
    layer.channels = {Channel{0, 0, Bytes(1, 7)}};
    layer.name = "x";
    layer.extra = UnicodeNameBlock(name);
    return layer;
}

TEST(ToolInfo, ControlCharactersInNamesReachTheTerminalEscaped)
{
    const fs::path work = WorkDir();
    Document doc;
    // The names try to set the terminal's title, to forge a table row through a line break, and to
    // start a colour sequence with the one-character C1 form of CSI. The last literal is split
    // because a hex escape takes every hex digit that follows: unsplit, \x9b31 would be one
    // character.
    doc.layers = {NamedLayer(u"\x1b]0;owned\x07title"), NamedLayer(u"a\r\n99  pixel  fake row"),
                  NamedLayer(u"csi\x9b"
                             u"31m\x7f")};
    const fs::path file = WriteDocument(work, "names.psd", doc);
    for (const char* tree : {"", "--tree"}) {
        SCOPED_TRACE(tree);
        std::vector<std::string> args{"info", file.string()};
        if (*tree != '\0') args.push_back(tree);
        const RunResult info = Tool(work, args);
        ASSERT_EQ(info.exitCode, 0) << info.err;
        std::size_t lines = 0;
        for (std::size_t k = 0; k < info.out.size(); ++k) {
            const auto c = static_cast<unsigned char>(info.out[k]);
            if (c == '\n') ++lines;
            EXPECT_FALSE((c < 0x20 && c != '\n') || c == 0x7f) << "byte " << int(c) << " at " << k;
            // UTF-8 writes U+0080 to U+009F as 0xc2 followed by 0x80 to 0x9f, so U+009B would
            // appear as c2 9b. From 0xa0 on, the second byte belongs to printable Latin-1
            // characters, which may pass.
            if (c == 0xc2 && k + 1 < info.out.size()) {
                EXPECT_FALSE(static_cast<unsigned char>(info.out[k + 1]) <= 0x9f) << "a C1 control";
            }
        }
        // Three layers make five lines. A line break let through from the second name would make
        // it six.
        EXPECT_EQ(lines, 2u + doc.layers.size());  // the document, the heading, a row each
        EXPECT_NE(info.out.find("\\u001b]0;owned\\u0007title"), std::string::npos);
        EXPECT_NE(info.out.find("a\\r\\n99"), std::string::npos);
        EXPECT_NE(info.out.find("csi\\u009b31m\\u007f"), std::string::npos);
    }
}

TEST(ToolInfo, OneLongNameDoesNotPadEveryRow)
{
    const fs::path work = WorkDir();
    Document doc;
    doc.layers.push_back(NamedLayer(std::u16string(20000, u'n')));
    for (int k = 0; k < 500; ++k) doc.layers.push_back(NamedLayer(u"short"));
    const fs::path file = WriteDocument(work, "long.psd", doc);
    const RunResult info = Tool(work, {"info", file.string()});
    ASSERT_EQ(info.exitCode, 0) << info.err;
    EXPECT_NE(info.out.find(std::string(20000, 'n')), std::string::npos);
    // The long name once, and rows of their own length otherwise.
    EXPECT_LT(info.out.size(), fs::file_size(file) + 20000);
}

TEST(ToolExtract, ALayerThatClaimsHugelyMorePixelsThanItStoresIsRefusedAtOnce)
{
    const fs::path work = WorkDir();
    Document bomb;
    Layer claim;
    claim.bounds = {0, 0, 30000, 30000};
    bomb.layers = {claim};
    const fs::path file = WriteDocument(work, "bomb.psd", bomb);
    // The layer claims 900 million pixels but has no channels, so the file stays tiny and the
    // refusal has to come from the claimed bounds.
    ASSERT_LT(fs::file_size(file), 200u);
    const auto start = std::chrono::steady_clock::now();
    const RunResult refused = Tool(work, {"extract", file.string(), (work / "out").string()});
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.err.find("layer 0 has 30000 x 30000 pixels"), std::string::npos)
        << refused.err;
    EXPECT_NE(refused.err.find("--max-pixels"), std::string::npos);
    // The refusal comes before the output directory is made, so a refused run leaves nothing
    // behind.
    EXPECT_FALSE(fs::exists(work / "out"));
}

TEST(ToolExtract, MaxPixelsSetsOrLiftsTheLimit)
{
    const fs::path work = WorkDir();
    Document doc;
    doc.width = 20;
    doc.height = 10;
    Layer wide;
    wide.bounds = {0, 0, 2000, 1000};
    wide.channels = {Channel{0, 1, Bytes(2000 * 1000, 9)}};
    doc.layers = {wide};
    const fs::path file = WriteDocument(work, "wide.psd", doc);
    struct Case {
        std::vector<std::string> flags;
        int exitCode;
    };
    int n = 0;
    // The layer has 2000 * 1000 = 2,000,000 pixels, which the default limit lets through. A limit
    // of exactly that number passes and one less refuses, so the limit is inclusive; 0 lifts it.
    // Both ways of writing the option, with a space and with an equals sign, are covered.
    for (const Case& c :
         {Case{{}, 0}, Case{{"--max-pixels", "1999999"}, 1}, Case{{"--max-pixels", "2000000"}, 0},
          Case{{"--max-pixels=0"}, 0}, Case{{"--max-pixels", "150"}, 1}}) {
        // Every run gets a directory of its own, out0, out1 and so on, so no result depends on
        // what an earlier run wrote.
        std::vector<std::string> args{"extract", file.string(),
                                      (work / ("out" + std::to_string(n++))).string()};
        args.insert(args.end(), c.flags.begin(), c.flags.end());
        const RunResult run = Tool(work, args);
        EXPECT_EQ(run.exitCode, c.exitCode) << args.back() << ": " << run.err;
    }
}

}  // namespace
