// The tool on documents of every mode, depth and compression (the made-up
// files of tests/formats/files): info names the format, extract writes every
// one, and --depth 16 writes the document's own samples.
#include "json.h"
#include "tool_support.h"
#include "zqpsd_document.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <spng.h>
#include <string>
#include <vector>

namespace {

using namespace zqtest;

const fs::path kFiles = ZQPSD_FORMATS_DIR;

// A PNG's samples as 16-bit RGBA, and its bit depth and gamma.
struct Png16 {
    std::uint32_t width = 0, height = 0;
    // The depth stored in the file; rgba is widened to 16 bits whatever this is.
    int depth = 0;
    bool linear = false;
    std::vector<std::uint16_t> rgba;
};

// Returns a Png16 with depth 0 and no samples when the file does not open or its header cannot be
// read, so the callers' depth checks fail.
Png16 ReadPng16(const fs::path& path)
{
    Png16 png;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return png;
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> closer(file, std::fclose);
    // Declared after closer and so freed before it, while the file it reads from is still open.
    const std::unique_ptr<spng_ctx, void (*)(spng_ctx*)> ctx(spng_ctx_new(0), spng_ctx_free);
    spng_set_png_file(ctx.get(), file);
    spng_ihdr ihdr{};
    if (spng_get_ihdr(ctx.get(), &ihdr) != 0) return png;
    png.width = ihdr.width;
    png.height = ihdr.height;
    png.depth = ihdr.bit_depth;
    std::uint32_t gamma = 0;
    // The gamma chunk counts in units of 1/100000, so 100000 is a gamma of 1.0. A PNG without the
    // chunk is not linear.
    png.linear = spng_get_gama_int(ctx.get(), &gamma) == 0 && gamma == 100000;
    std::size_t size = 0;
    spng_decoded_image_size(ctx.get(), SPNG_FMT_RGBA16, &size);
    // size is in bytes, two to a sample: 4 x 2 pixels of RGBA take 64 bytes and 32 elements.
    png.rgba.resize(size / 2);
    spng_decode_image(ctx.get(), png.rgba.data(), size, SPNG_FMT_RGBA16, 0);
    return png;
}

TEST(ZqpsdFormats, EveryModeDepthAndCompressionExtracts)
{
    const fs::path work = WorkDir();
    int files = 0;
    for (const auto& entry : fs::directory_iterator(kFiles)) {
        const fs::path path = entry.path();
        if (path.extension() != ".psd" && path.extension() != ".psb") continue;
        SCOPED_TRACE(path.filename().string());
        ++files;
        const RunResult info = Tool(work, {"info", "--json", path.string()});
        ASSERT_EQ(0, info.exitCode) << info.err;
        const zqtool::Json doc = zqtool::ParseJson(info.out);
        // Names are <mode>-<depth>-...; "gimp-" ones <mode>-<depth> after it.
        std::string name = path.stem().string();
        if (name.rfind("gimp-", 0) == 0) name = name.substr(5);
        // For "gray-16-zippred" this is "gray"; the text after its dash is "16-zippred", where
        // stoi stops at the next dash and gives 16.
        const std::string mode = name.substr(0, name.find('-'));
        const std::string modeName = mode == "gray" ? "grayscale" : mode;
        EXPECT_EQ(modeName, doc.at("mode").get<std::string>());
        EXPECT_EQ(std::stoi(name.substr(mode.size() + 1)), doc.at("depth").get<int>());
        EXPECT_EQ(path.extension() == ".psb" ? 2 : 1, doc.at("version").get<int>());

        const fs::path out = work / path.stem();
        const RunResult run = Tool(work, {"extract", "--depth", "16", path.string(), out.string()});
        ASSERT_EQ(0, run.exitCode) << run.err;
        const zqtool::Json manifest = zqtool::ParseJson(ReadText(out / "manifest.json"));
        EXPECT_EQ(modeName, manifest.at("mode").get<std::string>());
        // Other modes are expected as 8-bit PNGs even from deep documents. Depth 32 counts as deep
        // too but gives 16, the most a PNG sample can hold.
        const bool deep = doc.at("depth").get<int>() >= 16 &&
                          (mode == "rgb" || mode == "gray" || mode == "duotone");
        const zqtool::Json& composite = manifest.at("composite");
        const int pngDepth =
            composite.contains("pngDepth") ? composite.at("pngDepth").get<int>() : 8;
        // Holds the manifest against the PNG itself; the check after it holds the same depth
        // against the document's.
        EXPECT_EQ(ReadPng16(out / composite.at("file").get<std::string>()).depth, pngDepth);
        // Merged images with transparency stay 8-bit; these have none.
        EXPECT_EQ(deep ? 16 : 8, pngDepth);
    }
    // Keeps the test from passing on an empty or half-filled folder, where the loop would check
    // little or nothing.
    EXPECT_GE(files, 40);
}

// 16-bit PNGs hold the native samples: 16 bits as they are, 32 bits clamped
// and scaled, marked linear.
TEST(ZqpsdFormats, SixteenBitPngsHoldTheDocumentsSamples)
{
    const fs::path work = WorkDir();
    for (const char* file : {"rgb-16-zip.psd", "rgb-32-zippred.psd", "gray-16-zippred.psd"}) {
        SCOPED_TRACE(file);
        const fs::path path = kFiles / file;
        const fs::path out = work / fs::path(file).stem();
        const RunResult run = Tool(work, {"extract", "--depth", "16", path.string(), out.string()});
        ASSERT_EQ(0, run.exitCode) << run.err;

        zqpsd_document* doc = nullptr;
        ASSERT_EQ(ZQPSD_OK, zqpsd_open_file(path.c_str(), &doc));
        zqpsd_format format{};
        format.struct_size = sizeof format;
        ASSERT_EQ(ZQPSD_OK, zqpsd_get_format(doc, &format));
        zqpsd_document_info info{};
        ASSERT_EQ(ZQPSD_OK, zqpsd_get_document_info(doc, &info));
        const auto pixels = static_cast<std::size_t>(info.width) * info.height;
        const auto samples = static_cast<std::size_t>(format.color_channels);
        // Rows are packed without padding, so the row stride passed below is the whole size over
        // the height: width x channels x bytes per sample.
        std::vector<std::uint8_t> native(pixels * samples * format.bytes_per_sample);
        ASSERT_EQ(ZQPSD_OK,
                  zqpsd_read_composite_native(doc, native.data(),
                                              native.size() / static_cast<std::size_t>(info.height),
                                              native.size()));
        zqpsd_close(doc);

        const Png16 png = ReadPng16(out / "composite.png");
        ASSERT_EQ(16, png.depth);
        EXPECT_EQ(format.depth == 32, png.linear);
        // Keeps the indexing below in range, at four values to a pixel.
        ASSERT_EQ(pixels * 4, png.rgba.size());
        // Counted, so that a bad image gives one failure and not one per sample.
        std::size_t wrong = 0;
        for (std::size_t p = 0; p < pixels; ++p) {
            for (std::size_t c = 0; c < 3; ++c) {
                // A grayscale document has one sample per pixel, which red, green and blue must
                // all repeat. At p = 2 and c = 1, three channels give sample 7 and one channel
                // gives sample 2.
                const std::size_t sample = p * samples + (samples == 1 ? 0 : c);
                std::uint16_t want;
                if (format.depth == 16) {
                    std::memcpy(&want, native.data() + 2 * sample, 2);
                } else {
                    float v;
                    std::memcpy(&v, native.data() + 4 * sample, 4);
                    // Values above 1 clamp to 65535; zero, negatives and NaN, which all fail v >
                    // 0, give 0. A value of 0.5 scales to 32767.5, which lround takes to 32768.
                    want = static_cast<std::uint16_t>(
                        v > 0 ? std::lround(std::fmin(v, 1.0f) * 65535.0f) : 0);
                }
                wrong += png.rgba[4 * p + c] != want ? 1 : 0;
            }
            wrong += png.rgba[4 * p + 3] != 65535 ? 1 : 0;
        }
        EXPECT_EQ(0u, wrong);
    }
}

}  // namespace
