// Prints what the library makes of a set of documents: for every image of
// every document read, the status and a digest of the whole buffer (failures
// included), and for every document written, the status and a digest of the
// file. The test suite runs it on one thread and with ZQPSD_THREADS=8 and
// requires the two outputs to be the same.
//   thread_parity WORK_DIR [CORPUS_DIR]
#include "support/psd_builder.h"
#include "support/writer_scene.h"
#include "zqpsd.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace zqtest;

std::uint64_t Digest(const std::uint8_t* data, std::size_t size)
{
    std::uint64_t hash = 1469598103934665603ull;
    for (std::size_t k = 0; k < size; ++k) hash = (hash ^ data[k]) * 1099511628211ull;
    return hash;
}

void PrintReads(const std::string& name, const std::string& path)
{
    const std::int32_t opened = ZqPsdLoad_Open(path.c_str(), 30001, nullptr);
    std::printf("%s open %d\n", name.c_str(), opened);
    if (opened != ZQPSD_OK) return;
    for (std::int32_t index = -1; index < ZqPsdLoad_GetLayerCount(); ++index) {
        PsdLayerInfo info{};
        info.index = index;
        ZqPsdLoad_GetImageInfo(&info);
        const std::int64_t size = ZqPsd_ImageSize(&info.bounds);
        if (size < 0 || size > (std::int64_t{512} << 20)) continue;
        // One byte more than the image, which must stay white as well.
        std::vector<std::uint8_t> pixels(static_cast<std::size_t>(size) + 1, 0x5A);
        RECT rect{};
        const std::int32_t status = ZqPsdLoad_GetImage(
            index, pixels.data(), static_cast<std::uint32_t>(pixels.size()), &rect);
        std::printf("%s image %d status %d digest %016llx\n", name.c_str(), index, status,
                    static_cast<unsigned long long>(Digest(pixels.data(), pixels.size())));
    }
    ZqPsdLoad_Close();
}

Bytes Noise(std::size_t count, std::uint32_t seed)
{
    Bytes out(count);
    for (std::size_t k = 0; k < count; ++k) {
        seed = seed * 1664525u + 1013904223u;
        // Smooth with noise: runs, literals and everything between.
        out[k] = static_cast<std::uint8_t>((k / 97) + ((seed >> 24) & (k % 5 == 0 ? 0x0F : 0x01)));
    }
    return out;
}

// Large documents that take the worker threads, well formed and not.
std::vector<std::pair<std::string, Bytes>> MadeDocuments()
{
    constexpr std::int32_t kSide = 1100;
    const std::size_t samples = std::size_t{kSide} * kSide;
    Document good;
    good.width = good.height = kSide;
    good.compositeCompression = 1;
    good.compositePlanes = {Noise(samples, 1), Noise(samples, 2), Noise(samples, 3),
                            Noise(samples, 4)};
    good.channels = 4;
    Layer layer;
    layer.bounds = {-5, 7, kSide - 5, kSide + 7};
    layer.channels = {Channel{-1, 1, Noise(samples, 5)}, Channel{0, 1, Noise(samples, 6)},
                      Channel{1, 0, Noise(samples, 7)}, Channel{2, 1, Noise(samples, 8)},
                      Channel{-2, 1, Noise(samples, 9)}};
    layer.maskData = MaskData({0, 0, kSide, kSide}, 40, 0);
    good.layers = {layer};
    std::vector<std::pair<std::string, Bytes>> documents;
    documents.emplace_back("good", Build(good));

    // A row of the green plane that makes too many samples, half way down.
    Document badRow = good;
    Bytes rows = EncodeRlePlane(Noise(samples, 6), kSide, kSide);
    rows[2 * kSide + 3000] = 0x7F;
    badRow.layers[0].channels[1] = Channel{0, 1, {}, rows};
    documents.emplace_back("bad-row", Build(badRow));

    // The composite's last row claims more bytes than the file has left.
    Document cut = good;
    Bytes counts, encoded;
    for (const Bytes& plane : good.compositePlanes) {
        const Bytes one = EncodeRlePlane(plane, kSide, kSide);
        counts.insert(counts.end(), one.begin(), one.begin() + 2 * kSide);
        encoded.insert(encoded.end(), one.begin() + 2 * kSide, one.end());
    }
    counts[counts.size() - 2] = 0x7F;
    counts[counts.size() - 1] = 0xFF;
    cut.compositeEncoded = counts + encoded;
    documents.emplace_back("cut", Build(cut));
    return documents;
}

void PrintWrites(const std::string& work)
{
    Scene scene;
    scene.width = scene.height = 1200;
    scene.composite = MakeLayer(RECT{0, 0, 1200, 1200}, "", 0xFF808080).pixels;
    SceneLayer noisy = MakeLayer(RECT{-20, 30, 1180, 1100}, "noisy");
    const Bytes noise = Noise(noisy.pixels.size(), 11);
    noisy.pixels = noise;
    scene.layers.push_back(noisy);
    scene.layers.push_back(MakeLayer(RECT{100, 100, 1300, 1000}, "flat", 0x80FF2010));
    for (const bool alphaAsTransparency : {true, false}) {
        const std::string path = work + "/written.psd";
        const PsdSaveOptions options = AlphaOptions(alphaAsTransparency);
        const std::int32_t status = WriteScene(path.c_str(), scene, &options);
        const Bytes file = ReadFile(path);
        std::printf("write %d status %d size %zu digest %016llx\n", alphaAsTransparency, status,
                    file.size(), static_cast<unsigned long long>(Digest(file.data(), file.size())));
    }
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s WORK_DIR [CORPUS_DIR]\n", argv[0]);
        return 2;
    }
    const std::string work = argv[1];
    std::filesystem::create_directories(work);
    for (const auto& [name, bytes] : MadeDocuments()) {
        const std::string path = work + "/" + name + ".psd";
        WriteFile(path, bytes);
        PrintReads(name, path);
    }
    if (argc > 2 && std::filesystem::is_directory(argv[2])) {
        std::vector<std::filesystem::path> files;
        for (const auto& entry : std::filesystem::directory_iterator(argv[2])) {
            if (entry.path().extension() == ".psd") files.push_back(entry.path());
        }
        std::sort(files.begin(), files.end());
        for (const auto& file : files) PrintReads(file.filename().string(), file.string());
    }
    PrintWrites(work);
    return 0;
}
