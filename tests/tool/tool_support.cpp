/*
 * Runs a program through the shell and returns its exit code and text, builds the input files for
 * the tests, and reads PSD files back through the library. Inputs go from the sample PNGs through
 * Tool and RunProgram into a source document. The way back runs through ReadDocument, which opens
 * the file in the library's one shared loader, decodes the images and closes it. RunProgram uses
 * fixed file names in the work folder, so two runs in one folder must not overlap.
 */
#include "tool_support.h"

#include "png_io.h"
#include "support/psd_builder.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/wait.h>

namespace zqtest {

// Inside single quotes the shell expands nothing, so just the quote itself needs care: it closes
// the string, adds an escaped quote and reopens it. it's becomes 'it'\''s'.
std::string Quote(const std::string& arg)
{
    std::string quoted = "'";
    for (const char c : arg) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

std::string ReadText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteText(const fs::path& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

// Needs a running test, whose name gives the folder. Parameterized names contain slashes, which
// would nest folders, so they become underscores. Each call empties the folder: a second call in
// the same test deletes what that test has made.
fs::path WorkDir()
{
    const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(test->test_suite_name()) + "." + test->name();
    std::replace(name.begin(), name.end(), '/', '_');
    const fs::path dir = fs::path(ZQPSD_TEST_WORK_DIR) / name;
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

RunResult RunProgram(const fs::path& work, const std::string& program,
                     const std::vector<std::string>& args, const RunOptions& options)
{
    // exec replaces the shell, so a fatal signal reaches the wait status as a signal and not as a
    // shell's exit code of 128 plus its number. The prefix and environment go in unquoted, so
    // callers quote the values themselves.
    std::string command =
        options.shellPrefix + " " + options.environment + " exec " + Quote(program);
    for (const std::string& arg : args) command += " " + Quote(arg);
    const fs::path out = options.stdoutFile.empty() ? work / "stdout.txt" : options.stdoutFile;
    const fs::path err = work / "stderr.txt";
    command += " >" + Quote(out.string()) + " 2>" + Quote(err.string()) + " <" +
               Quote(options.stdinFile.string());
    const int status = std::system(command.c_str());
    RunResult result;
    if (status != -1 && WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
    // Only the files made here are removed: stdoutFile may be a device.
    if (options.stdoutFile.empty()) {
        result.out = ReadText(out);
        fs::remove(out);
    }
    result.err = ReadText(err);
    fs::remove(err);
    return result;
}

RunResult Tool(const fs::path& work, const std::vector<std::string>& args,
               const RunOptions& options)
{
    return RunProgram(work, ZQPSD_TOOL, args, options);
}

bool IsOneLine(const std::string& text)
{
    // The first newline must also be the last character: "a\nb\n" has its first at 1, not 3, and
    // fails.
    return !text.empty() && text.back() == '\n' && text.find('\n') == text.size() - 1;
}

std::map<std::string, std::string> Snapshot(const fs::path& dir)
{
    std::map<std::string, std::string> files;
    if (!fs::exists(dir)) return files;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        const std::string name = fs::relative(entry.path(), dir).string();
        // Folders get a marker as contents, so an empty or extra folder also shows up when two
        // snapshots are compared.
        files[name] = entry.is_regular_file() ? ReadText(entry.path()) : "<folder>";
    }
    return files;
}

// The point must lie inside rect, right and bottom excluded. In a 40 pixel wide image placed at
// 4,4, the point 10,10 is at byte (6 * 40 + 6) * 4 = 984.
const std::uint8_t* Image::At(int x, int y) const
{
    const int w = rect.right - rect.left;
    return &pixels[static_cast<std::size_t>(((y - rect.top) * w + (x - rect.left)) * 4)];
}

namespace {

// Works on the document ReadDocument has open; index -1 is the composite. Sizes are computed in 64
// bits so that extreme bounds cannot overflow, and an empty image returns without pixels.
Image Decode(std::int32_t index)
{
    Image image;
    image.info.index = index;
    EXPECT_EQ(ZQPSD_OK, ZqPsdLoad_GetImageInfo(&image.info));
    const RECT& b = image.info.bounds;
    const std::int64_t w = std::int64_t{b.right} - b.left, h = std::int64_t{b.bottom} - b.top;
    image.rect = b;
    if (w <= 0 || h <= 0) return image;
    image.pixels.resize(static_cast<std::size_t>(w * h * 4));
    EXPECT_EQ(ZQPSD_OK,
              ZqPsdLoad_GetImage(index, image.pixels.data(),
                                 static_cast<std::uint32_t>(image.pixels.size()), &image.rect));
    return image;
}

}  // namespace

StoredDocument ReadDocument(const fs::path& path)
{
    StoredDocument doc;
    const std::int32_t status = ZqPsdLoad_Open(path.c_str(), 30001, nullptr);
    EXPECT_EQ(ZQPSD_OK, status) << path;
    // The failure is recorded but does not end the test, so callers check the layer count before
    // they index into layers.
    if (status != ZQPSD_OK) return doc;
    doc.composite = Decode(-1);
    for (std::int32_t i = 0; i < ZqPsdLoad_GetLayerCount(); ++i) doc.layers.push_back(Decode(i));
    ZqPsdLoad_Close();
    return doc;
}

RECT JsonRect(const zqtool::Json& value)
{
    return RECT{static_cast<std::int32_t>(value.at("left").get<std::int64_t>()),
                static_cast<std::int32_t>(value.at("top").get<std::int64_t>()),
                static_cast<std::int32_t>(value.at("right").get<std::int64_t>()),
                static_cast<std::int32_t>(value.at("bottom").get<std::int64_t>())};
}

void ExpectSameRect(const RECT& a, const RECT& b)
{
    EXPECT_EQ(a.left, b.left);
    EXPECT_EQ(a.top, b.top);
    EXPECT_EQ(a.right, b.right);
    EXPECT_EQ(a.bottom, b.bottom);
}

fs::path SamplePngs(const fs::path& work)
{
    const fs::path png = work / "png";
    EXPECT_EQ(0, RunProgram(work, ZQPSD_SAMPLE_PNGS, {png.string()}).exitCode);
    return png;
}

void WriteSolidPng(const fs::path& path, int width, int height, const std::uint8_t bgra[4])
{
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * 4);
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = bgra[i % 4];
    zqtool::WritePngInPlace(path.string(), {pixels.data(), width, height});
}

fs::path MakeDocumentWithBrokenLayer(const fs::path& work)
{
    Document doc;
    doc.width = 64;
    doc.height = 64;
    Layer flat;
    flat.bounds = {4, 4, 12, 12};
    flat.name = "flat";
    for (std::int16_t id : {0, 1, 2}) flat.channels.push_back({id, 1, Bytes(64, 90)});
    Layer broken;
    broken.bounds = {0, 0, 4, 1};
    broken.name = "broken";
    // The row claims 2 bytes, 0xFC and 7. In PackBits 0xFC is -4, a run of 1 + 4 = 5 samples, one
    // more than the 4 pixel row holds.
    broken.channels = {{0, 1, {}, Bytes{0, 2, 0xFC, 7}}, {1, 0, Bytes(4, 1)}, {2, 0, Bytes(4, 2)}};
    Layer noise;
    noise.bounds = {0, 0, 64, 64};
    noise.name = "noise";
    // The fixed seed gives the same noise on each run, and it carries on from channel to channel
    // so that they differ.
    std::uint32_t seed = 12345;
    for (std::int16_t id : {0, 1, 2}) {
        Bytes samples(64 * 64);
        for (std::uint8_t& sample : samples) {
            seed = seed * 1103515245 + 12345;
            sample = static_cast<std::uint8_t>(seed >> 23);
        }
        noise.channels.push_back({id, 0, samples});
    }
    doc.layers = {flat, broken, noise};
    const fs::path path = work / "broken.psd";
    WriteFile(path.string(), Build(doc));
    return path;
}

fs::path MakeSource(const fs::path& work, bool userMask)
{
    const fs::path png = SamplePngs(work);
    const fs::path source = work / "source.psd";
    // The first sky.png is the value of --composite, the second is layer 0. The 40 x 12 label
    // covers -10,30 to 30,42 and the 24 x 24 sun 50,-6 to 74,18. The sun's name holds a colon, the
    // character that also separates options.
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

}  // namespace zqtest
