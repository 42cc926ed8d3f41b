// Writing throughput: one 2048 x 2048 layer over a composite of the same
// size, photo-like or flat, for both alpha settings.
// Run: build/bench/write_bench
#include "support/psd_builder.h"
#include "support/temp_file.h"
#include "zqpsd.h"

#include <benchmark/benchmark.h>
#include <cstring>
#include <random>

namespace {

// Times whole saves of a document whose one layer and composite come from the same pixel buffer.
// Pixels builds that buffer once, before the timed loop; each iteration in Write then opens the
// writer, hands over both images and closes it, writing to the same temporary path. The three
// registered cases vary the pixel content and the alpha flag.
constexpr int kSide = 2048;

std::vector<std::uint8_t> Pixels(bool noisy)
{
    std::mt19937 random(7);
    std::vector<std::uint8_t> pixels(4u * kSide * kSide, 200);
    if (noisy) {
        std::uint8_t value = 0;
        for (std::size_t i = 0; i < pixels.size(); ++i) {
            // A value lasts eight bytes on average and runs across the interleaved channels, so
            // within one channel it covers only about two pixels.
            if (random() % 8 == 0) value = static_cast<std::uint8_t>(random());
            pixels[i] = value;
        }
    }
    return pixels;
}

void Write(benchmark::State& state, bool noisy, std::uint32_t flags)
{
    const std::vector<std::uint8_t> pixels = Pixels(noisy);
    zqtest::TempFile file("bench.psd");
    PsdLayerInfo info{};
    info.bounds = RECT{0, 0, kSide, kSide};
    std::memcpy(info.blendMode, "norm", 4);
    info.opacity = 255;
    info.visible = 1;
    PsdSaveOptions options{};
    options.flags = flags;
    for (auto _ : state) {
        ZqPsdSave_Open(file.path(), 0, &options);
        ZqPsdSave_SetImage(pixels.data(), kSide, kSide);
        ZqPsdSave_SetLayer(pixels.data(), &info);
        // Close does the writing and reports its result, so it has to stay inside the timed loop.
        if (ZqPsdSave_Close() != ZQPSD_OK) state.SkipWithError("save failed");
    }
    // Pixels read: the layer and the composite.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 2 *
                            static_cast<std::int64_t>(pixels.size()));
}

void NoisyAlphaAsTransparency(benchmark::State& state)
{
    Write(state, true, ZQPSD_SAVE_ALPHA_AS_TRANSPARENCY);
}
void FlatAlphaAsTransparency(benchmark::State& state)
{
    Write(state, false, ZQPSD_SAVE_ALPHA_AS_TRANSPARENCY);
}
void NoisyAlphaAsUserMask(benchmark::State& state)
{
    Write(state, true, 0);
}

BENCHMARK(NoisyAlphaAsTransparency)->Unit(benchmark::kMillisecond);
BENCHMARK(FlatAlphaAsTransparency)->Unit(benchmark::kMillisecond);
BENCHMARK(NoisyAlphaAsUserMask)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
