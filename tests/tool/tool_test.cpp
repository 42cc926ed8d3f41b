// The zqpsd tool, run as a program: extract followed by create rebuilds the
// same document, every real file either extracts fully or fails with one line
// naming its status, and the command line is checked.
#include "png_io.h"
#include "support/corpus.h"
#include "tool_support.h"
#include "zqpsd.h"
#include "zqpsd_document.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

using namespace zqtest;
using zqtool::Json;
using zqtool::ParseJson;

namespace {

// The flags are passed to extract as they stand and also searched to work out the expected layers.
// The name becomes part of the test name, so it must be unique and keep to letters, digits and
// underscores.
struct RoundTripCase {
    const char* name;
    std::vector<std::string> extractFlags;
    bool userMask;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// RoundTripCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const RoundTripCase& c, std::ostream* os)
{
    *os << c.name;
}

class ExtractCreateRoundTrip : public testing::TestWithParam<RoundTripCase> {};

// Extracts the source with the case's flags and builds the document again
// twice, from layer arguments made of the manifest and with --manifest, and
// expects the layers of both to be the source's layers as under-scan and
// minimize leave them.
TEST_P(ExtractCreateRoundTrip, RebuildsTheSameLayers)
{
    const RoundTripCase& c = GetParam();
    const fs::path work = WorkDir();
    const fs::path source = MakeSource(work, c.userMask);
    const fs::path out = work / "extracted";

    std::vector<std::string> extract{"extract", source.string(), out.string()};
    extract.insert(extract.end(), c.extractFlags.begin(), c.extractFlags.end());
    const RunResult extracted = Tool(work, extract);
    // Everything below reads the extracted files, so a failed extract ends the test here and shows
    // the tool's own message.
    ASSERT_EQ(0, extracted.exitCode) << extracted.err;
    EXPECT_EQ("", extracted.err);  // no progress bar without a terminal

    const Json manifest = ParseJson(ReadText(out / "manifest.json"));
    std::vector<std::string> create{
        "create", (work / "arguments.psd").string(), "--composite",
        (out / manifest.at("composite").at("file").get<std::string>()).string()};
    for (const Json& layer : manifest.at("layers")) {
        const RECT r = JsonRect(layer.at("bounds"));
        // For the label stored as is, this gives its file path followed by
        // @-10,30:name=label:opacity=200, and then :hidden. The name of layer 2 has a colon of its
        // own ahead of :opacity, so the tool has to tell a colon in a name from one that starts an
        // option.
        std::string layerArgument =
            (out / layer.at("file").get<std::string>()).string() + "@" + std::to_string(r.left) +
            "," + std::to_string(r.top) + ":name=" + layer.at("name").get<std::string>() +
            ":opacity=" + std::to_string(layer.at("opacity").get<std::int64_t>());
        // Visible layers get no suffix, which relies on visible being the default for a layer
        // argument.
        if (!layer.at("visible").get<bool>()) layerArgument += ":hidden";
        create.push_back(layerArgument);
    }
    std::vector<std::string> fromManifest{"create", (work / "manifest.psd").string(), "--manifest",
                                          (out / "manifest.json").string()};
    // Both routes need the flag, the manifest route too, because maskEnabled is compared below for
    // both documents.
    if (c.userMask) {
        create.push_back("--user-mask");
        fromManifest.push_back("--user-mask");
    }
    for (const auto& args : {create, fromManifest}) {
        const RunResult created = Tool(work, args);
        ASSERT_EQ(0, created.exitCode) << created.err;
    }

    // The source is read completely into memory before the rebuilt files are opened, since the
    // loader holds one document at a time.
    const StoredDocument before = ReadDocument(source);
    ASSERT_EQ(3u, before.layers.size());
    // The match is on the whole flag, so a case must spell it exactly as here or the expected
    // layers stay unadjusted.
    const bool canvas =
        std::find(c.extractFlags.begin(), c.extractFlags.end(), "--canvas") != c.extractFlags.end();
    const bool trim =
        std::find(c.extractFlags.begin(), c.extractFlags.end(), "--trim") != c.extractFlags.end();
    for (const char* rebuilt : {"arguments.psd", "manifest.psd"}) {
        SCOPED_TRACE(rebuilt);
        const StoredDocument after = ReadDocument(work / rebuilt);
        ASSERT_EQ(before.layers.size(), after.layers.size());
        EXPECT_EQ(before.composite.pixels, after.composite.pixels);
        ExpectSameRect(before.composite.rect, after.composite.rect);

        const RECT documentRect = before.composite.rect;
        for (std::size_t i = 0; i < before.layers.size(); ++i) {
            SCOPED_TRACE("layer " + std::to_string(i));
            // Works on a copy, because the library calls below change pixels and rect in place and
            // the source is needed again for the second rebuilt file. With both flags under-scan
            // comes first, and minimize then works on the rect it left.
            Image expected = before.layers[i];
            if (canvas) ZqPsd_UnderScan(expected.pixels.data(), &expected.rect, &documentRect);
            if (trim) ZqPsd_Minimize(expected.pixels.data(), &expected.rect);
            // The calls change the rect but cannot shorten the vector, so the leftover bytes are
            // cut off before comparing. A 40 x 12 image takes 1920 bytes; reduced to 30 x 12 it
            // takes 1440.
            expected.pixels.resize(
                static_cast<std::size_t>(expected.rect.right - expected.rect.left) *
                static_cast<std::size_t>(expected.rect.bottom - expected.rect.top) * 4);
            const Image& got = after.layers[i];
            // The manifest has to give the place of the extracted pixels, not the layer's place in
            // the source, or a rebuilt layer would be shifted.
            ExpectSameRect(expected.rect, JsonRect(manifest.at("layers")[i].at("bounds")));
            ExpectSameRect(expected.rect, got.rect);
            // EXPECT_TRUE keeps a mismatch from printing both pixel buffers in full.
            EXPECT_TRUE(expected.pixels == got.pixels);
            EXPECT_STREQ(expected.info.name, got.info.name);
            EXPECT_EQ(expected.info.visible, got.info.visible);
            EXPECT_EQ(0, std::memcmp(expected.info.blendMode, got.info.blendMode, 4));
            EXPECT_EQ(expected.info.opacity, got.info.opacity);
            EXPECT_EQ(expected.info.maskEnabled, got.info.maskEnabled);
            EXPECT_EQ(expected.info.groupId, got.info.groupId);
        }
        // The name went through UTF-8 on the command line and in the
        // manifest and is Latin-1 in the document.
        EXPECT_STREQ("S\xfcn: \xe9t\xe9", after.layers[2].info.name);
        // These values come from the label argument in MakeSource. Comparing with before alone
        // would miss a loss that had already happened when the source was made.
        EXPECT_EQ(0, after.layers[1].info.visible);
        EXPECT_EQ(200, after.layers[1].info.opacity);
    }
}

// The last argument names each case after its name field, giving for example
// Flags/ExtractCreateRoundTrip.RebuildsTheSameLayers/Canvas, from which WorkDir makes a folder for
// each case.
INSTANTIATE_TEST_SUITE_P(
    Flags, ExtractCreateRoundTrip,
    testing::Values(RoundTripCase{"AsStored", {}, false},
                    RoundTripCase{"Canvas", {"--canvas"}, false},
                    RoundTripCase{"Trim", {"--trim"}, false},
                    RoundTripCase{"CanvasAndTrim", {"--canvas", "--trim"}, false},
                    RoundTripCase{"UserMask", {}, true}),
    [](const testing::TestParamInfo<RoundTripCase>& p) { return p.param.name; });

// Without --composite, the composite is the visible layers blended in order.
TEST(ZqpsdCreate, FlattensTheVisibleLayersWithoutAComposite)
{
    const fs::path work = WorkDir();
    const fs::path png = SamplePngs(work);
    const fs::path doc = work / "flat.psd";
    // The 64 x 48 sky starts at 0,0 and the label covers 4,4 to 44,16. The hidden 24 x 24 sun ends
    // at 60 + 24 = 84 and 40 + 24 = 64, which sets the size of the canvas although it paints
    // nothing.
    const RunResult created = Tool(work, {"create", doc.string(), (png / "sky.png").string(),
                                          (png / "label.png").string() + "@4,4:opacity=128",
                                          (png / "sun.png").string() + "@60,40:hidden"});
    ASSERT_EQ(0, created.exitCode) << created.err;

    const StoredDocument read = ReadDocument(doc);
    ASSERT_EQ(3u, read.layers.size());
    // The canvas reaches the farthest edge of any layer, hidden or not.
    ExpectSameRect(RECT{0, 0, 84, 64}, read.composite.rect);
    // The point 10,10 is inside both sky and label. The pointers lead into read, which must stay
    // alive and unchanged while they are used.
    const std::uint8_t* sky = read.layers[0].At(10, 10);
    const std::uint8_t* label = read.layers[1].At(10, 10);
    const std::uint8_t* blended = read.composite.At(10, 10);
    // label alpha 160 at opacity 128 is alpha 80 over an opaque sky.
    for (int c = 0; c < 3; ++c) {
        // The sky keeps 255 - 80 = 175 parts of 255, and adding half the divisor rounds to
        // nearest. With label 200 and sky 100 the sum is 4080000 + 4462500 + 32512, which divided
        // by 65025 gives 131. The tolerance of 1 allows for blending that rounds at other steps.
        const int want = (label[c] * 80 * 255 + sky[c] * 255 * 175 + 255 * 255 / 2) / (255 * 255);
        EXPECT_NEAR(want, blended[c], 1) << "channel " << c;
    }
    EXPECT_EQ(255, blended[3]);
    // Beyond the sky and under the hidden sun: transparent.
    EXPECT_EQ(0, read.composite.At(70, 50)[3]);

    // --size sets the canvas instead; the layers keep their places.
    const RunResult sized =
        Tool(work, {"create", (work / "sized.psd").string(), "--size", "30x20",
                    (png / "sky.png").string(), (png / "sun.png").string() + ":blend=scrn"});
    ASSERT_EQ(0, sized.exitCode) << sized.err;
    const StoredDocument small = ReadDocument(work / "sized.psd");
    ExpectSameRect(RECT{0, 0, 30, 20}, small.composite.rect);
    ASSERT_EQ(2u, small.layers.size());
    ExpectSameRect(RECT{0, 0, 64, 48}, small.layers[0].rect);
    EXPECT_EQ(0, std::memcmp("scrn", small.layers[1].info.blendMode, 4));
}

// The manifest keeps what the library writes of each layer, blend keys with
// a trailing space, group ids, disabled masks and layers without pixels
// among them.
TEST(ZqpsdCreate, ManifestKeepsEveryLayerField)
{
    const fs::path work = WorkDir();
    const fs::path source = work / "source.psd";
    // One buffer serves the layers with pixels, since both are 4 x 6. Here i is a byte offset from
    // 0 to 92, so blue differs in each pixel and alpha runs from 100 to 192, with no pixel fully
    // transparent.
    std::vector<std::uint8_t> pixels(4 * 6 * 4, 0);
    for (std::size_t i = 0; i < pixels.size(); i += 4) {
        pixels[i] = static_cast<std::uint8_t>(i);
        pixels[i + 3] = static_cast<std::uint8_t>(100 + i);
    }
    // The rows below fill this by position, so the order of the fields matters. Blend keys must
    // have four characters, because four bytes are copied from them.
    struct Wanted {
        const char* blend;
        RECT bounds;
        std::int32_t groupId, visible, opacity, maskEnabled;
    };
    // The second layer has an empty rect. The third starts left of the canvas, has its mask
    // disabled and a group id of 300, which would come back as 44 if it were cut to one byte.
    const Wanted wanted[] = {{"mul ", {2, 3, 6, 9}, 7, 1, 255, 1},
                             {"lum ", {0, 0, 0, 0}, 3, 0, 90, 1},
                             {"hLit", {-2, 1, 2, 7}, 300, 0, 17, 0}};
    // The save calls take no handle and work on one document held by the library: open, then the
    // composite, then the layers in order from the bottom of the list, then close. The tool may
    // read the file only after the close.
    ASSERT_EQ(ZQPSD_OK, ZqPsdSave_Open(source.c_str(), 0, nullptr));
    ASSERT_EQ(ZQPSD_OK, ZqPsdSave_SetImage(nullptr, 8, 10));
    for (const Wanted& want : wanted) {
        // Starting from zeroes leaves no field undefined, including those the loop does not set.
        PsdLayerInfo info{};
        info.bounds = want.bounds;
        std::snprintf(info.name, sizeof info.name, "layer %s", want.blend);
        std::memcpy(info.blendMode, want.blend, 4);
        info.groupId = want.groupId;
        info.visible = want.visible;
        info.opacity = want.opacity;
        info.maskEnabled = want.maskEnabled;
        ASSERT_EQ(ZQPSD_OK, ZqPsdSave_SetLayer(pixels.data(), &info));
    }
    ASSERT_EQ(ZQPSD_OK, ZqPsdSave_Close());

    const fs::path out = work / "out";
    ASSERT_EQ(0, Tool(work, {"extract", source.string(), out.string()}).exitCode);
    const fs::path rebuilt = work / "rebuilt.psd";
    const RunResult created =
        Tool(work, {"create", rebuilt.string(), "--manifest", (out / "manifest.json").string()});
    ASSERT_EQ(0, created.exitCode) << created.err;

    const StoredDocument before = ReadDocument(source);
    const StoredDocument after = ReadDocument(rebuilt);
    ASSERT_EQ(3u, after.layers.size());
    EXPECT_EQ(before.composite.pixels, after.composite.pixels);
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE("layer " + std::to_string(i));
        const PsdLayerInfo& a = before.layers[i].info;
        const PsdLayerInfo& b = after.layers[i].info;
        // Compares the whole struct, so a field added later is covered without a change here. This
        // works because Image zeroes info before the library fills it, so unused bytes do not
        // differ by chance.
        EXPECT_EQ(0, std::memcmp(&a, &b, sizeof a));
        EXPECT_EQ(before.layers[i].pixels, after.layers[i].pixels);
    }
    // Checked against fixed values as well, since the comparison above would also pass if both
    // documents had lost the trailing space or the high part of the group id.
    EXPECT_EQ(0, std::memcmp("lum ", after.layers[1].info.blendMode, 4));
    EXPECT_EQ(300, after.layers[2].info.groupId);
}

// Passes a good file, a cut-off one and the good one again, to show that a bad file makes the exit
// code 1 but does not keep the next one from being reported. Tables and JSON go to standard
// output, and in table mode the error goes to standard error.
TEST(ZqpsdInfo, SeveralFilesAsTablesOrJsonLines)
{
    const fs::path work = WorkDir();
    const fs::path source = MakeSource(work, false);
    const fs::path broken = work / "broken.psd";
    // Just the four signature bytes of a PSD file, so the file starts correctly and ends before
    // the rest of its header.
    WriteText(broken, "8BPS");
    const std::vector<std::string> files{source.string(), broken.string(), source.string()};

    std::vector<std::string> args{"info"};
    args.insert(args.end(), files.begin(), files.end());
    const RunResult table = Tool(work, args);
    EXPECT_EQ(1, table.exitCode);
    EXPECT_NE(std::string::npos, table.out.find("64 x 48 pixels, PSD, rgb 8-bit, 3 layers"));
    EXPECT_NE(std::string::npos, table.out.find("S\xc3\xbcn: \xc3\xa9t\xc3\xa9"));
    // The blank line in front of the path marks a table that follows another, so this finds the
    // third file's table after the failed second one.
    EXPECT_NE(std::string::npos, table.out.find("\n\n" + source.string() + ": 64 x 48"));
    EXPECT_TRUE(IsOneLine(table.err)) << table.err;
    // A position of 0 means that the message begins with the command and the path, with nothing
    // printed before it.
    EXPECT_EQ(0u, table.err.find("zqpsd info: " + broken.string() + ": ")) << table.err;

    // The first argument is the command, so the option goes in at position 1, ahead of the files.
    args.insert(args.begin() + 1, "--json");
    const RunResult json = Tool(work, args);
    EXPECT_EQ(1, json.exitCode);
    std::vector<Json> lines;
    std::istringstream stream(json.out);
    // Each line has to parse as a document by itself. The broken file gets a line too, with an
    // error object, so line i belongs to file i.
    for (std::string line; std::getline(stream, line);) lines.push_back(ParseJson(line));
    ASSERT_EQ(3u, lines.size()) << json.out;
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(files[i], lines[i].at("file").get<std::string>());
    EXPECT_EQ(303, lines[1].at("error").at("status").get<std::int64_t>());
    EXPECT_EQ(lines[0].at("layers").size(), lines[2].at("layers").size());
    const Json& label = lines[0].at("layers")[1];
    EXPECT_EQ(64, lines[0].at("width").get<std::int64_t>());
    EXPECT_EQ("label", label.at("name").get<std::string>());
    // The label is 40 x 12 at -10,30, so right is -10 + 40 = 30 and bottom is 30 + 12 = 42.
    ExpectSameRect(RECT{-10, 30, 30, 42}, JsonRect(label.at("bounds")));
    EXPECT_FALSE(label.at("visible").get<bool>());
    EXPECT_EQ("norm", label.at("blendMode").get<std::string>());
    EXPECT_EQ(200, label.at("opacity").get<std::int64_t>());
}

// '-' reads the document from standard input, through a temporary file that
// is gone afterwards, and writes it to standard output.
TEST(ZqpsdStandardStreams, InfoAndExtractReadStdinCreateWritesStdout)
{
    const fs::path work = WorkDir();
    const fs::path source = MakeSource(work, false);
    const fs::path tmp = work / "tmp";
    fs::create_directories(tmp);
    // These options are changed step by step below, and what is not set again carries over to the
    // next run. The environment stays the same, so the temporary files of those runs go to tmp and
    // the checks that it is empty cover them.
    RunOptions options;
    options.stdinFile = source;
    // RunProgram puts the environment into the command unquoted, so the path is quoted here.
    options.environment = "TMPDIR=" + Quote(tmp.string());

    const RunResult info = Tool(work, {"info", "--json", "-"}, options);
    ASSERT_EQ(0, info.exitCode) << info.err;
    EXPECT_EQ("-", ParseJson(info.out).at("file").get<std::string>());
    EXPECT_EQ(3u, ParseJson(info.out).at("layers").size());

    const fs::path out = work / "out";
    const RunResult extracted = Tool(work, {"extract", "-", out.string()}, options);
    ASSERT_EQ(0, extracted.exitCode) << extracted.err;
    EXPECT_EQ("-", ParseJson(ReadText(out / "manifest.json")).at("source").get<std::string>());
    EXPECT_TRUE(fs::exists(out / "layer-000-sky.png"));

    // A failed read of standard input leaves nothing behind either.
    options.stdinFile = work / "png" / "sky.png";
    const RunResult refused = Tool(work, {"info", "-"}, options);
    EXPECT_EQ(1, refused.exitCode);
    EXPECT_NE(std::string::npos, refused.err.find("standard input: not a PSD file")) << refused.err;

    options.stdinFile = "/dev/null";
    // With stdoutFile set, RunProgram leaves the file in place and out empty, so the document can
    // be compared from disk afterwards.
    options.stdoutFile = work / "piped.psd";
    const std::string manifest = (out / "manifest.json").string();
    const RunResult piped = Tool(work, {"create", "-", "--manifest", manifest}, options);
    ASSERT_EQ(0, piped.exitCode) << piped.err;
    const RunResult named =
        Tool(work, {"create", (work / "named.psd").string(), "--manifest", manifest});
    ASSERT_EQ(0, named.exitCode) << named.err;
    // Both ways of writing must give the same bytes, not just the same layers. ReadText opens
    // files in binary mode, so nothing is converted on the way.
    EXPECT_TRUE(ReadText(work / "named.psd") == ReadText(work / "piped.psd"));
    EXPECT_TRUE(fs::is_empty(tmp));

    // Nothing is written when standard output cannot take it.
    options.stdoutFile = "/dev/full";
    // On Linux each write to /dev/full fails with "no space left on device". RunProgram does not
    // remove a stdoutFile it was given, so the device is left alone.
    const RunResult full = Tool(work, {"create", "-", "--manifest", manifest}, options);
    EXPECT_EQ(1, full.exitCode);
    EXPECT_EQ("zqpsd create: standard output: No space left on device\n", full.err);
    EXPECT_TRUE(fs::is_empty(tmp));
}

// Covers which files extract writes for a choice of layers, then compares whole output folders
// across thread counts and the decoded pixels across compression levels.
TEST(ZqpsdExtract, ChosenLayersThreadsAndCompressionLevels)
{
    const fs::path work = WorkDir();
    const fs::path source = MakeSource(work, false);
    const fs::path out = work / "out";
    const RunResult result = Tool(work, {"extract", source.string(), out.string(), "--layer=2"});
    ASSERT_EQ(0, result.exitCode) << result.err;
    const Json manifest = ParseJson(ReadText(out / "manifest.json"));
    ASSERT_EQ(1u, manifest.at("layers").size());
    // The file number is the layer's index in the document, 2, although it is the first and only
    // entry of this manifest. The colon and the space in the name become a single underscore in
    // the file name.
    EXPECT_EQ("layer-002-Sün_été.png", manifest.at("layers")[0].at("file").get<std::string>());
    EXPECT_TRUE(fs::exists(out / "layer-002-Sün_été.png"));
    EXPECT_TRUE(fs::exists(out / "composite.png"));

    const fs::path only = work / "only";
    ASSERT_EQ(0,
              Tool(work, {"extract", source.string(), only.string(), "--composite-only"}).exitCode);
    EXPECT_EQ(0u, ParseJson(ReadText(only / "manifest.json")).at("layers").size());

    // The files do not depend on the number of threads; the level changes
    // their size, not their pixels.
    std::map<std::string, std::map<std::string, std::string>> runs;
    for (const auto& flags : std::vector<std::vector<std::string>>{
             {"--jobs", "1"}, {"--jobs=5"}, {"--png-level", "0"}, {"--png-level=9"}}) {
        // Serves as folder name and as key of runs: {"--jobs", "1"} gives --jobs1 and {"--jobs=5"}
        // stays as it is. The lookups below must use the same spelling, because operator[] creates
        // an empty entry for an unknown key.
        const std::string name = flags[0] + (flags.size() > 1 ? flags[1] : "");
        std::vector<std::string> args{"extract", source.string(), (work / name).string()};
        args.insert(args.end(), flags.begin(), flags.end());
        ASSERT_EQ(0, Tool(work, args).exitCode) << name;
        runs[name] = Snapshot(work / name);
    }
    // Compares file names and bytes, the manifest included, so the manifest may not mention the
    // output folder or depend on the order in which threads finish.
    EXPECT_EQ(runs["--jobs1"], runs["--jobs=5"]);
    const std::string layer = "layer-000-sky.png";
    EXPECT_GT(runs["--png-level0"][layer].size(), runs["--png-level=9"][layer].size());
    EXPECT_EQ(zqtool::ReadPng((work / "--png-level0" / layer).string()).bgra,
              zqtool::ReadPng((work / "--png-level=9" / layer).string()).bgra);
}

// stderrHas is a piece of text to look for anywhere in standard error, so the rest of a message
// can change without breaking a case.
struct CommandLineCase {
    std::vector<std::string> args;
    int exitCode;
    const char* stderrHas;
};

// Runs a table of command lines, then reads back the document that the one successful create in it
// has written, and ends with the help and version output.
TEST(ZqpsdCommandLine, UsageErrorsHelpAndVersion)
{
    const fs::path work = WorkDir();
    const fs::path source = MakeSource(work, false);
    const std::string png = (work / "png" / "sky.png").string();
    // Files whose names look like suffixes are taken as they are.
    const std::string odd = (work / "odd@3:frob").string();
    // The name holds both suffix characters, so it can be read correctly only if the whole
    // argument is tried as a file before it is split. The copy succeeds because WorkDir has
    // emptied the folder.
    fs::copy_file(png, odd);
    const std::string dashed = (work / "--json").string();
    fs::copy_file(source, dashed);
    const std::string out = (work / "out.psd").string();

    // Exit code 2 stands for a mistake on the command line, unlike the 1 that other tests expect
    // for a file that fails. Several values sit just outside their range, such as opacity 256 and
    // level 10. Only one create here may succeed in writing to out, since the checks after the
    // loop read its three layers.
    const CommandLineCase cases[] = {
        {{}, 2, "usage"},
        {{"frobnicate"}, 2, "unknown command"},
        {{"info"}, 2, "no PSD file"},
        {{"info", source.string(), "--bogus"}, 2, "unknown option '--bogus'"},
        {{"info", "--json=yes", source.string()}, 2, "'--json' takes no value"},
        {{"info", "-", "-"}, 2, "only once"},
        {{"extract", source.string()}, 2, "output directory"},
        {{"extract", source.string(), "out", "--layer"}, 2, "needs a value"},
        {{"extract", source.string(), "out", "--layer=x"}, 2, "layer index"},
        {{"extract", source.string(), "out", "--layer", "1", "--composite-only"}, 2, "exclude"},
        {{"extract", source.string(), "out", "--jobs", "0"}, 2, "--jobs takes a whole number"},
        {{"extract", source.string(), "out", "--png-level=10"}, 2, "from 0 to 9"},
        {{"create"}, 2, "no output file"},
        {{"create", out}, 2, "nothing to write"},
        {{"create", out, png + ":opacity=256"}, 2, "':opacity=256': opacity is 0 to 255"},
        {{"create", out, png + ":blend=frob"}, 2, "unknown blend mode key 'frob'"},
        {{"create", out, png + "@3"}, 2, "'@3' is not a position"},
        {{"create", out, png + ":frob"}, 2, "unknown option ':frob'"},
        {{"create", out, png + "@1,2:hidden:frob"}, 2, "unknown option ':frob'"},
        {{"create", out, "--size", "0x5", png}, 2, "--size takes WIDTHxHEIGHT"},
        {{"create", out, "--size=40", png}, 2, "--size takes WIDTHxHEIGHT"},
        {{"create", out, odd, odd + "@1,1:name=a:b", png + ":blend=mul"}, 0, ""},
        {{"info", "--", dashed}, 0, ""},
    };
    for (const CommandLineCase& c : cases) {
        std::string line;
        for (const std::string& a : c.args) line += a + " ";
        SCOPED_TRACE(line);
        const RunResult result = Tool(work, c.args);
        EXPECT_EQ(c.exitCode, result.exitCode) << result.err;
        EXPECT_NE(std::string::npos, result.err.find(c.stderrHas)) << result.err;
        // A usage error has to point the user to --help. The run without arguments is exempt from
        // this check.
        if (c.exitCode == 2 && !c.args.empty()) {
            EXPECT_NE(std::string::npos, result.err.find("--help")) << result.err;
        }
    }
    const StoredDocument odds = ReadDocument(out);
    ASSERT_EQ(3u, odds.layers.size());
    EXPECT_STREQ("odd@3:frob", odds.layers[0].info.name);
    // What follows the colon in a:b is no option, so it stays part of the name.
    EXPECT_STREQ("a:b", odds.layers[1].info.name);
    // The odd file is a copy of the 64 x 48 sky, so placed at 1,1 it ends at 65,49.
    ExpectSameRect(RECT{1, 1, 65, 49}, odds.layers[1].rect);
    // The key was given as mul with three letters and is stored padded with a space to four.
    EXPECT_EQ(0, std::memcmp("mul ", odds.layers[2].info.blendMode, 4));

    for (const char* command : {"info", "extract", "create"}) {
        // Requested help goes to standard output with exit code 0, and the usage line must be the
        // first thing printed.
        const RunResult help = Tool(work, {command, "--help"});
        EXPECT_EQ(0, help.exitCode);
        EXPECT_EQ(0u, help.out.find(std::string("usage: zqpsd ") + command)) << help.out;
    }
    const RunResult version = Tool(work, {"--version"});
    EXPECT_EQ(0, version.exitCode);
    // Compares the complete output, so this line has to be changed together with the version of
    // the tool or the library.
    EXPECT_EQ("zqpsd 1.1.0, library version 110\n", version.out);
}

// Every real file extracts completely, or is refused with one line that
// names it and its status; nothing crashes.
TEST(ZqpsdCorpus, EveryFileExtractsOrFailsWithItsStatus)
{
    const fs::path corpus(zqtest::CorpusDir());
    // A missing corpus folder skips the test, but a folder without a .psd file fails it below, so
    // an empty corpus does not pass unnoticed.
    if (!fs::is_directory(corpus)) GTEST_SKIP() << "no corpus at " << corpus;
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(corpus)) {
        if (entry.path().extension() == ".psd") files.push_back(entry.path());
    }
    // Directory iteration has no defined order. Sorting keeps the numbers used as folder names the
    // same from run to run.
    std::sort(files.begin(), files.end());
    ASSERT_FALSE(files.empty());

    const fs::path work = WorkDir();
    int extracted = 0;
    for (std::size_t n = 0; n < files.size(); ++n) {
        const fs::path& file = files[n];
        SCOPED_TRACE(file.filename().string());
        const fs::path out = work / std::to_string(n);
        const RunResult result = Tool(work, {"extract", file.string(), out.string()});
        // An exit code of -1, a death by signal, ends the test here, and so does a 2, which would
        // mean that the command line itself was refused.
        ASSERT_TRUE(result.exitCode == 0 || result.exitCode == 1)
            << "exit " << result.exitCode << ": " << result.err;
        if (result.exitCode == 1) {
            EXPECT_TRUE(IsOneLine(result.err)) << result.err;
            EXPECT_NE(std::string::npos, result.err.find(file.string() + ": ")) << result.err;
            const std::size_t at = result.err.find("(status ");
            ASSERT_NE(std::string::npos, at) << result.err;
            // A refused mode, depth or compression is named, not only its
            // status.
            const int status = std::atoi(result.err.c_str() + at + 8);
            // For these three the check is that the library's general text does not appear,
            // because the message has to say something more specific instead.
            if (status == 1 || status == 307 || status == 308) {
                EXPECT_EQ(std::string::npos, result.err.find(ZqPsd_StatusText(status)))
                    << result.err;
            }
            continue;
        }
        ++extracted;
        const Json manifest = ParseJson(ReadText(out / "manifest.json"));
        zqpsd_document* doc = nullptr;
        // Counts the layers through the library's handle functions, independently of the tool. The
        // document is closed before the count is asserted, so a mismatch leaves nothing open, and
        // docInfo is a local struct that can still be read.
        ASSERT_EQ(ZQPSD_OK, zqpsd_open_file(file.c_str(), &doc));
        zqpsd_document_info docInfo;
        zqpsd_get_document_info(doc, &docInfo);
        zqpsd_close(doc);
        ASSERT_EQ(static_cast<std::size_t>(docInfo.layer_count), manifest.at("layers").size());
        for (const Json& layer : manifest.at("layers")) {
            // A layer can have a null file in the manifest, and then there is no PNG to look for.
            if (!layer.at("file").is_null()) {
                EXPECT_TRUE(fs::exists(out / layer.at("file").get<std::string>()));
            }
        }
        EXPECT_TRUE(fs::exists(out / "composite.png"));
        // Removes the output as soon as it is checked, so disk use does not grow with the number
        // of files extracted.
        fs::remove_all(out);

        const RunResult info = Tool(work, {"info", file.string(), "--json"});
        EXPECT_EQ(0, info.exitCode) << info.err;
        EXPECT_NO_THROW(ParseJson(info.out));
    }
    // Keeps the test from passing when most files are refused. The division rounds down, so 7
    // files need more than 3 extracted, which is at least 4.
    EXPECT_GT(extracted, static_cast<int>(files.size()) / 2);
}

}  // namespace
