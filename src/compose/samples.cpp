/*
 * Converts rows of interleaved 8-bit, 16-bit or float samples into separate float planes of values
 * from 0 to 1. ReadSourceRows comes first: it gives a pointer and a stride, either straight into
 * the caller's memory or into a scratch buffer that a fetch callback has filled. LoadPixels and
 * LoadPlane then walk those rows and pick a loop by format and sample count, with 8-bit data on
 * the vectorised paths. Nothing is kept between calls except the size of the caller's scratch
 * buffer.
 */
#include "compose/samples.h"

#include "common/error.h"
#include "compose/vector_clones.h"
#include "zqpsd_status.h"

#include <cstring>

namespace zq::compose {

namespace {

// The float of 8-bit level k is k x (1 / 255), as the compositor's 8-bit
// rounding makes it.
constexpr float kByteScale = 1.0f / 255.0f;

// The order of the tests matters: a comparison with NaN is false, so asking v > 0 first sends NaN
// to 0, while asking v <= 0 first would let it through to 1.
float Clamp01(float v)
{
    // NaN becomes 0.
    return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f;
}

float Sample(SampleFormat format, const std::uint8_t* at)
{
    switch (format) {
        case SampleFormat::kUint8: return static_cast<float>(*at) * kByteScale;
        case SampleFormat::kUint16: {
            std::uint16_t v;
            // The address is only known to be a byte address, so memcpy reads the value without
            // needing alignment.
            std::memcpy(&v, at, 2);
            return static_cast<float>(v) * (1.0f / 65535.0f);
        }
        case SampleFormat::kFloat: {
            float v;
            std::memcpy(&v, at, 4);
            return Clamp01(v);
        }
    }
    // Reached only by a value outside the enum.
    return 0.0f;
}

// The common case, written so that the compiler vectorises it.
ZQPSD_VECTOR_CLONES
void SpreadBytes(const std::uint8_t* __restrict row, float* __restrict r, float* __restrict g,
                 float* __restrict b, float* __restrict a, std::size_t n)
{
    // __restrict promises that the four planes and the row do not overlap; overlapping planes
    // would break the vectorised loop.
    for (std::size_t x = 0; x < n; ++x) {
        r[x] = static_cast<float>(row[4 * x]) * kByteScale;
        g[x] = static_cast<float>(row[4 * x + 1]) * kByteScale;
        b[x] = static_cast<float>(row[4 * x + 2]) * kByteScale;
        a[x] = static_cast<float>(row[4 * x + 3]) * kByteScale;
    }
}

ZQPSD_VECTOR_CLONES
void ScaleBytes(const std::uint8_t* __restrict row, float* __restrict out, std::size_t n)
{
    for (std::size_t x = 0; x < n; ++x) out[x] = static_cast<float>(row[x]) * kByteScale;
}

}  // namespace

std::size_t BytesPerSample(SampleFormat format)
{
    // A format outside the enum raises an error here, where Sample returns 0.
    switch (format) {
        case SampleFormat::kUint8: return 1;
        case SampleFormat::kUint16: return 2;
        case SampleFormat::kFloat: return 4;
    }
    Fail(ZQPSD_ERR_ARGUMENT);
}

// No pixels are copied when the image is in memory. Fetched rows live in scratch, so they must be
// used before the next call with the same scratch.
SourceRows ReadSourceRows(const ImageSource& source, const Rect& bounds, const Rect& area,
                          std::size_t channels, std::vector<std::uint8_t>& scratch)
{
    const std::size_t pixel = channels * BytesPerSample(source.format);
    if (source.data != nullptr) {
        const auto* base = static_cast<const std::uint8_t*>(source.data);
        // Bounds starting at (10, 20), an area starting at (12, 25), four 8-bit channels and a
        // stride of 400 give 5 x 400 + 2 x 4 = 2008 bytes past data.
        return {base + static_cast<std::size_t>(area.top - bounds.top) * source.stride +
                    static_cast<std::size_t>(area.left - bounds.left) * pixel,
                source.stride};
    }
    const std::size_t stride = static_cast<std::size_t>(area.right - area.left) * pixel;
    const std::size_t bytes = stride * static_cast<std::size_t>(area.bottom - area.top);
    // The buffer grows but does not shrink, so later fetches reuse it; bytes beyond this area may
    // be left from an earlier one.
    if (scratch.size() < bytes) scratch.resize(bytes);
    const std::int32_t status = source.fetch(source.context, area, scratch.data(), stride);
    if (status != ZQPSD_OK) Fail(status);
    return {scratch.data(), stride};
}

namespace {

// Samples of each of n pixels into planes, written so that the compiler
// vectorises each count of samples.
template <std::size_t kSamples>
ZQPSD_VECTOR_LOOP void SpreadBytesOf(const std::uint8_t* __restrict row, float* const* planes,
                                     std::size_t at, std::size_t n)
{
    // One pass over the row per plane, with the step between samples known at compile time.
    for (std::size_t c = 0; c < kSamples; ++c) {
        float* __restrict out = planes[c] + at;
        for (std::size_t x = 0; x < n; ++x) {
            out[x] = static_cast<float>(row[kSamples * x + c]) * kByteScale;
        }
    }
}

ZQPSD_VECTOR_CLONES
void SpreadRow(SampleFormat format, const std::uint8_t* row, float* const* planes,
               std::size_t samples, std::size_t at, std::size_t n)
{
    // Four samples do not get here in 8 bits, as LoadPixels sends them to SpreadBytes. Two (grey
    // and alpha) and five (CMYK and alpha) have fixed-step loops; other counts take the general
    // one.
    if (format == SampleFormat::kUint8) {
        switch (samples) {
            case 2: SpreadBytesOf<2>(row, planes, at, n); return;
            case 5: SpreadBytesOf<5>(row, planes, at, n); return;
            default: break;
        }
        for (std::size_t c = 0; c < samples; ++c) {
            for (std::size_t x = 0; x < n; ++x) {
                planes[c][at + x] = static_cast<float>(row[samples * x + c]) * kByteScale;
            }
        }
        return;
    }
    for (std::size_t c = 0; c < samples; ++c) {
        float* __restrict out = planes[c] + at;
        // The format is tested once per plane, outside the loop over the pixels.
        if (format == SampleFormat::kUint16) {
            for (std::size_t x = 0; x < n; ++x) {
                std::uint16_t v;
                std::memcpy(&v, row + 2 * (samples * x + c), 2);
                out[x] = static_cast<float>(v) * (1.0f / 65535.0f);
            }
        } else {
            for (std::size_t x = 0; x < n; ++x) {
                float v;
                std::memcpy(&v, row + 4 * (samples * x + c), 4);
                out[x] = Clamp01(v);
            }
        }
    }
}

}  // namespace

void LoadPixels(SampleFormat format, SourceRows rows, std::int32_t width, std::int32_t height,
                float* const* planes, std::size_t samples, std::size_t planeStride)
{
    const auto w = static_cast<std::size_t>(width);
    for (std::int32_t y = 0; y < height; ++y) {
        const std::uint8_t* row = rows.first + static_cast<std::size_t>(y) * rows.stride;
        const std::size_t at = static_cast<std::size_t>(y) * planeStride;
        if (format == SampleFormat::kUint8 && samples == 4) {
            SpreadBytes(row, planes[0] + at, planes[1] + at, planes[2] + at, planes[3] + at, w);
            continue;
        }
        SpreadRow(format, row, planes, samples, at, w);
    }
}

// Writes only width floats of each plane row and leaves the rest alone. ApplyMasks relies on this:
// what it filled in around a mask's rectangle must survive.
void LoadPlane(SampleFormat format, SourceRows rows, std::int32_t width, std::int32_t height,
               float* plane, std::size_t planeStride)
{
    const auto w = static_cast<std::size_t>(width);
    const std::size_t bytes = BytesPerSample(format);
    for (std::int32_t y = 0; y < height; ++y) {
        const std::uint8_t* row = rows.first + static_cast<std::size_t>(y) * rows.stride;
        float* out = plane + static_cast<std::size_t>(y) * planeStride;
        if (format == SampleFormat::kUint8) {
            ScaleBytes(row, out, w);
            continue;
        }
        for (std::size_t x = 0; x < w; ++x) out[x] = Sample(format, row + x * bytes);
    }
}

}  // namespace zq::compose
