// Many documents and writers on many threads at once through the document
// API, and several threads reading layers of one document: every thread gets
// what one thread alone gets. scripts/test-tsan.sh runs it under
// ThreadSanitizer.
#include "support/bytes.h"
#include "support/temp_file.h"
#include "zqpsd_document.h"

#include <atomic>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using zqtest::Bytes;

// Checks by hash that concurrent use of the document API gives the results of single-threaded use.
// WriteDocument makes a document fully determined by its seed; OpenAndHash opens one, has
// HashDocument fold its layers and composite into one number, and closes it. The test first
// records these hashes on one thread, then starts threads that repeat the work and count
// differences. The threads share the input files, their bytes, the recorded hashes and one open
// document, which they only read, and an atomic counter, which they change.
constexpr int kThreads = 8;
constexpr int kDocuments = 4;

// Takes the running value h and returns the new one, so calls can be chained over several buffers
// and their order counts. Unsigned arithmetic wraps, and a count of 0 returns h unchanged.
std::uint64_t Hash(const std::uint8_t* bytes, std::size_t count, std::uint64_t h)
{
    for (std::size_t k = 0; k < count; ++k) h = (h ^ bytes[k]) * 1099511628211u;
    return h;
}

// Writes document `seed`: layers of seeded noise in two groups.
std::int32_t WriteDocument(const char* path, int seed)
{
    // Sides of 48, 64, 80 and 96 for seeds 0 to 3, so documents mixed up between threads differ in
    // size as well as content.
    const int side = 48 + 16 * seed;
    zqpsd_writer* writer = nullptr;
    std::int32_t status = zqpsd_writer_create(path, side, side, ZQPSD_WRITE_ATOMIC, &writer);
    if (status != ZQPSD_OK) return status;
    // seed + 1 keeps seed 0 from starting at state 0. The same seed gives the same noise, which
    // lets a thread's own output be checked against a hash recorded earlier.
    std::uint32_t state = 2654435761u * static_cast<std::uint32_t>(seed + 1);
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(4 * side * side));
    for (int layer = 0; layer < 6; ++layer) {
        for (std::uint8_t& byte : pixels) {
            state = state * 1664525u + 1013904223u;
            // Takes the top byte, as the low bits of such a generator repeat after short periods.
            byte = static_cast<std::uint8_t>(state >> 24);
        }
        zqpsd_layer_desc desc{};
        const std::string name = "layer " + std::to_string(layer) + " ü";
        desc.name = name.c_str();
        // Layers after the first are smaller than the buffer: layer 2 is side - 4 wide and side -
        // 2 high. The stride stays 4 * side, so the writer has to skip the rest of a row.
        desc.bounds = RECT{layer, layer, side - layer, side};
        std::memcpy(desc.blend_mode, "norm", 4);
        desc.opacity = 200;
        desc.visible = 1;
        // A group opens before layers 0 and 3 and closes after 2 and 5, giving two groups of
        // three.
        if (layer % 3 == 0) {
            zqpsd_layer_desc group = desc;
            zqpsd_writer_begin_group(writer, &group);
        }
        zqpsd_writer_add_layer(writer, &desc, pixels.data(), static_cast<std::size_t>(4 * side),
                               pixels.size());
        if (layer % 3 == 2) zqpsd_writer_end_group(writer);
    }
    return zqpsd_writer_close(writer);
}

// Every layer's pixels and name and the composite, hashed; 0 on a failure.
std::uint64_t HashLayer(const zqpsd_document* d, std::int32_t index)
{
    zqpsd_layer_info info;
    if (zqpsd_get_layer_info(d, index, &info) != ZQPSD_OK) return 0;
    char name[256];
    if (zqpsd_get_layer_name(d, index, name, sizeof name, nullptr) != ZQPSD_OK) return 0;
    const std::int64_t w = ZqPsd_RectWidth(&info.bounds);
    const std::int64_t h = ZqPsd_RectHeight(&info.bounds);
    // Records with an empty rectangle, such as group dividers, get a buffer of size 0.
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(w > 0 && h > 0 ? 4 * w * h : 0));
    if (zqpsd_read_layer(d, index, pixels.data(), static_cast<std::size_t>(4 * w), pixels.size(),
                         ZQPSD_PIXELS_RGBA) != ZQPSD_OK) {
        return 0;
    }
    std::uint64_t h64 =
        Hash(reinterpret_cast<const std::uint8_t*>(name), std::strlen(name), 1469598103934665603u);
    // Setting the lowest bit keeps a successful hash from being 0, the value that stands for
    // failure.
    return Hash(pixels.data(), pixels.size(), h64) | 1;
}

std::uint64_t HashDocument(const zqpsd_document* d)
{
    zqpsd_document_info info;
    if (zqpsd_get_document_info(d, &info) != ZQPSD_OK) return 0;
    std::uint64_t h = 1469598103934665603u;
    // Multiplying before adding makes the order of the layers count, not only their contents.
    for (std::int32_t i = 0; i < info.layer_count; ++i) h = h * 31 + HashLayer(d, i);
    std::vector<std::uint8_t> merged(static_cast<std::size_t>(4 * info.width * info.height));
    if (zqpsd_read_composite(d, merged.data(), static_cast<std::size_t>(4 * info.width),
                             merged.size(), 0) != ZQPSD_OK) {
        return 0;
    }
    return Hash(merged.data(), merged.size(), h);
}

// Opens from memory when it is given, ignoring path, and otherwise from the file. The document is
// closed before returning, so a call leaves nothing open.
std::uint64_t OpenAndHash(const std::string& path, const Bytes* memory)
{
    zqpsd_document* d = nullptr;
    const std::int32_t status = memory != nullptr
                                    ? zqpsd_open_memory(memory->data(), memory->size(), &d)
                                    : zqpsd_open_file(path.c_str(), &d);
    if (status != ZQPSD_OK) return 0;
    const std::uint64_t h = HashDocument(d);
    zqpsd_close(d);
    return h;
}

TEST(DocumentThreads, ManyDocumentsAndWritersOnManyThreadsAtOnce)
{
    std::vector<std::unique_ptr<zqtest::TempFile>> files;
    std::vector<Bytes> bytes;
    std::vector<std::uint64_t> alone;
    for (int k = 0; k < kDocuments; ++k) {
        files.push_back(std::make_unique<zqtest::TempFile>("doc" + std::to_string(k) + ".psd"));
        ASSERT_EQ(WriteDocument(files.back()->path(), k), ZQPSD_OK);
        bytes.push_back(files.back()->Read());
        alone.push_back(OpenAndHash(files.back()->path(), nullptr));
        // Without this, a document that fails both here and in a thread would compare as 0 == 0
        // and pass.
        ASSERT_NE(alone.back(), 0u);
    }

    // One document shared by every thread, which read its layers at once.
    zqpsd_document* shared = nullptr;
    // Opened after the loop that fills bytes: the vector no longer grows, so bytes[0] stays in
    // place while shared is open.
    ASSERT_EQ(zqpsd_open_memory(bytes[0].data(), bytes[0].size(), &shared), ZQPSD_OK);
    zqpsd_document_info sharedInfo;
    ASSERT_EQ(zqpsd_get_document_info(shared, &sharedInfo), ZQPSD_OK);
    std::vector<std::uint64_t> sharedAlone;
    for (std::int32_t i = 0; i < sharedInfo.layer_count; ++i) {
        sharedAlone.push_back(HashLayer(shared, i));
    }

    std::vector<std::unique_ptr<zqtest::TempFile>> outputs;
    // One file per thread, so no two writers share a target. The vector is filled before the
    // threads start and they only index into it.
    for (int t = 0; t < kThreads; ++t) {
        outputs.push_back(std::make_unique<zqtest::TempFile>("out" + std::to_string(t) + ".psd"));
    }
    std::atomic<int> mismatches{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // t is captured by value because the loop goes on changing it while the threads run.
        threads.emplace_back([&, t] {
            for (int round = 0; round < 3; ++round) {
                const int k = (t + round) % kDocuments;
                // kDocuments is even, so the parity matches that of k: documents 0 and 2 are
                // opened from memory, 1 and 3 from their files. In round 0, threads 1 and 5 both
                // open file 1.
                const Bytes* memory = (t + round) % 2 == 0 ? &bytes[k] : nullptr;
                if (OpenAndHash(files[k]->path(), memory) != alone[k]) ++mismatches;
                // Starting at t in steps of 3, threads 0, 1 and 2 cover the layers between them
                // and the others overlap with them, so a layer is read by several threads. The
                // modulo keeps the start in range.
                for (std::int32_t i = t % sharedInfo.layer_count; i < sharedInfo.layer_count;
                     i += 3) {
                    if (HashLayer(shared, i) != sharedAlone[i]) ++mismatches;
                }
                // A writer of its own, and the document it wrote read back.
                const int seed = t % kDocuments;
                // The output is rewritten in every round with the same seed: thread 5 writes
                // document 1 three times and compares it with alone[1].
                if (WriteDocument(outputs[t]->path(), seed) != ZQPSD_OK ||
                    OpenAndHash(outputs[t]->path(), nullptr) != alone[seed]) {
                    ++mismatches;
                }
            }
        });
    }
    // Joined before the close, since the threads read shared until they end.
    for (std::thread& thread : threads) thread.join();
    zqpsd_close(shared);
    EXPECT_EQ(mismatches.load(), 0);
}

}  // namespace
