// The one-pass decode against the plane-by-plane decode, its reference:
// the same pixels and the same status for every layer and composite of the
// real-world files and of layouts made to leave the usual path.
#include "legacy/legacy_reader.h"
#include "support/corpus.h"
#include "support/psd_builder.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace {

using namespace zqtest;

// Decodes image index both ways into buffers of the legacy contract (and
// one byte more, which must stay white).
void ExpectSameBothWays(const zq::CZqPsdLoad& reader, std::int32_t index, const std::string& what)
{
    const RECT rect = reader.ImageRect(index);
    const std::int64_t size = ZqPsd_ImageSize(&rect);
    // An image whose size is negative or above 256 MiB is passed over without any check.
    if (size < 0 || size > (std::int64_t{256} << 20)) return;
    std::vector<std::uint8_t> pixels[2];
    std::int32_t status[2];
    for (int way = 0; way < 2; ++way) {
        // Both buffers start with the same fill, so bytes that neither way writes compare equal,
        // while a byte written by just one of them shows up unless it happens to be 0x5A.
        pixels[way].assign(static_cast<std::size_t>(size) + 1, 0x5A);
        zq::PixelTarget target;
        target.pixels = pixels[way].data();
        target.stride = 4 * ZqPsd_RectWidth(&rect);
        target.whiteBytes = static_cast<std::size_t>(size) + 1;
        // Way 0 is the one-pass decode, way 1 the reference.
        target.planeByPlane = way == 1;
        try {
            reader.DecodeImage(index, target);
            status[way] = ZQPSD_OK;
        } catch (const zq::CZqError& error) {
            // A failure is a result to compare, not a test error. The pixels are compared after it
            // too, so both ways must leave the same bytes behind when they fail.
            status[way] = error.Code();
        }
    }
    EXPECT_EQ(status[0], status[1]) << what << " image " << index;
    EXPECT_TRUE(pixels[0] == pixels[1]) << what << " image " << index;
}

void ExpectSameForEveryImage(const Bytes& file, const std::string& what)
{
    const zq::CZqPsdLoad reader(file.data(), file.size(), 30001);
    // Index -1 is the composite, so a file without layers still gets one comparison. An error from
    // opening the file is not caught here and goes to the caller.
    for (std::int32_t index = -1; index < reader.LayerCount(); ++index) {
        ExpectSameBothWays(reader, index, what);
    }
}

TEST(DecodePaths, LayoutsOffTheUsualPath)
{
    const auto plane = [](std::int16_t id, std::uint16_t compression, std::uint8_t seed) {
        // 6 * 4 matches the layer bounds set below, 7 - 1 by 6 - 2.
        Bytes samples(6 * 4);
        for (std::size_t k = 0; k < samples.size(); ++k) {
            // Every third sample is the seed itself and the others step by 37, wrapping at 256:
            // seed 1 gives 1, 38, 75, 1, 149.
            samples[k] = static_cast<std::uint8_t>(seed + k * (k % 3 == 0 ? 0 : 37));
        }
        return Channel{id, compression, samples};
    };
    const auto mask = [](std::uint8_t seed) {
        // 5 * 3 matches the mask rectangle below, 8 - 3 by 6 - 3. One sample differs from the
        // rest, so the plane isn't uniform.
        Bytes samples(5 * 3, seed);
        samples[4] = 7;
        return Channel{-2, 1, samples};
    };
    struct Case {
        const char* what;
        std::vector<Channel> channels;
        bool enabledMask;
    };
    const Case cases[] = {
        {"the usual order",
         {plane(-1, 1, 9), plane(0, 1, 1), plane(1, 0, 2), plane(2, 1, 3)},
         true},
        {"a mask last",
         {plane(0, 1, 1), plane(1, 1, 2), plane(2, 1, 3), plane(-1, 0, 4), mask(90)},
         true},
        {"a mask before the transparency",
         {plane(0, 1, 1), mask(90), plane(-1, 1, 4), plane(1, 1, 2)},
         true},
        {"a disabled mask first", {mask(90), plane(0, 1, 1), plane(-1, 1, 4)}, false},
        {"red twice", {plane(0, 1, 1), plane(0, 0, 50), plane(-1, 1, 4)}, true},
        {"two masks", {plane(-1, 1, 4), plane(0, 1, 1), mask(90), mask(200)}, true},
        {"ids never shown",
         {plane(5, 1, 1), plane(0, 1, 2), plane(-3, 1, 3), plane(2, 0, 3)},
         true},
        {"no colour at all", {mask(90)}, true},
        {"nothing", {}, true},
    };
    for (const Case& c : cases) {
        Document doc;
        doc.width = doc.height = 8;
        Layer layer;
        layer.bounds = {1, 2, 7, 6};
        layer.channels = c.channels;
        layer.maskData = MaskData({3, 3, 8, 6}, 128, c.enabledMask ? 0 : 2);
        doc.layers = {layer};
        ExpectSameForEveryImage(Build(doc), c.what);
    }
    for (std::uint16_t channels : {0, 1, 2, 3, 4, 5}) {
        Document doc;
        doc.width = 9;
        doc.height = 4;
        doc.channels = channels;
        // Odd channel counts use compression 1 and even ones 0, so the loop covers both.
        doc.compositeCompression = channels % 2;
        ExpectSameForEveryImage(Build(doc), "composite of " + std::to_string(channels));
    }
}

TEST(DecodePaths, RealWorldFiles)
{
    const std::filesystem::path corpus = zqtest::CorpusDir();
    if (!std::filesystem::is_directory(corpus)) GTEST_SKIP() << "no corpus at " << corpus;
    for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
        if (entry.path().extension() != ".psd") continue;
        const Bytes file = ReadFile(entry.path().string());
        // Only errors from outside the decode calls arrive here, since ExpectSameBothWays turns
        // decode errors into statuses.
        try {
            ExpectSameForEveryImage(file, entry.path().filename().string());
        } catch (const zq::CZqError&) {
            // Refused at open: nothing to decode.
        }
    }
}

}  // namespace
