// The zqpsd tool, run as a program: extract followed by create rebuilds the
// same document, every real file either extracts fully or fails with one line
// naming its status, and the command line is checked.
#include "json_value.h"
#include "zqpsd.h"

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

namespace fs = std::filesystem;

namespace {

// The outcome of one run. The exit code also stays -1 when the command could not be started at
// all.
struct RunResult {
    int exitCode = -1;  // -1: killed by a signal
    std::string out;
    std::string err;
};

// Makes one shell word of any text. Nothing is special inside single quotes but the quote itself,
// so that one ends the quoting, adds an escaped quote and starts again: it's becomes 'it'\''s'. An
// empty argument becomes '' and is still passed on as an argument.
std::string Quote(const std::string& arg)
{
    std::string quoted = "'";
    for (const char c : arg) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// Binary mode keeps the bytes as they are. A file that can't be opened gives an empty string and
// no error, so a missing manifest first shows when it is parsed.
std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A fresh folder for the running test, under the build tree.
fs::path WorkDir()
{
    // There is a current test only while one runs, so this can't be called from a static
    // initializer.
    const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(test->test_suite_name()) + "." + test->name();
    // The name of a parameterized test contains slashes, which would make nested folders.
    std::replace(name.begin(), name.end(), '/', '_');
    const fs::path dir = fs::path(ZQPSD_TEST_WORK_DIR) / name;
    // Clearing the folder removes what an earlier run left. It also means that a second call in
    // the same test would delete the files made since the first, so call it once and pass the path
    // on.
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

// Runs the program through the shell and waits for it to end, then reads what it printed. Both
// streams go to fixed names in the work folder, so the next run there overwrites them; the result
// holds its own copies.
RunResult RunProgram(const fs::path& work, const std::string& program,
                     const std::vector<std::string>& args)
{
    std::string command = Quote(program);
    for (const std::string& arg : args) command += " " + Quote(arg);
    const fs::path out = work / "stdout.txt", err = work / "stderr.txt";
    // With its output in files and its input from /dev/null, the program has no terminal on these
    // streams and can't wait for somebody to type.
    command += " >" + Quote(out.string()) + " 2>" + Quote(err.string()) + " </dev/null";
    const int status = std::system(command.c_str());
    RunResult result;
    // The exit status means something only after a normal exit; otherwise the -1 set by default
    // remains and matches no expected code.
    if (status != -1 && WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
    result.out = ReadFile(out);
    result.err = ReadFile(err);
    return result;
}

RunResult Tool(const fs::path& work, const std::vector<std::string>& args)
{
    return RunProgram(work, ZQPSD_TOOL, args);
}

// True when the first newline is also the last character: "a\n" passes, while "a", "a\nb\n" and an
// empty text do not. The test for empty comes first because back() needs a character.
bool IsOneLine(const std::string& text)
{
    return !text.empty() && text.back() == '\n' && text.find('\n') == text.size() - 1;
}

// A document as the library reads it back: every layer's information and
// pixels, and the composite.
struct Image {
    // The pixels stay empty for an image without area. The rectangle starts as the bounds in the
    // information and is handed to the decoder, so it holds whatever that call leaves in it.
    PsdLayerInfo info{};
    RECT rect{};
    std::vector<std::uint8_t> pixels;
};

struct Document {
    Image composite;
    std::vector<Image> layers;
};

// Works on the document that ZqPsdLoad_Open last opened, as the calls take no handle; it may
// therefore run only between open and close. Index -1 stands for the composite.
Image Decode(std::int32_t index)
{
    Image image;
    image.info.index = index;
    EXPECT_EQ(ZQPSD_OK, ZqPsdLoad_GetImageInfo(&image.info));
    const RECT& b = image.info.bounds;
    // Widened to 64 bits before subtracting, so extreme bounds can't overflow the difference.
    const std::int64_t w = std::int64_t{b.right} - b.left, h = std::int64_t{b.bottom} - b.top;
    image.rect = b;
    // A layer with no area has nothing to decode; its information is still returned.
    if (w <= 0 || h <= 0) return image;
    image.pixels.resize(static_cast<std::size_t>(w * h * 4));
    EXPECT_EQ(ZQPSD_OK,
              ZqPsdLoad_GetImage(index, image.pixels.data(),
                                 static_cast<std::uint32_t>(image.pixels.size()), &image.rect));
    return image;
}

// Opens, decodes everything and closes again before returning, so a caller can read two files one
// after the other and compare them. When the open fails the failure is recorded and an empty
// document returned, which is why callers check the number of layers before indexing.
Document ReadDocument(const fs::path& path)
{
    Document doc;
    const std::int32_t status = ZqPsdLoad_Open(path.c_str(), 30001, nullptr);
    EXPECT_EQ(ZQPSD_OK, status) << path;
    if (status != ZQPSD_OK) return doc;
    doc.composite = Decode(-1);
    for (std::int32_t i = 0; i < ZqPsdLoad_GetLayerCount(); ++i) doc.layers.push_back(Decode(i));
    ZqPsdLoad_Close();
    return doc;
}

RECT JsonRect(const zqtest::JsonValue& value)
{
    return RECT{static_cast<std::int32_t>(value["left"].number),
                static_cast<std::int32_t>(value["top"].number),
                static_cast<std::int32_t>(value["right"].number),
                static_cast<std::int32_t>(value["bottom"].number)};
}

// Compares edge by edge, so a failure names the edge that differs, and carries on after it.
void ExpectSameRect(const RECT& a, const RECT& b)
{
    EXPECT_EQ(a.left, b.left);
    EXPECT_EQ(a.top, b.top);
    EXPECT_EQ(a.right, b.right);
    EXPECT_EQ(a.bottom, b.bottom);
}

// Three small layers over a 64 x 48 composite: one that fills the canvas, a
// hidden half-transparent one reaching beyond the left edge, and one with a
// soft edge and a non-ASCII name reaching beyond the top and right edges.
fs::path MakeSource(const fs::path& work, bool userMask)
{
    const fs::path png = work / "png";
    // The sample program fills the folder with the PNGs used below. The folder stays in place, and
    // the command line test takes sky.png from it.
    EXPECT_EQ(0, RunProgram(work, ZQPSD_SAMPLE_PNGS, {png.string()}).exitCode);
    const fs::path source = work / "source.psd";
    // An image argument is a file, then optionally @x,y and options separated by colons. The last
    // name contains a colon of its own, so the tool has to tell that from the start of another
    // option.
    std::vector<std::string> args{
        "create",
        source.string(),
        "--composite",
        (png / "sky.png").string(),
        (png / "sky.png").string(),
        (png / "label.png").string() + "@-10,30:hidden:opacity=200",
        (png / "sun.png").string() + "@50,-6:name=S\xc3\xbcn: \xc3\xa9t\xc3\xa9"};
    if (userMask) args.push_back("--user-mask");
    const RunResult created = Tool(work, args);
    EXPECT_EQ(0, created.exitCode) << created.err;
    return source;
}

// The name becomes part of the test's name, so it must be made of letters, digits and underscores
// and be unique in the suite.
struct RoundTripCase {
    const char* name;
    std::vector<std::string> extractFlags;
    bool userMask;
};

// googletest finds this by its name and prints the case's name in messages, where it would
// otherwise dump the bytes of the struct.
void PrintTo(const RoundTripCase& c, std::ostream* os)
{
    *os << c.name;
}

// Adds nothing of its own; it carries the parameter to the test.
class ExtractCreateRoundTrip : public testing::TestWithParam<RoundTripCase> {};

// Extracts the source with the case's flags, builds a second document from
// the manifest alone, and expects its layers to be the source's layers as
// under-scan and minimize leave them.
TEST_P(ExtractCreateRoundTrip, RebuildsTheSameLayers)
{
    const RoundTripCase& c = GetParam();
    const fs::path work = WorkDir();
    const fs::path source = MakeSource(work, c.userMask);
    const fs::path out = work / "extracted";

    std::vector<std::string> extract{"extract", source.string(), out.string()};
    extract.insert(extract.end(), c.extractFlags.begin(), c.extractFlags.end());
    const RunResult extracted = Tool(work, extract);
    ASSERT_EQ(0, extracted.exitCode) << extracted.err;
    EXPECT_EQ("", extracted.err);  // no progress bar without a terminal

    const zqtest::JsonValue manifest = zqtest::ParseJson(ReadFile(out / "manifest.json"));
    // The source document is not passed again: whatever the rebuilt file holds has come through
    // the extracted files and their manifest.
    std::vector<std::string> create{"create", (work / "rebuilt.psd").string(), "--composite",
                                    (out / manifest["composite"]["file"].text).string()};
    // Turns a manifest entry back into an argument. The position is the top left corner of the
    // extracted bounds, which --canvas and --trim may have changed; the size comes from the PNG.
    // Taking the position from the source's layer instead would misplace a cut image.
    for (const zqtest::JsonValue& layer : manifest["layers"].items) {
        const RECT r = JsonRect(layer["bounds"]);
        std::string layerArgument = (out / layer["file"].text).string() + "@" +
                                    std::to_string(r.left) + "," + std::to_string(r.top) +
                                    ":name=" + layer["name"].text +
                                    ":opacity=" + std::to_string(layer["opacity"].number);
        if (!layer["visible"].boolean) layerArgument += ":hidden";
        create.push_back(layerArgument);
    }
    // The user mask is asked for again by its flag, since it is not taken from the manifest here;
    // the maskEnabled comparison below depends on it.
    if (c.userMask) create.push_back("--user-mask");
    const RunResult created = Tool(work, create);
    ASSERT_EQ(0, created.exitCode) << created.err;

    const Document before = ReadDocument(source);
    const Document after = ReadDocument(work / "rebuilt.psd");
    // Fatal, because fixed indexes up to 2 are used at the end. The second check covers the loop,
    // which indexes both lists.
    ASSERT_EQ(3u, before.layers.size());
    ASSERT_EQ(before.layers.size(), after.layers.size());
    EXPECT_EQ(before.composite.pixels, after.composite.pixels);
    ExpectSameRect(before.composite.rect, after.composite.rect);

    const bool canvas =
        std::find(c.extractFlags.begin(), c.extractFlags.end(), "--canvas") != c.extractFlags.end();
    const bool trim =
        std::find(c.extractFlags.begin(), c.extractFlags.end(), "--trim") != c.extractFlags.end();
    const RECT documentRect = before.composite.rect;
    for (std::size_t i = 0; i < before.layers.size(); ++i) {
        SCOPED_TRACE("layer " + std::to_string(i));
        Image expected = before.layers[i];
        // The expected layer is worked out with the library's own functions on the decoded source.
        // They change pixels and rectangle in place, and the order matters: trimming has to see
        // the layer as the canvas left it.
        if (canvas) ZqPsd_UnderScan(expected.pixels.data(), &expected.rect, &documentRect);
        if (trim) ZqPsd_Minimize(expected.pixels.data(), &expected.rect);
        // The calls above get a bare pointer and can't shorten the vector, so bytes beyond the new
        // rectangle are dropped here. Without this a cut layer would differ in length from the one
        // read back.
        expected.pixels.resize(static_cast<std::size_t>(expected.rect.right - expected.rect.left) *
                               static_cast<std::size_t>(expected.rect.bottom - expected.rect.top) *
                               4);
        const Image& got = after.layers[i];
        // The manifest and the rebuilt file are held against the same rectangle, so a failure
        // shows which of the two went wrong.
        ExpectSameRect(expected.rect, JsonRect(manifest["layers"].items[i]["bounds"]));
        ExpectSameRect(expected.rect, got.rect);
        // Comparing inside EXPECT_TRUE keeps a mismatch from printing whole pixel buffers.
        EXPECT_TRUE(expected.pixels == got.pixels);
        EXPECT_STREQ(expected.info.name, got.info.name);
        EXPECT_EQ(expected.info.visible, got.info.visible);
        // Four bytes are compared as they are, without counting on a terminating zero.
        EXPECT_EQ(0, std::memcmp(expected.info.blendMode, got.info.blendMode, 4));
        EXPECT_EQ(expected.info.opacity, got.info.opacity);
        EXPECT_EQ(expected.info.maskEnabled, got.info.maskEnabled);
        EXPECT_EQ(expected.info.groupId, got.info.groupId);
    }
    // The name went through UTF-8 on the command line and in the manifest and
    // is Latin-1 in the document.
    EXPECT_STREQ("S\xfcn: \xe9t\xe9", after.layers[2].info.name);
    // Layer 1 is the label, created hidden and with opacity 200.
    EXPECT_EQ(0, after.layers[1].info.visible);
    EXPECT_EQ(200, after.layers[1].info.opacity);
}

// Covers each flag alone, both together, and the user mask without flags. The last argument names
// the tests after their cases instead of numbering them.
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
    const fs::path png = work / "png";
    ASSERT_EQ(0, RunProgram(work, ZQPSD_SAMPLE_PNGS, {png.string()}).exitCode);
    const fs::path doc = work / "flat.psd";
    // The sun is hidden and placed at 60,40, mostly outside the 64 x 48 sky. So it must enlarge
    // the canvas without leaving any colour on it.
    const RunResult created = Tool(work, {"create", doc.string(), (png / "sky.png").string(),
                                          (png / "label.png").string() + "@4,4:opacity=128",
                                          (png / "sun.png").string() + "@60,40:hidden"});
    ASSERT_EQ(0, created.exitCode) << created.err;

    const Document read = ReadDocument(doc);
    ASSERT_EQ(3u, read.layers.size());
    // The canvas reaches the farthest edge of any layer, hidden or not.
    ExpectSameRect(RECT{0, 0, 84, 64}, read.composite.rect);
    // Takes a point in document coordinates and subtracts the image's own corner. For the label at
    // 4,4 and 40 wide, the point 10,10 is column 6 of row 6, byte (6 * 40 + 6) * 4 = 984. The
    // point must lie inside the image, as nothing checks it, and the pointer lives as long as the
    // image's pixels.
    const auto at = [&](const Image& image, int x, int y) {
        const int w = image.rect.right - image.rect.left;
        return &image.pixels[static_cast<std::size_t>(
            ((y - image.rect.top) * w + (x - image.rect.left)) * 4)];
    };
    const std::uint8_t* sky = at(read.layers[0], 10, 10);
    const std::uint8_t* label = at(read.layers[1], 10, 10);
    const std::uint8_t* blended = at(read.composite, 10, 10);
    // label alpha 160 at opacity 128 is alpha 80 over an opaque sky.
    for (int c = 0; c < 3; ++c) {
        // The usual "over" formula in whole numbers, with 175 = 255 - 80 left for the sky and half
        // the divisor added to round. A label value of 255 over a sky of 0 gives 80. The tolerance
        // of 1 allows for a blend that rounds at other steps.
        const int want = (label[c] * 80 * 255 + sky[c] * 255 * 175 + 255 * 255 / 2) / (255 * 255);
        EXPECT_NEAR(want, blended[c], 1) << "channel " << c;
    }
    EXPECT_EQ(255, blended[3]);
    // Beyond the sky and under the hidden sun: transparent.
    EXPECT_EQ(0, at(read.composite, 70, 50)[3]);
}

TEST(ZqpsdInfo, PrintsTheLayerTableAndJson)
{
    const fs::path work = WorkDir();
    const fs::path source = MakeSource(work, false);
    const RunResult table = Tool(work, {"info", source.string()});
    ASSERT_EQ(0, table.exitCode) << table.err;
    EXPECT_NE(std::string::npos, table.out.find("64 x 48 pixels, 3 layers"));
    EXPECT_NE(std::string::npos, table.out.find("S\xc3\xbcn: \xc3\xa9t\xc3\xa9"));

    // The option follows the file here, so options must be accepted after the positional argument
    // as well.
    const RunResult json = Tool(work, {"info", source.string(), "--json"});
    ASSERT_EQ(0, json.exitCode) << json.err;
    const zqtest::JsonValue value = zqtest::ParseJson(json.out);
    EXPECT_EQ(64, value["width"].number);
    ASSERT_EQ(3u, value["layers"].items.size());
    const zqtest::JsonValue& label = value["layers"].items[1];
    EXPECT_EQ("label", label["name"].text);
    // The bounds keep the part beyond the left edge: 40 x 12 pixels placed at -10,30.
    ExpectSameRect(RECT{-10, 30, 30, 42}, JsonRect(label["bounds"]));
    EXPECT_FALSE(label["visible"].boolean);
    EXPECT_EQ("norm", label["blendMode"].text);
    EXPECT_EQ(200, label["opacity"].number);
}

TEST(ZqpsdExtract, ChosenLayersOnly)
{
    const fs::path work = WorkDir();
    const fs::path source = MakeSource(work, false);
    const fs::path out = work / "out";
    const RunResult result = Tool(work, {"extract", source.string(), out.string(), "--layer", "2"});
    ASSERT_EQ(0, result.exitCode) << result.err;
    const zqtest::JsonValue manifest = zqtest::ParseJson(ReadFile(out / "manifest.json"));
    ASSERT_EQ(1u, manifest["layers"].items.size());
    // The number is the layer's index in the document, not its place in the shortened list. In the
    // name, a run of characters other than plain letters becomes one underscore and a run at the
    // end is dropped.
    EXPECT_EQ("layer-002-S_n_t.png", manifest["layers"].items[0]["file"].text);
    EXPECT_TRUE(fs::exists(out / "layer-002-S_n_t.png"));
    // Choosing layers doesn't leave out the composite.
    EXPECT_TRUE(fs::exists(out / "composite.png"));

    const fs::path only = work / "only";
    ASSERT_EQ(0,
              Tool(work, {"extract", source.string(), only.string(), "--composite-only"}).exitCode);
    EXPECT_EQ(0u, zqtest::ParseJson(ReadFile(only / "manifest.json"))["layers"].items.size());
}

// One command line and what it must lead to: exit code 2 for a mistake in the arguments, 1 for a
// file or layer that is refused.
struct CommandLineCase {
    std::vector<std::string> args;
    int exitCode;
    const char* stderrHas;  // for a refused file, on one line
};

TEST(ZqpsdCommandLine, UsageErrorsRefusalsAndHelp)
{
    const fs::path work = WorkDir();
    const fs::path source = MakeSource(work, false);
    const std::string png = (work / "png" / "sky.png").string();
    const std::string missing = (work / "missing.psd").string();
    const fs::path notPsd = work / "not.psd";
    // The sections are walked before the signature is checked: zero lengths
    // let the walk pass, so the signature is what refuses it.
    std::ofstream(notPsd, std::ios::binary) << "GIF89a" << std::string(200, '\0');

    // Some cases sit right at a limit: opacity 256 is one above the largest value, and layer 3 is
    // one past the last index of the three-layer source. The files that must fail to open or
    // decode are expected to be named in the message.
    const CommandLineCase cases[] = {
        {{}, 2, "usage"},
        {{"frobnicate"}, 2, "unknown command"},
        {{"info"}, 2, "no PSD file"},
        {{"info", source.string(), "--bogus"}, 2, "unknown option"},
        {{"extract", source.string()}, 2, "output directory"},
        {{"extract", source.string(), "out", "--layer"}, 2, "needs a value"},
        {{"extract", source.string(), "out", "--layer", "x"}, 2, "layer index"},
        {{"extract", source.string(), "out", "--layer", "1", "--composite-only"}, 2, "exclude"},
        {{"create"}, 2, "no output file"},
        {{"create", "out.psd"}, 2, "nothing to write"},
        {{"create", "out.psd", png + ":opacity=256"}, 2, "opacity"},
        {{"info", missing}, 1, "(status 100)"},
        {{"info", notPsd.string()}, 1, "(status 305)"},
        {{"extract", source.string(), (work / "x").string(), "--layer", "3"},
         1,
         "layer 3: layer index out of range (status 311)"},
        {{"create", (work / "y.psd").string(), (work / "none.png").string()}, 1, "none.png"},
        {{"create", (work / "z.psd").string(), source.string()}, 1, "source.psd"},
    };
    for (const CommandLineCase& c : cases) {
        // The arguments are joined only to label a failure, since the cases have no names.
        std::string line;
        for (const std::string& a : c.args) line += a + " ";
        SCOPED_TRACE(line);
        const RunResult result = Tool(work, c.args);
        EXPECT_EQ(c.exitCode, result.exitCode);
        EXPECT_NE(std::string::npos, result.err.find(c.stderrHas)) << result.err;
        // Usage errors are left out of this check, so their message may take several lines.
        if (c.exitCode == 1) {
            EXPECT_TRUE(IsOneLine(result.err)) << result.err;
        }
    }

    for (const char* command : {"info", "extract", "create"}) {
        const RunResult help = Tool(work, {command, "--help"});
        EXPECT_EQ(0, help.exitCode);
        // Position 0 means the help text starts with the usage line, and it is looked for on
        // standard output, not among the errors.
        EXPECT_EQ(0u, help.out.find(std::string("usage: zqpsd ") + command)) << help.out;
    }
}

// Every real file extracts completely, or is refused with one line that
// names it and its status; nothing crashes.
TEST(ZqpsdCorpus, EveryFileExtractsOrFailsWithItsStatus)
{
    const fs::path corpus(ZQPSD_CORPUS_DIR);
    // A machine without the corpus skips the test, but a corpus folder without .psd files fails it
    // further down.
    if (!fs::is_directory(corpus)) GTEST_SKIP() << "no corpus at " << corpus;
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(corpus)) {
        if (entry.path().extension() == ".psd") files.push_back(entry.path());
    }
    // The order of a directory listing is unspecified; sorting gives a file the same number, and
    // so the same output folder, in each run over the same corpus.
    std::sort(files.begin(), files.end());
    ASSERT_FALSE(files.empty());

    const fs::path work = WorkDir();
    int extracted = 0;
    for (std::size_t n = 0; n < files.size(); ++n) {
        const fs::path& file = files[n];
        SCOPED_TRACE(file.filename().string());
        const fs::path out = work / std::to_string(n);
        const RunResult result = Tool(work, {"extract", file.string(), out.string()});
        // Any other code ends the whole test, including the -1 of a run that did not exit
        // normally.
        ASSERT_TRUE(result.exitCode == 0 || result.exitCode == 1)
            << "exit " << result.exitCode << ": " << result.err;
        if (result.exitCode == 1) {
            EXPECT_TRUE(IsOneLine(result.err)) << result.err;
            // The message must give the path just as it was passed, followed by a colon and a
            // space.
            EXPECT_NE(std::string::npos, result.err.find(file.string() + ": ")) << result.err;
            EXPECT_NE(std::string::npos, result.err.find("(status ")) << result.err;
            continue;
        }
        ++extracted;
        const zqtest::JsonValue manifest = zqtest::ParseJson(ReadFile(out / "manifest.json"));
        ASSERT_EQ(0, ZqPsdLoad_Open(file.c_str(), 30001, nullptr));
        const std::int32_t count = ZqPsdLoad_GetLayerCount();
        // Closed before the fatal check below, which would otherwise leave the test with the
        // document still open.
        ZqPsdLoad_Close();
        ASSERT_EQ(static_cast<std::size_t>(count), manifest["layers"].items.size());
        for (const zqtest::JsonValue& layer : manifest["layers"].items) {
            // A layer may have no file in the manifest, given as null; where one is named it must
            // exist.
            if (!layer["file"].IsNull()) {
                EXPECT_TRUE(fs::exists(out / layer["file"].text));
            }
        }
        EXPECT_TRUE(fs::exists(out / "composite.png"));
        // Removed at once, so the output of the extracted files doesn't pile up over a large
        // corpus. A refused file skips this step.
        fs::remove_all(out);

        const RunResult info = Tool(work, {"info", file.string(), "--json"});
        EXPECT_EQ(0, info.exitCode) << info.err;
        EXPECT_NO_THROW(zqtest::ParseJson(info.out));
    }
    // Guards against a tool that passes by refusing nearly everything. The division rounds down:
    // of five files at least three must extract, and a single file must.
    EXPECT_GT(extracted, static_cast<int>(files.size()) / 2);
}

}  // namespace
