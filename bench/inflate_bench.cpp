// Inflate libraries on real ZIP channel data: libdeflate on whole planes,
// zlib on whole planes and a row at a time, and the library's own inflate
// with the prediction undone, against a copy of the output. Every figure is
// bytes of samples out per second.
//
// The streams come from bench/zip_samples.py (a folder of .zlib files, one a
// channel, named <stem>.<layer>.<channel>.w<W>h<H>d<D>c<C>.zlib); each stem
// is one benchmark over all its channels (the "unpredict" rows are those of
// ZIP with prediction).
// Run: build/bench/inflate_bench SAMPLE_DIR [benchmark flags]
#include "codec/inflate.h"
#include "codec/prediction.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <libdeflate.h>
#include <map>
#include <regex>
#include <string>
#include <vector>
#include <zlib.h>

namespace {

struct Stream {
    std::vector<std::uint8_t> data;
    std::int64_t width;
    std::int64_t height;
    std::uint16_t depth;
    int compression;
    std::size_t Size() const { return static_cast<std::size_t>(width * height * (depth / 8)); }
};

using Group = std::vector<Stream>;

std::map<std::string, Group> LoadSamples(const std::filesystem::path& folder)
{
    const std::regex name(R"((.+)\.\d+\.\d+\.w(\d+)h(\d+)d(\d+)c(\d)\.zlib)");
    std::map<std::string, Group> groups;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        std::smatch m;
        const std::string file = entry.path().filename().string();
        if (!std::regex_match(file, m, name)) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        Stream s{{std::istreambuf_iterator<char>(in), {}},
                 std::stoll(m[2]),
                 std::stoll(m[3]),
                 static_cast<std::uint16_t>(std::stoi(m[4])),
                 std::stoi(m[5])};
        groups[m[1].str()].push_back(std::move(s));
    }
    return groups;
}

std::size_t LargestPlane(const Group& group)
{
    std::size_t most = 0;
    for (const Stream& s : group) most = std::max(most, s.Size());
    return most;
}

std::int64_t Bytes(const Group& group)
{
    std::int64_t total = 0;
    for (const Stream& s : group) total += static_cast<std::int64_t>(s.Size());
    return total;
}

void Libdeflate(benchmark::State& state, const Group* group)
{
    std::vector<std::uint8_t> out(LargestPlane(*group));
    libdeflate_decompressor* d = libdeflate_alloc_decompressor();
    for (auto _ : state) {
        for (const Stream& s : *group) {
            if (libdeflate_zlib_decompress(d, s.data.data(), s.data.size(), out.data(), s.Size(),
                                           nullptr) != LIBDEFLATE_SUCCESS) {
                state.SkipWithError("libdeflate failed");
            }
        }
        benchmark::DoNotOptimize(out.data());
    }
    libdeflate_free_decompressor(d);
    state.SetBytesProcessed(state.iterations() * Bytes(*group));
}

// zlib with the whole plane as its output, or (rowBytes > 0) one row at a
// time into a row buffer, as a decoder that holds no plane would run it.
void Zlib(benchmark::State& state, const Group* group, bool byRow)
{
    std::vector<std::uint8_t> out(LargestPlane(*group));
    z_stream z{};
    inflateInit(&z);
    for (auto _ : state) {
        for (const Stream& s : *group) {
            inflateReset(&z);
            z.next_in = const_cast<std::uint8_t*>(s.data.data());
            z.avail_in = static_cast<uInt>(s.data.size());
            const std::size_t row = static_cast<std::size_t>(s.width * (s.depth / 8));
            const std::size_t chunk = byRow ? row : s.Size();
            int status = Z_OK;
            for (std::size_t done = 0; done < s.Size() && status == Z_OK; done += chunk) {
                z.next_out = byRow ? out.data() : out.data() + done;
                z.avail_out = static_cast<uInt>(chunk);
                status = inflate(&z, Z_NO_FLUSH);
            }
            if (status != Z_STREAM_END) state.SkipWithError("zlib failed");
        }
        benchmark::DoNotOptimize(out.data());
    }
    inflateEnd(&z);
    state.SetBytesProcessed(state.iterations() * Bytes(*group));
}

// What a ZIP plane costs the reader: the library's inflate, then the
// prediction undone in place.
void InflateAndUnpredict(benchmark::State& state, const Group* group)
{
    std::vector<std::uint8_t> out(LargestPlane(*group));
    std::vector<std::uint8_t> scratch(4 * 300000);
    zq::CZqInflater inflater;
    for (auto _ : state) {
        for (const Stream& s : *group) {
            inflater.Inflate(s.data.data(), s.data.size(), out.data(), s.Size());
            if (s.compression == 3) {
                zq::UndoPrediction(out.data(), s.width, s.height, s.depth, scratch.data());
            }
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * Bytes(*group));
}

void Unpredict(benchmark::State& state, const Group* group)
{
    std::vector<std::uint8_t> out(LargestPlane(*group));
    std::vector<std::uint8_t> scratch(4 * 300000);
    for (auto _ : state) {
        for (const Stream& s : *group) {
            zq::UndoPrediction(out.data(), s.width, s.height, s.depth, scratch.data());
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * Bytes(*group));
}

void Copy(benchmark::State& state, const Group* group)
{
    std::vector<std::uint8_t> from(LargestPlane(*group), 1);
    std::vector<std::uint8_t> out(LargestPlane(*group));
    for (auto _ : state) {
        for (const Stream& s : *group) std::memcpy(out.data(), from.data(), s.Size());
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * Bytes(*group));
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2 || argv[1][0] == '-') {
        std::fprintf(stderr, "usage: %s SAMPLE_DIR [benchmark flags]\n", argv[0]);
        return 2;
    }
    static const std::map<std::string, Group> groups = LoadSamples(argv[1]);
    for (const auto& [name, group] : groups) {
        const Group* g = &group;
        const bool predicted = group.front().compression == 3;
        benchmark::RegisterBenchmark((name + "/libdeflate").c_str(), Libdeflate, g);
        benchmark::RegisterBenchmark((name + "/zlib").c_str(), Zlib, g, false);
        benchmark::RegisterBenchmark((name + "/zlib_rows").c_str(), Zlib, g, true);
        benchmark::RegisterBenchmark((name + "/zqpsd").c_str(), InflateAndUnpredict, g);
        if (predicted) benchmark::RegisterBenchmark((name + "/unpredict").c_str(), Unpredict, g);
        benchmark::RegisterBenchmark((name + "/memcpy").c_str(), Copy, g);
    }
    argv[1] = argv[0];
    int rest = argc - 1;
    benchmark::Initialize(&rest, argv + 1);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
