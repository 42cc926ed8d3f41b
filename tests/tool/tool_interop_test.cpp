// What `zqpsd create` makes looks the same in other PSD readers: its merged
// image is matted over white, as they expect, so that psd-tools (and
// ImageMagick, where installed) show the colours of the layers the user gave.
#include "png_io.h"
#include "tool_support.h"

#include <cmath>
#include <gtest/gtest.h>
#include <sstream>

using namespace zqtest;

namespace {

struct Rgba {
    int r, g, b, a;
};

// Straight-colour "source over" of two pixels, the flattening rule.
Rgba Over(const Rgba& top, const Rgba& bottom)
{
    const double ta = top.a / 255.0, ba = bottom.a / 255.0;
    const double a = ta + ba * (1 - ta);
    const auto mix = [&](int t, int b) {
        return static_cast<int>(std::lround((t * ta + b * ba * (1 - ta)) / a));
    };
    return {mix(top.r, bottom.r), mix(top.g, bottom.g), mix(top.b, bottom.b),
            static_cast<int>(std::lround(a * 255))};
}

void ExpectNear(const Rgba& want, const Rgba& got, int tolerance, const std::string& where)
{
    SCOPED_TRACE(where);
    EXPECT_NEAR(want.r, got.r, tolerance);
    EXPECT_NEAR(want.g, got.g, tolerance);
    EXPECT_NEAR(want.b, got.b, tolerance);
    EXPECT_EQ(want.a, got.a);
}

// The composite pixels at the given points, as a peer's command prints them:
// one line "r g b a" per point.
std::vector<Rgba> ParsePixels(const std::string& text)
{
    std::vector<Rgba> pixels;
    std::istringstream in(text);
    for (Rgba p{}; in >> p.r >> p.g >> p.b >> p.a;) pixels.push_back(p);
    return pixels;
}

bool Available(const std::string& command)
{
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

class WhiteMatte : public testing::Test {
protected:
    void SetUp() override
    {
        work_ = WorkDir();
        const std::uint8_t blue40[4] = {255, 0, 0, 102};  // BGRA
        const std::uint8_t red[4] = {0, 0, 255, 255};
        const std::uint8_t green50[4] = {0, 255, 0, 128};
        WriteSolidPng(work_ / "blue.png", 8, 8, blue40);
        WriteSolidPng(work_ / "red.png", 4, 4, red);
        WriteSolidPng(work_ / "green.png", 4, 4, green50);
        doc_ = work_ / "made.psd";
        const RunResult created =
            Tool(work_, {"create", doc_.string(), (work_ / "blue.png").string(),
                         (work_ / "red.png").string() + "@4,4",
                         (work_ / "green.png").string() + "@0,4", "--size", "10x8"});
        ASSERT_EQ(0, created.exitCode) << created.err;
    }

    // A peer's pixels at the points, one line "r g b a" each, are what was
    // made, within the rounding of taking the white back out; the colour
    // outside every layer is the peer's to choose.
    void ExpectShown(const std::string& text) const
    {
        const std::vector<Rgba> shown = ParsePixels(text);
        ASSERT_EQ(made_.size(), shown.size()) << text;
        for (std::size_t i = 0; i + 1 < made_.size(); ++i) {
            ExpectNear(made_[i], shown[i], 2, "point " + std::to_string(i));
        }
        EXPECT_EQ(0, shown.back().a);
    }

    // What the user made, at each point; the last is outside every layer.
    const std::vector<std::pair<int, int>> points_{{1, 1}, {5, 1}, {5, 5}, {1, 5}, {9, 1}};
    const Rgba blue_{0, 0, 255, 102};
    const std::vector<Rgba> made_{
        blue_, blue_, {255, 0, 0, 255}, Over({0, 255, 0, 128}, blue_), {255, 255, 255, 0}};

    fs::path work_;
    fs::path doc_;
};

// The merged image holds colour x a + 255 x (1 - a), and extract gives the
// colour back.
TEST_F(WhiteMatte, StoredMattedAndExtractedPlain)
{
    const StoredDocument stored = ReadDocument(doc_);
    const std::uint8_t* p = stored.composite.At(1, 1);
    EXPECT_EQ((std::vector<int>{255, 153, 153, 102}), (std::vector<int>{p[0], p[1], p[2], p[3]}));

    const fs::path out = work_ / "out";
    ASSERT_EQ(0,
              Tool(work_, {"extract", doc_.string(), out.string(), "--composite-only"}).exitCode);
    const zqtool::Bitmap composite = zqtool::ReadPng((out / "composite.png").string());
    for (std::size_t i = 0; i < points_.size(); ++i) {
        const auto [x, y] = points_[i];
        const std::uint8_t* c = &composite.bgra[static_cast<std::size_t>((y * 10 + x) * 4)];
        ExpectNear(made_[i], {c[2], c[1], c[0], c[3]}, 1, "extracted " + std::to_string(i));
    }
}

TEST_F(WhiteMatte, PsdToolsShowsWhatWasMade)
{
    const std::string python = ZQPSD_PYTHON;
    if (!Available(python + " -c 'import psd_tools'")) {
        GTEST_SKIP() << "psd-tools is not installed for " << python;
    }
    std::string script =
        "import sys\nfrom psd_tools import PSDImage\n"
        "image = PSDImage.open(sys.argv[1]).topil().convert('RGBA')\n"
        "for x, y in [";
    for (const auto& [x, y] : points_)
        script += "(" + std::to_string(x) + "," + std::to_string(y) + "),";
    script += "]:\n    print(*image.getpixel((x, y)))\n";
    const RunResult read = RunProgram(work_, python, {"-c", script, doc_.string()});
    ASSERT_EQ(0, read.exitCode) << read.err;
    // psd-tools truncates where it takes the white back out.
    ExpectShown(read.out);
}

TEST_F(WhiteMatte, ImageMagickShowsWhatWasMade)
{
    const std::string convert = "/usr/bin/convert";
    if (!Available(convert + " -version")) GTEST_SKIP() << "ImageMagick is not installed";
    std::vector<std::string> args{doc_.string() + "[0]", "-depth", "8"};
    std::string format;
    for (const auto& [x, y] : points_) {
        const std::string at = "p{" + std::to_string(x) + "," + std::to_string(y) + "}";
        for (const char* channel : {"r", "g", "b", "a"}) {
            format += "%[fx:int(255*" + at + "." + channel + "+0.5)] ";
        }
        format += "\n";
    }
    args.insert(args.end(), {"-format", format, "info:"});
    const RunResult read = RunProgram(work_, convert, args);
    ASSERT_EQ(0, read.exitCode) << read.err;
    ExpectShown(read.out);
}

}  // namespace
