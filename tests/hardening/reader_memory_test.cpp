// A small file must not make the reader allocate memory out of proportion to
// what it can encode, whatever sizes it claims. Every allocation of the
// process is watched through the global operator new.
#include "support/allocation_watch.h"
#include "support/psd_builder.h"
#include "support/reader_session.h"
#include "support/temp_file.h"
#include "zqpsd.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace zqtest;

namespace {

// Bounds the largest single allocation, not the total: 1 MiB has room for rows of 100000 bytes,
// while one decoded 30000 x 30000 plane would take 900 MB and fail the test.
constexpr std::size_t kSmall = 1 << 20;

TEST(ReaderMemory, HugeClaimsInSmallFilesCostLittle)
{
    struct Case {
        const char* what;
        Document doc;
    };
    std::vector<Case> cases;
    // Each huge claim is made once with raw data (0) and once with RLE (1), since the two differ
    // in how many bytes a plane of a given size must have in the file.
    for (std::uint16_t compression : {0, 1}) {
        Document composite;
        composite.width = composite.height = 30000;
        composite.compositeCompression = compression;
        composite.compositeEncoded = Bytes(1000, 0);
        cases.push_back({"30000 x 30000 composite", composite});

        Document layer;
        Layer big;
        big.bounds = {0, 0, 100000, 100000};
        big.channels = {Channel{0, compression, {}, Bytes(500, 0)},
                        Channel{-2, compression, {}, Bytes(500, 0)}};
        big.maskData = MaskData({0, 0, 30000, 30000}, 0, 0, 36);
        cases.push_back({"100000 x 100000 layer", layer});
        // The document was copied into the vector while it still had no layers, so the layer has
        // to be set on the stored copy; a change to the local variable here would not reach the
        // case.
        cases.back().doc.layers = {big};
    }
    Document manyLayers;
    // The count claims 32767 layers while a single record is written, so memory reserved from the
    // count alone would show up as a large allocation.
    manyLayers.layerCount = 32767;
    manyLayers.layers.resize(1);
    cases.push_back({"32767 layers claimed", manyLayers});

    for (const Case& c : cases) {
        const Bytes file = Build(c.doc);
        // Keeps the cases honest: with under 4 KB on disk, a large allocation can only come from a
        // claimed size.
        ASSERT_LT(file.size(), 4096u);
        TempFile temp(file);
        AllocationWatch::Reset();
        const std::int32_t status = ZqPsdLoad_Open(temp.path(), 30001, nullptr);
        EXPECT_LT(AllocationWatch::Largest(), kSmall) << c.what;
        // Open may refuse a case or accept it, and both are fine here. Only an accepted document
        // goes on to extraction, where the returned status is ignored as well, because memory is
        // the one thing measured.
        if (status == ZQPSD_OK) {
            for (std::int32_t i = -1; i < ZqPsdLoad_GetLayerCount(); ++i) {
                // These 36,000,000 bytes are the test's own and exceed the bound many times over,
                // so they are allocated before the reset below.
                std::vector<std::uint8_t> pixels(4 * 30000 * 300);
                RECT rect;
                AllocationWatch::Reset();
                ZqPsdLoad_GetImage(i, pixels.data(), static_cast<std::uint32_t>(pixels.size()),
                                   &rect);
                EXPECT_LT(AllocationWatch::Largest(), kSmall) << c.what << " index " << i;
            }
        }
        ZqPsdLoad_Close();
    }
}

// A square RLE composite of one plane of 0x42, held in a few kilobytes of
// repeat runs.
Document ConstantComposite(std::uint32_t side)
{
    Document doc;
    doc.width = doc.height = side;
    doc.channels = 1;
    doc.compositeCompression = 1;
    // Widening one factor first makes the product a size_t; in 32 bits it would wrap from a side
    // of 65536 on.
    doc.compositePlanes = {Bytes(std::size_t{side} * side, 0x42)};
    return doc;
}

TEST(ReaderMemory, ValidLargePlanesDecodeARowAtATime)
{
    // Decoding a 3000 x 3000 plane takes a few rows of memory, not a plane.
    const Bytes file = Build(ConstantComposite(3000));
    // Shows that the plane really is stored compressed. A repeat run covers up to 128 bytes in
    // two, so a row of 3000 fits in 24 runs, or 48 bytes, well under the 3000 / 32 = 93 allowed
    // per row.
    ASSERT_LT(file.size(), 3000u * 3000u / 32);
    ReaderSession session(file);
    ASSERT_EQ(session.status(), ZQPSD_OK);
    std::vector<std::uint8_t> pixels(4 * 3000 * 3000);
    RECT rect;
    AllocationWatch::Reset();
    ASSERT_EQ(
        ZqPsdLoad_GetImage(-1, pixels.data(), static_cast<std::uint32_t>(pixels.size()), &rect),
        ZQPSD_OK);
    EXPECT_LT(AllocationWatch::Largest(), 8u * 3000u);  // a few rows
    // Pixels take four bytes, so this and the next check read the same byte, offset 2, of the
    // first and the last pixel: 36,000,000 - 2 is 4 * 8,999,999 + 2. Together they show that
    // decoding reached the end.
    EXPECT_EQ(pixels[2], 0x42);
    EXPECT_EQ(pixels[pixels.size() - 2], 0x42);
}

#ifdef __linux__
// The second field of statm is the resident size in pages, hence the multiplication by the page
// size. Gives 0 when the file can't be opened or parsed.
std::size_t ResidentBytes()
{
    std::FILE* statm = std::fopen("/proc/self/statm", "r");
    long pages = 0, resident = 0;
    if (statm != nullptr) {
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(statm);
    }
    return static_cast<std::size_t>(resident) * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

TEST(ReaderMemory, CloseGivesBackWhatTheReaderTook)
{
    // A large RLE composite, and a small layer under an 8000 x 8000 user
    // mask: neither leaves memory behind once the document is closed.
    Document composite = ConstantComposite(6000);

    Document masked;
    Layer layer;
    layer.bounds = {0, 0, 16, 16};
    layer.channels = {Channel{0, 1, Bytes(16 * 16, 7)}, Channel{-2, 1, Bytes(8000 * 8000, 200)}};
    layer.maskData = MaskData({0, 0, 8000, 8000}, 255, 0);
    masked.layers = {layer};

    for (const Document* doc : {&composite, &masked}) {
        TempFile file(Build(*doc));
        // Taken after the document is built and written, so that memory the builder leaves
        // resident counts as part of the baseline.
        const std::size_t before = ResidentBytes();
        ASSERT_EQ(ZqPsdLoad_Open(file.path(), 30001, nullptr), ZQPSD_OK);
        for (std::int32_t index = -1; index < ZqPsdLoad_GetLayerCount(); ++index) {
            PsdLayerInfo info{};
            info.index = index;
            ASSERT_EQ(ZqPsdLoad_GetImageInfo(&info), ZQPSD_OK);
            std::vector<std::uint8_t> pixels(
                static_cast<std::size_t>(ZqPsd_ImageSize(&info.bounds)));
            RECT rect;
            ASSERT_EQ(ZqPsdLoad_GetImage(index, pixels.data(),
                                         static_cast<std::uint32_t>(pixels.size()), &rect),
                      ZQPSD_OK);
        }
        ZqPsdLoad_Close();
        // The pixel buffers are gone by now, each freed at the end of its loop pass. The 4 MiB of
        // slack absorbs allocator noise, yet a kept plane would exceed it: 36 MB for the
        // composite, 64 MB for the mask.
        EXPECT_LT(ResidentBytes(), before + (4u << 20));
    }
}
#endif

TEST(ReaderMemory, RunningOutWhileOpeningIs315WithTheSlotEmpty)
{
    Document doc;
    doc.width = doc.height = 8;
    for (int i = 0; i < 3; ++i) {
        Layer layer;
        layer.bounds = {0, 0, 8, 8};
        layer.channels = {Channel{0, 1, Bytes(64, 1)}, Channel{1, 0, Bytes(64, 2)}};
        layer.name = "layer";
        doc.layers.push_back(layer);
    }
    TempFile temp(Build(doc));
    bool succeeded = false;
    // Each pass lets one more allocation succeed than the last, so the failure moves through every
    // allocation of Open in turn until none is left to fail.
    for (long allowed = 0; !succeeded && allowed < 100; ++allowed) {
        AllocationWatch::FailAfter(allowed);
        const std::int32_t status = ZqPsdLoad_Open(temp.path(), 30001, nullptr);
        // Lifted before anything else runs, because the expectations below may allocate too.
        AllocationWatch::FailAfter(-1);
        if (status == ZQPSD_OK) {
            succeeded = true;
            EXPECT_EQ(ZqPsdLoad_GetLayerCount(), 3);
        } else {
            EXPECT_EQ(status, ZQPSD_ERR_NO_MEMORY) << allowed;
            EXPECT_EQ(ZqPsdLoad_GetLayerCount(), ZQPSD_ERR_NOT_OPEN) << allowed;
        }
        ZqPsdLoad_Close();
    }
    // Without this, a loop that used up its 100 passes on failures alone would still look like
    // success.
    EXPECT_TRUE(succeeded);
}

}  // namespace
