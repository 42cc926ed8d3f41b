// Prints what the library makes of a set of documents: for every image of
// every document read, the status and a digest of the whole buffer (failures
// included); for every document, its render (zqpsd_render) in 8-bit and
// float pixels; and for every document written, the status and a digest of
// the file. The test suite runs it on one thread and with ZQPSD_THREADS=8
// and requires the two outputs to be the same.
//   thread_parity WORK_DIR [CORPUS_DIR [FORMATS_DIR]]
#include "support/psd_builder.h"
#include "support/writer_scene.h"
#include "zqpsd.h"
#include "zqpsd_document.h"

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

// The whole canvas rendered as 8-bit RGBA and as float RGBA: the status and
// a digest of each buffer (a failure's too).
void PrintRenders(const std::string& name, const std::string& path)
{
    zqpsd_document* doc = nullptr;
    const std::int32_t opened = zqpsd_open_file(path.c_str(), &doc);
    std::printf("%s render open %d\n", name.c_str(), opened);
    if (opened != ZQPSD_OK) return;
    zqpsd_document_info info{};
    zqpsd_get_document_info(doc, &info);
    const auto pixels =
        static_cast<std::size_t>(info.width) * static_cast<std::size_t>(info.height);
    if (pixels <= (std::size_t{64} << 20)) {
        for (const std::uint32_t flags :
             {std::uint32_t{ZQPSD_PIXELS_RGBA}, std::uint32_t{ZQPSD_RENDER_FLOAT}}) {
            const std::size_t bytes = flags == ZQPSD_RENDER_FLOAT ? 16 : 4;
            std::vector<std::uint8_t> out(pixels * bytes, 0x5A);
            zqpsd_render_options options{};
            options.struct_size = sizeof options;
            options.layer = -1;
            options.flags = flags;
            const std::int32_t status =
                zqpsd_render(doc, &options, out.data(),
                             static_cast<std::size_t>(info.width) * bytes, out.size());
            std::printf("%s render %u status %d digest %016llx\n", name.c_str(), flags, status,
                        static_cast<unsigned long long>(Digest(out.data(), out.size())));
        }
    }
    zqpsd_close(doc);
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

    // CMYK at 16 bits, rendered in its own mode: layers in modes of every
    // kind, one with a mask, in bands on the workers.
    Document cmyk;
    cmyk.width = cmyk.height = kSide;
    cmyk.mode = 4;
    cmyk.depth = 16;
    cmyk.channels = 4;
    const char* const blends[] = {"norm", "mul ", "lum ", "scrn"};
    for (std::uint32_t k = 0; k < 4; ++k) {
        Layer wide;
        const auto inset = static_cast<std::int32_t>(40 * k);
        wide.bounds = {inset, inset, kSide - inset, kSide - inset / 2};
        const std::size_t count = static_cast<std::size_t>(kSide - 2 * inset) *
                                  static_cast<std::size_t>(kSide - inset / 2 - inset);
        for (const std::int16_t id : {-1, 0, 1, 2, 3}) {
            wide.channels.push_back(
                Channel{id, 0, Noise(2 * count, 20 + k * 5 + static_cast<std::uint32_t>(id + 1))});
        }
        wide.blendKey = blends[k];
        wide.opacity = static_cast<std::uint8_t>(255 - 30 * k);
        if (k == 2) {
            wide.maskData = MaskData({0, 0, kSide, kSide / 2}, 255, 0);
            wide.channels.push_back(Channel{-2, 0, Noise(2 * samples / 2, 40)});
        }
        cmyk.layers.push_back(wide);
    }
    documents.emplace_back("cmyk-16", Build(cmyk));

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
        PrintRenders(name, path);
    }
    if (argc > 2 && std::filesystem::is_directory(argv[2])) {
        std::vector<std::filesystem::path> files;
        for (const auto& entry : std::filesystem::directory_iterator(argv[2])) {
            if (entry.path().extension() == ".psd") files.push_back(entry.path());
        }
        std::sort(files.begin(), files.end());
        for (const auto& file : files) {
            PrintReads(file.filename().string(), file.string());
            PrintRenders(file.filename().string(), file.string());
        }
    }
    // The made-up files of every mode, depth and compression.
    if (argc > 3 && std::filesystem::is_directory(argv[3])) {
        std::vector<std::filesystem::path> files;
        for (const auto& entry : std::filesystem::directory_iterator(argv[3])) {
            const auto ext = entry.path().extension();
            if (ext == ".psd" || ext == ".psb") files.push_back(entry.path());
        }
        std::sort(files.begin(), files.end());
        for (const auto& file : files) PrintRenders(file.filename().string(), file.string());
    }
    PrintWrites(work);
    return 0;
}
