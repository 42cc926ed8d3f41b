// Decoding throughput of layers and the composite, raw and RLE.
// Run: build/bench/read_bench
#include "support/psd_builder.h"
#include "support/temp_file.h"
#include "zqpsd.h"

#include <benchmark/benchmark.h>
#include <memory>
#include <random>

using namespace zqtest;

namespace {

// Measures how fast the reader decodes a 2048 x 2048 four-channel document, either its one layer
// or its composite, stored raw or RLE. Each benchmark body first calls Open, which builds the
// file, loads it and sizes the output buffer, then Decode, which times only the repeated
// ZqPsdLoad_GetImage calls. TearDown closes the loaded document after the body returns.
constexpr int kSide = 2048;

// Photo-like rows: long flat stretches broken by noise, so RLE has both
// literal and repeat runs.
Bytes Plane(unsigned seed)
{
    std::mt19937 random(seed);
    Bytes plane(kSide * kSide);
    std::uint8_t value = 0;
    for (std::size_t i = 0; i < plane.size(); ++i) {
        if (random() % 8 == 0) value = static_cast<std::uint8_t>(random());
        plane[i] = value;
    }
    return plane;
}

class Document : public benchmark::Fixture {
public:
    void Open(std::uint16_t compression)
    {
        // Qualified because inside this class plain Document names the fixture.
        zqtest::Document doc;
        doc.width = doc.height = kSide;
        doc.channels = 4;
        doc.compositeCompression = compression;
        Layer layer;
        layer.bounds = {0, 0, kSide, kSide};
        for (std::int16_t id : {-1, 0, 1, 2}) {
            // The seeds run from 9 to 12 (id -1 gives 9), so the four planes differ yet repeat
            // from run to run, and the raw and RLE cases decode the same pixels.
            layer.channels.push_back({id, compression, Plane(static_cast<unsigned>(id + 10))});
            doc.compositePlanes.push_back(layer.channels.back().samples);
        }
        doc.layers = {layer};
        file_ = std::make_unique<TempFile>(Build(doc));
        ZqPsdLoad_Open(file_->path(), 30001, nullptr);
        pixels_.resize(4u * kSide * kSide);
    }
    void TearDown(const benchmark::State&) override { ZqPsdLoad_Close(); }

    void Decode(benchmark::State& state, std::int32_t index)
    {
        RECT rect;
        for (auto _ : state) {
            if (ZqPsdLoad_GetImage(index, pixels_.data(),
                                   static_cast<std::uint32_t>(pixels_.size()), &rect) != ZQPSD_OK) {
                state.SkipWithError("decode failed");
            }
            benchmark::DoNotOptimize(pixels_.data());
        }
        // Counts decoded output, 4 x 2048 x 2048 = 16,777,216 bytes an iteration, not bytes on
        // disk, so the raw and RLE rates compare directly.
        state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                                static_cast<std::int64_t>(pixels_.size()));
    }

private:
    std::unique_ptr<TempFile> file_;
    std::vector<std::uint8_t> pixels_;
};

BENCHMARK_F(Document, LayerRle)(benchmark::State& state)
{
    Open(1);
    Decode(state, 0);
}
BENCHMARK_F(Document, LayerRaw)(benchmark::State& state)
{
    Open(0);
    Decode(state, 0);
}
BENCHMARK_F(Document, CompositeRle)(benchmark::State& state)
{
    Open(1);
    Decode(state, -1);
}
BENCHMARK_F(Document, CompositeRaw)(benchmark::State& state)
{
    Open(0);
    Decode(state, -1);
}

}  // namespace

BENCHMARK_MAIN();
