// Fuzz target for the plane codecs and the conversion to RGBA. The first six
// bytes pick a depth, a colour mode, a compression (ZIP or ZIP with
// prediction) and the plane's width and height; the rest is the zlib
// stream. A plane the stream cannot fill must be refused before anything is
// allocated for it; a stream that inflates must fill the plane exactly,
// undoing and applying its prediction must give it back, and every
// conversion to RGBA must work on whatever samples it holds.
#include "codec/bit_rows.h"
#include "codec/inflate.h"
#include "codec/prediction.h"
#include "common/error.h"
#include "convert/to_rgba8.h"
#include "format/psd_format.h"
#include "fuzz_check.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

using zqfuzz::Fail;

constexpr std::uint16_t kDepths[] = {1, 8, 16, 32};
constexpr std::uint16_t kModes[] = {
    zq::psd::kModeBitmap, zq::psd::kModeGrayscale,    zq::psd::kModeIndexed, zq::psd::kModeRgb,
    zq::psd::kModeCmyk,   zq::psd::kModeMultichannel, zq::psd::kModeDuotone, zq::psd::kModeLab};

void Convert(const std::vector<std::uint8_t>& plane, std::int64_t width, std::int64_t height,
             std::uint16_t depth, std::uint16_t mode, bool alpha)
{
    static const std::vector<std::uint8_t> palette(zq::psd::kPaletteSize, 0x5A);
    std::vector<std::uint8_t> samples;
    if (depth == 1) {
        // One sample a pixel, from the packed rows.
        samples.resize(static_cast<std::size_t>(width * height));
        for (std::int64_t y = 0; y < height; ++y) {
            zq::UnpackBitRow(plane.data() + y * zq::BitRowBytes(width), width,
                             samples.data() + y * width);
        }
    } else {
        samples = plane;  // big-endian, but any bits are samples
    }
    const int sampleBytes = depth == 1 ? 1 : depth / 8;
    for (int colours = 1; colours <= 4; ++colours) {
        const zq::ColorInfo info{mode, depth, colours, alpha, palette.data(), colours * 50};
        const std::int64_t stride = (colours + (alpha ? 1 : 0)) * sampleBytes;
        const std::int64_t count = static_cast<std::int64_t>(samples.size()) / stride;
        if (!zq::CanConvertToRgba8(info) || count == 0) continue;
        // Aligned for the sample type.
        std::vector<float> aligned(samples.size() / 4 + 1);
        std::memcpy(aligned.data(), samples.data(), samples.size());
        std::vector<std::uint8_t> rgba(4 * static_cast<std::size_t>(count));
        zq::ToRgba8(info, aligned.data(), count, rgba.data());
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 6) return 0;
    const std::uint16_t depth = kDepths[data[0] % 4];
    const std::uint16_t mode = kModes[data[1] % 8];
    const bool predicted = (data[2] & 1) != 0;
    const bool alpha = (data[2] & 2) != 0;
    const std::int64_t width = 1 + (data[3] | (data[4] & 0x0F) << 8);
    const std::int64_t height = 1 + (data[5] | (data[4] & 0xF0) << 4);
    const std::uint8_t* stream = data + 6;
    const std::size_t streamSize = size - 6;
    const std::int64_t rowBytes = depth == 1 ? zq::BitRowBytes(width) : width * (depth / 8);
    const std::size_t planeSize = static_cast<std::size_t>(rowBytes * height);
    if (!zq::InflateFits(streamSize, planeSize)) return 0;

    std::vector<std::uint8_t> plane(planeSize);
    zq::CZqInflater inflater;
    try {
        inflater.Inflate(stream, streamSize, plane.data(), planeSize);
    } catch (const zq::CZqError& e) {
        if (e.Code() != ZQPSD_ERR_BAD_ZIP) Fail("inflate status", e.Code());
        return 0;
    }
    if (predicted && depth != 1) {
        std::vector<std::uint8_t> scratch(zq::PredictionScratchSize(width, depth) + 1);
        const std::vector<std::uint8_t> stored = plane;
        zq::UndoPrediction(plane.data(), width, height, depth, scratch.data());
        std::vector<std::uint8_t> again = plane;
        zq::ApplyPrediction(again.data(), width, height, depth, scratch.data());
        if (again != stored) Fail("prediction does not round-trip", width, depth);
    }
    Convert(plane, width, height, depth, mode, alpha);
    return 0;
}
