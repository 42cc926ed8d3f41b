// The worst small files of the patterns an attacker reaches for: no call on a
// file under 4 MB may cost more than a second of work or 100 MB of memory,
// whatever the file claims. Every allocation is watched.
#include "support/allocation_watch.h"
#include "support/psd_builder.h"
#include "support/sanitizers.h"
#include "support/temp_file.h"
#include "support/writer_scene.h"
#include "zqpsd.h"

#include <chrono>
#include <functional>
#include <gtest/gtest.h>

namespace {

using namespace zqtest;

constexpr std::size_t kSmallFile = 4u << 20;
constexpr std::size_t kMemoryBound = 100u << 20;
#ifdef ZQPSD_TEST_SANITIZED
constexpr double kSecondsBound = 10;  // the sanitizers slow everything down
#else
constexpr double kSecondsBound = 1;
#endif

// Runs one call and checks what it cost.
void ExpectCheap(const std::string& what, const std::function<void()>& call)
{
    AllocationWatch::Reset();
    const auto start = std::chrono::steady_clock::now();
    call();
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    EXPECT_LT(took.count(), kSecondsBound) << what;
    EXPECT_LT(AllocationWatch::PeakLive(), kMemoryBound) << what;
}

// Opens the file and extracts the composite and every layer into buffers of
// the size each claims (none needs more than a few bytes here), each call
// checked on its own.
void ExpectEveryCallCheap(const std::string& what, const Bytes& file)
{
    ASSERT_LT(file.size(), kSmallFile) << what;
    TempFile temp(file);
    std::int32_t opened = -1;
    ExpectCheap(what + ": open", [&] { opened = ZqPsdLoad_Open(temp.path(), 30001, nullptr); });
    ASSERT_EQ(opened, ZQPSD_OK) << what;
    for (std::int32_t index = -1; index < ZqPsdLoad_GetLayerCount(); ++index) {
        PsdLayerInfo info{};
        info.index = index;
        ASSERT_EQ(ZqPsdLoad_GetImageInfo(&info), ZQPSD_OK);
        const std::int64_t size = ZqPsd_ImageSize(&info.bounds);
        ASSERT_GE(size, 0);
        ASSERT_LT(size, 1 << 20) << what << ": the host buffers stay small";
        Bytes pixels(static_cast<std::size_t>(size) + 1);
        RECT rect;
        ExpectCheap(what + ": layer " + std::to_string(index), [&] {
            ZqPsdLoad_GetImage(index, pixels.data(), static_cast<std::uint32_t>(size), &rect);
        });
    }
    ZqPsdLoad_Close();
}

// Layers of width 0 whose 32767 channel entries all claim no data, so that
// every entry starts at the same place: one RLE plane whose row counts
// (given) walk back to where they began would be decoded once per entry.
Bytes ChannelsOverOnePlane(std::int16_t firstCount, std::int16_t nextCounts)
{
    constexpr std::int32_t kRows = 150000;
    Document doc;
    doc.width = doc.height = 1;
    for (int l = 0; l < 4; ++l) {
        Layer layer;
        layer.bounds = {0, 0, 0, kRows};
        Bytes counts;
        for (std::int32_t row = 0; row < kRows; ++row) {
            PutU16(counts, static_cast<std::uint16_t>(row == 0 ? firstCount : nextCounts));
        }
        layer.channels.push_back(Channel{0, 1, {}, counts, 0u});
        for (int k = 1; k < 32767; ++k) layer.channels.push_back(Channel{1, 1, {}, Bytes{}, 0u});
        doc.layers.push_back(layer);
    }
    return Build(doc);
}

// A 16 x 16 layer under a user mask of 30000 x 7000 pixels held in constant
// RLE rows: the mask costs 470 bytes of file per row and would cost a plane
// of 210 MB decoded whole.
Bytes HugeMaskOverATinyLayer()
{
    constexpr std::int32_t kWidth = 30000, kRows = 7000;
    Bytes row;
    for (std::int32_t left = kWidth; left > 0; left -= 128) {
        const std::int32_t run = left < 128 ? left : 128;
        row.push_back(static_cast<std::uint8_t>(257 - run));
        row.push_back(128);
    }
    Bytes encoded;
    for (std::int32_t y = 0; y < kRows; ++y)
        PutU16(encoded, static_cast<std::uint16_t>(row.size()));
    for (std::int32_t y = 0; y < kRows; ++y) Append(encoded, row);

    Document doc;
    doc.width = doc.height = 16;
    Layer layer;
    layer.bounds = {0, 0, 16, 16};
    layer.maskData = MaskData({-100, -100, kWidth - 100, kRows - 100}, 0, 0);
    layer.channels = {Channel{0, 1, Bytes(256, 7)}, Channel{-2, 1, {}, encoded}};
    doc.layers = {layer};
    return Build(doc);
}

// Layers without pixels whose other side is as large as it can be, with
// planes of their own size and of a mask's.
Bytes EmptyLayersOfHugeSides()
{
    Document doc;
    for (const Rect bounds : {Rect{0, 0, INT32_MAX, 0}, Rect{0, 0, 0, INT32_MAX}}) {
        Layer layer;
        layer.bounds = bounds;
        layer.maskData = MaskData({0, 0, 1 << 30, 0}, 0, 0);
        layer.channels = {Channel{0, 0, {}, Bytes{}}, Channel{1, 1, {}, Bytes{}},
                          Channel{-2, 1, {}, Bytes{}}, Channel{5, 1, {}, Bytes{}}};
        doc.layers.push_back(layer);
    }
    return Build(doc);
}

TEST(HostileFiles, EveryCallOnASmallFileIsCheap)
{
    ExpectEveryCallCheap("empty layers of huge sides", EmptyLayersOfHugeSides());
    // Row counts that step backwards: 310 at the first of them.
    ExpectEveryCallCheap("backwards row counts", ChannelsOverOnePlane(-4, -2));
    // Empty rows of an empty plane: each entry goes on past the last one.
    ExpectEveryCallCheap("empty rows", ChannelsOverOnePlane(0, 0));
    ExpectEveryCallCheap("a huge mask over a tiny layer", HugeMaskOverATinyLayer());
}

TEST(HostileFiles, BackwardRowCountsAre310)
{
    TempFile temp(ChannelsOverOnePlane(-4, -2));
    ASSERT_EQ(ZqPsdLoad_Open(temp.path(), 30001, nullptr), ZQPSD_OK);
    RECT rect;
    EXPECT_EQ(ZqPsdLoad_GetImage(0, nullptr, 0, &rect), ZQPSD_ERR_BAD_RLE);
    ZqPsdLoad_Close();
}

TEST(HostileFiles, AnEmptyLayerOfHugeSideCostsTheWriterNothing)
{
    // What a host writes back after reading a tiny hostile file: layers
    // without pixels whose other side is as large as it can be.
    TempFile path("empty.psd");
    const RECT sides[] = {RECT{0, 0, 0, INT32_MAX}, RECT{0, 0, INT32_MAX, 0},
                          RECT{-5, INT32_MIN, -5, INT32_MAX}};
    for (const RECT& bounds : sides) {
        std::int32_t status = -1;
        ExpectCheap("empty layer", [&] {
            ZqPsdSave_Open(path.path(), 0, nullptr);
            ZqPsdSave_SetImage(nullptr, 8, 8);
            PsdLayerInfo info = MakeLayer(RECT{0, 0, 0, 0}, "empty").info;
            info.bounds = bounds;
            ZqPsdSave_SetLayer(nullptr, &info);
            status = ZqPsdSave_Close();
        });
        EXPECT_EQ(status, ZQPSD_OK);
        ASSERT_EQ(ZqPsdLoad_Open(path.path(), 30001, nullptr), ZQPSD_OK);
        PsdLayerInfo info{};
        EXPECT_EQ(ZqPsdLoad_GetImageInfo(&info), ZQPSD_OK);
        EXPECT_EQ(info.bounds.bottom, bounds.bottom);
        ZqPsdLoad_Close();
    }
}

}  // namespace
