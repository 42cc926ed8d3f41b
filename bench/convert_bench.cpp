// The conversion of native samples to RGBA 8-bit, per mode and depth, in
// pixels per second over photo-like rows; with Little CMS too where the build
// has it (ZQPSD_LCMS=ON): Lab, which needs no profile, and, when the
// environment names one (ZQPSD_CMYK_PROFILE=file.icc), a CMYK profile.
// Also big-endian 16- and 32-bit planes to host order, against a copy.
// Run: build/bench/convert_bench
#include "codec/sample_order.h"
#include "convert/icc_to_srgb.h"
#include "convert/to_rgba8.h"
#include "format/psd_format.h"

#include <benchmark/benchmark.h>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <vector>

namespace {

// Measures conversion speed with Google Benchmark on synthetic samples. main registers each case
// with its mode, depth and colour count; Plain and Managed then build their input through Samples
// and PhotoLike and time only the conversion of kPixels pixels, Plain through ToRgba8 and Managed
// through a CZqIccToSrgb. ByteOrder stands apart and times whole planes being put into host order,
// with memcpy as its yardstick. Input, output and transform are set up before each timing loop.
constexpr std::int64_t kPixels = 1 << 16;

// Smooth values with a little noise, in [0, 1].
std::vector<double> PhotoLike(std::size_t count)
{
    // The fixed seed gives the same samples on each run, so results can be compared between
    // builds.
    std::mt19937 random(3);
    std::vector<double> v(count);
    for (std::size_t k = 0; k < count; ++k) {
        // A ramp that restarts every 4000 samples reaches just under 0.9, and the noise adds at
        // most 0.099, so values stay below 1 and cannot overflow when scaled. Halfway up the ramp
        // with a noise draw of 50 the value is 0.45 + 0.05 = 0.5.
        v[k] = (static_cast<double>(k % 4000) / 4000.0 * 0.9 + (random() % 100) / 1000.0);
    }
    return v;
}

// Picks the scale from the sample's size: 0.5 becomes 127 in 8 bits and 32767 in 16 bits, as the
// cast drops the fraction, while a float keeps the 0 to 1 range.
template <typename Sample>
std::vector<Sample> Samples(int channels)
{
    const std::vector<double> v = PhotoLike(static_cast<std::size_t>(kPixels * channels));
    std::vector<Sample> out(v.size());
    for (std::size_t k = 0; k < v.size(); ++k) {
        if constexpr (sizeof(Sample) == 1) out[k] = static_cast<Sample>(v[k] * 255);
        if constexpr (sizeof(Sample) == 2) out[k] = static_cast<Sample>(v[k] * 65535);
        if constexpr (sizeof(Sample) == 4) out[k] = static_cast<Sample>(v[k]);
    }
    return out;
}

// Sample has to agree with depth (one byte for 8, two for 16, float for 32). Nothing here checks
// that, so the registrations in main must keep the pairs together.
template <typename Sample>
void Plain(benchmark::State& state, std::uint16_t mode, std::uint16_t depth, int colours)
{
    static const std::uint8_t palette[zq::psd::kPaletteSize] = {};
    const zq::ColorInfo info{mode, depth, colours, true, palette, -1};
    // One channel more than the colours: an RGB case has 4 samples a pixel, 262144 in all.
    const std::vector<Sample> native = Samples<Sample>(colours + 1);
    std::vector<std::uint8_t> rgba(4 * kPixels);
    for (auto _ : state) {
        zq::ToRgba8(info, native.data(), kPixels, rgba.data());
        // Makes the output count as used, so the compiler cannot drop the conversion.
        benchmark::DoNotOptimize(rgba.data());
    }
    // Items are pixels, which turns the reported rate into pixels per second whatever the mode or
    // depth.
    state.SetItemsProcessed(state.iterations() * kPixels);
}

// A null profileVariable means the mode runs without a profile; otherwise it names the environment
// variable that holds the profile's path.
void Managed(benchmark::State& state, std::uint16_t mode, int colours, const char* profileVariable)
{
    std::vector<std::uint8_t> profile;
    if (profileVariable != nullptr) {
        const char* path = std::getenv(profileVariable);
        if (path == nullptr) {
            // Marks this case as skipped with a message and returns before the timing loop; the
            // other benchmarks still run.
            state.SkipWithError("no profile: set the environment variable");
            return;
        }
        std::ifstream in(path, std::ios::binary);
        profile.assign(std::istreambuf_iterator<char>(in), {});
    }
    const zq::ColorInfo info{mode, 8, colours, true, nullptr, -1};
    // Built once outside the loop, so the cost of setting up the transform is not in the figure.
    // An empty profile is passed as a null pointer with size 0.
    const zq::CZqIccToSrgb transform(profile.empty() ? nullptr : profile.data(), profile.size(),
                                     info);
    const std::vector<std::uint8_t> native = Samples<std::uint8_t>(colours + 1);
    std::vector<std::uint8_t> rgba(4 * kPixels);
    for (auto _ : state) {
        transform.Convert(native.data(), kPixels, rgba.data());
        benchmark::DoNotOptimize(rgba.data());
    }
    state.SetItemsProcessed(state.iterations() * kPixels);
}

// Bytes per second of samples out, over a 4096 x 256 plane.
void ByteOrder(benchmark::State& state, int which)
{
    constexpr std::int64_t kSamples = 4096 * 256;
    std::vector<std::uint8_t> in(4 * kSamples, 7);
    std::vector<float> out(kSamples);
    std::vector<std::uint16_t> out16(kSamples);
    // Counts output bytes: the plane has 1048576 samples, so the 16-bit case yields 2097152 bytes
    // a pass and the 32-bit case 4194304. Any other value of which selects the plain copy, at 4
    // bytes a sample.
    const std::int64_t bytes = which == 16 ? 2 * kSamples : 4 * kSamples;
    for (auto _ : state) {
        if (which == 16) {
            zq::BigEndianToHost16(in.data(), kSamples,
                                  reinterpret_cast<std::uint16_t*>(out.data()));
        } else if (which == 32) {
            zq::BigEndianToHost32(in.data(), kSamples, out.data());
        } else {
            std::memcpy(out.data(), in.data(), static_cast<std::size_t>(bytes));
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::DoNotOptimize(out16.data());
    }
    state.SetBytesProcessed(state.iterations() * bytes);
}

}  // namespace

int main(int argc, char** argv)
{
    // The arguments after the function are stored and passed to it behind the state, so their
    // order must follow the parameters of Plain, Managed or ByteOrder.
    benchmark::RegisterBenchmark("Plain/rgb8", Plain<std::uint8_t>, zq::psd::kModeRgb, 8, 3);
    benchmark::RegisterBenchmark("Plain/rgb16", Plain<std::uint16_t>, zq::psd::kModeRgb, 16, 3);
    benchmark::RegisterBenchmark("Plain/rgb32", Plain<float>, zq::psd::kModeRgb, 32, 3);
    benchmark::RegisterBenchmark("Plain/grey8", Plain<std::uint8_t>, zq::psd::kModeGrayscale, 8, 1);
    benchmark::RegisterBenchmark("Plain/grey16", Plain<std::uint16_t>, zq::psd::kModeGrayscale, 16,
                                 1);
    benchmark::RegisterBenchmark("Plain/indexed8", Plain<std::uint8_t>, zq::psd::kModeIndexed, 8,
                                 1);
    benchmark::RegisterBenchmark("Plain/cmyk8", Plain<std::uint8_t>, zq::psd::kModeCmyk, 8, 4);
    benchmark::RegisterBenchmark("Plain/cmyk16", Plain<std::uint16_t>, zq::psd::kModeCmyk, 16, 4);
    benchmark::RegisterBenchmark("Plain/lab8", Plain<std::uint8_t>, zq::psd::kModeLab, 8, 3);
    benchmark::RegisterBenchmark("Plain/lab16", Plain<std::uint16_t>, zq::psd::kModeLab, 16, 3);
    benchmark::RegisterBenchmark("ByteOrder/16", ByteOrder, 16);
    benchmark::RegisterBenchmark("ByteOrder/32", ByteOrder, 32);
    benchmark::RegisterBenchmark("ByteOrder/memcpy", ByteOrder, 0);
    // Without ICC support in the build the Managed cases are not registered at all, so they are
    // missing from the listing instead of showing as errors.
    if (zq::IccConversionBuilt()) {
        benchmark::RegisterBenchmark("Managed/lab8", Managed, zq::psd::kModeLab, 3, nullptr);
        benchmark::RegisterBenchmark("Managed/cmyk8", Managed, zq::psd::kModeCmyk, 4,
                                     "ZQPSD_CMYK_PROFILE");
    }
    // Takes the benchmark flags out of argc and argv. The registrations above have to come before
    // RunSpecifiedBenchmarks, which runs only what is registered by then.
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
