// The inner loops on their own: PackBits rows decoded, planes made into
// pixels, mask rows placed, channel samples picked out of pixels, rows
// PackBits-encoded. Row content of three kinds: flat (long repeats), photo
// (smooth with small noise) and noise.
// Run: build/bench/loops_bench
#include "reader/interleave.h"
#include "reader/pixel_placement.h"
#include "reader/plane_decode.h"
#include "support/psd_builder.h"
#include "writer/packbits.h"
#include "writer/pick_channel.h"

#include <benchmark/benchmark.h>
#include <random>

namespace {

// Times single-row kernels of the reader and writer on rows of kWidth samples. Each benchmark
// prepares its rows with Row or a simple fill, sizes its output, and repeats one library call in
// the timing loop, with DoNotOptimize keeping the result alive. The decode and encode cases run
// once for each kind of row content, because PackBits work depends on how the bytes repeat.
constexpr std::size_t kWidth = 4096;

// Seeds the generator from the kind, so each kind gives the same row every time.
zqtest::Bytes Row(int kind)
{
    std::mt19937 random(static_cast<unsigned>(kind) + 1);
    zqtest::Bytes row(kWidth);
    for (std::size_t k = 0; k < kWidth; ++k) {
        switch (kind) {
            // Runs of 700 equal bytes: values 0 to 5, the last run being only 596 long.
            case 0: row[k] = static_cast<std::uint8_t>(k / 700); break;
            // A slow slope with jitter: around k = 400 the bytes lie between 10 and 12, so long
            // repeats are rare.
            case 1: row[k] = static_cast<std::uint8_t>(k / 40 + random() % 3); break;
            default: row[k] = static_cast<std::uint8_t>(random()); break;
        }
    }
    return row;
}

void DecodeRow(benchmark::State& state)
{
    const zqtest::Bytes row = Row(static_cast<int>(state.range(0)));
    // Encoding happens once, before the loop, with the test support's encoder, so only decoding is
    // timed.
    const zqtest::Bytes encoded = zqtest::PackBits(row.data(), row.size());
    const zq::CZqByteCursor file(encoded.data(), static_cast<std::uint32_t>(encoded.size()));
    // Room for kRowSlack bytes past the row; the reported rate counts only the kWidth decoded
    // bytes.
    zqtest::Bytes out(kWidth + zq::kRowSlack);
    for (auto _ : state) {
        zq::DecodeWholeRleRow(file, 0, static_cast<std::int64_t>(encoded.size()), kWidth,
                              out.data());
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kWidth));
}
// Each Arg arrives as state.range(0) and selects the row kind: 0 flat, 1 photo, 2 noise.
BENCHMARK(DecodeRow)->Arg(0)->Arg(1)->Arg(2);

void InterleaveRow(benchmark::State& state)
{
    const zqtest::Bytes planes[4] = {Row(0), Row(1), Row(2), Row(1)};
    const std::uint8_t* samples[4] = {planes[0].data(), planes[1].data(), planes[2].data(),
                                      planes[3].data()};
    zqtest::Bytes pixels(4 * kWidth);
    for (auto _ : state) {
        zq::InterleavePixels(pixels.data(), samples, kWidth);
        benchmark::DoNotOptimize(pixels.data());
    }
    // Four planes of 4096 bytes make 16384 bytes of pixels a pass.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * 4 * kWidth));
}
BENCHMARK(InterleaveRow);

void ScaleAlphaRow(benchmark::State& state)
{
    const zqtest::Bytes mask = Row(1);
    // Filled once only: later iterations work on the pixels the earlier ones left, so no refill is
    // timed.
    zqtest::Bytes pixels(4 * kWidth, 200);
    for (auto _ : state) {
        zq::ScaleAlpha(pixels.data(), mask.data(), kWidth);
        benchmark::DoNotOptimize(pixels.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * 4 * kWidth));
}
BENCHMARK(ScaleAlphaRow);

void PickRow(benchmark::State& state)
{
    zqtest::Bytes pixels(4 * kWidth);
    for (std::size_t k = 0; k < pixels.size(); ++k) pixels[k] = static_cast<std::uint8_t>(k);
    zqtest::Bytes samples(kWidth);
    for (auto _ : state) {
        zq::PickChannel(pixels.data(), kWidth, 2, samples.data());
        benchmark::DoNotOptimize(samples.data());
    }
    // The rate counts the 16384 bytes of pixels read, not the 4096 samples picked out.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * 4 * kWidth));
}
BENCHMARK(PickRow);

void EncodeRow(benchmark::State& state)
{
    zqtest::Bytes row = Row(static_cast<int>(state.range(0)));
    // Adds slack behind the row after its content is made; the encoder is still told kWidth, so
    // the added zeros are not part of the input.
    row.resize(kWidth + zq::kPackBitsSlack);
    // Sized by PackBitsBound because noise can come out longer than it went in.
    zqtest::Bytes out(zq::PackBitsBound(kWidth) + zq::kPackBitsSlack);
    for (auto _ : state) {
        benchmark::DoNotOptimize(zq::PackBitsEncode(row.data(), kWidth, out.data()));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kWidth));
}
BENCHMARK(EncodeRow)->Arg(0)->Arg(1)->Arg(2);

}  // namespace

// Supplies main, which runs the functions registered by the BENCHMARK lines above.
BENCHMARK_MAIN();
