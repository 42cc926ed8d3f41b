// The writer's status codes with their causes, the writer slot, failed
// writes and progress records.
#include "support/sanitizers.h"
#include "support/temp_file.h"
#include "support/writer_scene.h"

#include <filesystem>
#include <gtest/gtest.h>

#ifndef _WIN32
#include "support/child_process.h"

#include <csignal>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

using namespace zqtest;

std::uintmax_t FileSize(const char* path)
{
    return std::filesystem::file_size(path);
}

// The three layers overlap and lie inside the 40 by 30 canvas. Layer i spans columns i to 30 + i
// and rows 2 * i to 25, so the sizes are 30x25, 30x23 and 30x21. The distinct sizes keep the
// layers from being interchangeable.
Scene SmallScene()
{
    Scene scene;
    scene.width = 40;
    scene.height = 30;
    scene.composite = MakeLayer(RECT{0, 0, 40, 30}, "").pixels;
    for (int i = 0; i < 3; ++i) {
        SceneLayer layer = MakeLayer(RECT{i, 2 * i, 30 + i, 25}, "layer", 0x80102030u + i);
        // The mask steps through 0, 7, 14 and so on. Since 7 is odd, it repeats only after 256
        // bytes, so equal neighbouring pixels become different ones.
        for (std::size_t k = 0; k < layer.pixels.size(); ++k)
            layer.pixels[k] ^= static_cast<std::uint8_t>(k * 7);
        scene.layers.push_back(layer);
    }
    return scene;
}

// The calls pass null pixels as well, so the missing writer has to be reported whatever the
// arguments are.
TEST(WriterStatus, WithoutAWriterEveryCallIs309)
{
    PsdLayerInfo info{};
    EXPECT_EQ(ZqPsdSave_Close(), ZQPSD_ERR_NOT_OPEN);
    EXPECT_EQ(ZqPsdSave_SetImage(nullptr, 1, 1), ZQPSD_ERR_NOT_OPEN);
    EXPECT_EQ(ZqPsdSave_SetLayer(nullptr, &info), ZQPSD_ERR_NOT_OPEN);
}

TEST(WriterStatus, ClosingWithoutImageOrContentWritesNothing)
{
    TempFile path("zqpsd_status.psd");
    ASSERT_EQ(ZqPsdSave_Open(path.path(), 7, nullptr), ZQPSD_OK);
    EXPECT_EQ(FileSize(path.path()), 0u) << "created, nothing written";
    EXPECT_EQ(ZqPsdSave_Close(), ZQPSD_ERR_NO_IMAGE);
    // file_size throws for a missing path, so a result of 0 proves that the file exists and is
    // empty.
    EXPECT_EQ(FileSize(path.path()), 0u);
    EXPECT_EQ(ZqPsdSave_Close(), ZQPSD_ERR_NOT_OPEN) << "the slot is empty after a failed close";

    ASSERT_EQ(ZqPsdSave_Open(path.path(), 0, nullptr), ZQPSD_OK);
    // Null pixels with a size are accepted: they set the canvas but supply no composite. With no
    // layer either, Close has nothing to store and says so, a different status from never calling
    // SetImage.
    EXPECT_EQ(ZqPsdSave_SetImage(nullptr, 10, 10), ZQPSD_OK);
    EXPECT_EQ(ZqPsdSave_Close(), ZQPSD_ERR_NOTHING_TO_WRITE);
    EXPECT_EQ(FileSize(path.path()), 0u);
    EXPECT_EQ(ZqPsdSave_SetImage(nullptr, 10, 10), ZQPSD_ERR_NOT_OPEN);
}

// The verdict falls in Close, not earlier: SetLayer returns OK even for an inverted rectangle. The
// file is still empty afterwards, so the whole document has to be judged before the header goes
// out.
TEST(WriterStatus, UnrepresentableDocumentsAreRefusedBeforeAnyByte)
{
    struct Case {
        const char* what;
        std::int32_t width, height;
        RECT layer;
        std::size_t layers;
    };
    const Case cases[] = {
        {"zero width", 0, 10, RECT{0, 0, 1, 1}, 1},
        {"zero height", 10, 0, RECT{0, 0, 1, 1}, 1},
        {"negative width", -5, 10, RECT{0, 0, 1, 1}, 1},
        {"wider than 30000", 30001, 1, RECT{0, 0, 1, 1}, 1},
        {"taller than 30000", 1, 30001, RECT{0, 0, 1, 1}, 1},
        {"inverted layer, right below left", 10, 10, RECT{5, 0, 4, 3}, 1},
        {"inverted layer, bottom below top", 10, 10, RECT{0, 5, 3, 4}, 1},
        {"32768 layers", 10, 10, RECT{0, 0, 0, 0}, 32768},
    };
    for (const Case& c : cases) {
        TempFile path("zqpsd_refused.psd");
        ASSERT_EQ(ZqPsdSave_Open(path.path(), 0, nullptr), ZQPSD_OK);
        ZqPsdSave_SetImage(nullptr, c.width, c.height);
        const SceneLayer layer = MakeLayer(RECT{0, 0, 1, 1}, "x");
        PsdLayerInfo info = layer.info;
        // Only the bounds change; the pixels remain those of a 1 by 1 layer. The case must
        // therefore be refused on its numbers, without reading pixels to match the rectangle.
        info.bounds = c.layer;
        for (std::size_t k = 0; k < c.layers; ++k)
            ASSERT_EQ(ZqPsdSave_SetLayer(layer.pixels.data(), &info), ZQPSD_OK);
        EXPECT_EQ(ZqPsdSave_Close(), ZQPSD_ERR_UNREPRESENTABLE) << c.what;
        EXPECT_EQ(FileSize(path.path()), 0u) << c.what;
        EXPECT_EQ(ZqPsdSave_Close(), ZQPSD_ERR_NOT_OPEN) << c.what;
    }

    // The limits themselves are allowed: 30000 wide, 32767 layers, and
    // layers of width or height 0.
    TempFile path("zqpsd_limits.psd");
    ASSERT_EQ(ZqPsdSave_Open(path.path(), 0, nullptr), ZQPSD_OK);
    ZqPsdSave_SetImage(nullptr, 30000, 1);
    // Left and right are both 3, so this layer is 0 wide and 6 high. It has no pixels, which is
    // why null can be passed for it below.
    PsdLayerInfo empty = MakeLayer(RECT{3, 3, 3, 9}, "e").info;
    for (int k = 0; k < 32767; ++k) ZqPsdSave_SetLayer(nullptr, &empty);
    EXPECT_EQ(ZqPsdSave_Close(), ZQPSD_OK);
    ASSERT_EQ(ZqPsdLoad_Open(path.path(), 30001, nullptr), ZQPSD_OK);
    // The format keeps the layer count in a signed 16-bit field, whose largest value is 32767.
    // Reading the count back shows that it did not turn negative.
    EXPECT_EQ(ZqPsdLoad_GetLayerCount(), 32767);
    ZqPsdLoad_Close();
}

// Reserving address space without committing it, /dev/full, fork, resource
// limits and pipes are POSIX; the Windows host test covers the progress
// messages there.
#ifndef _WIN32
TEST(WriterStatus, LayerInfoBeyond32BitsIsRefused)
{
    // One layer whose transparency, a constant too wide for RLE rows, alone
    // takes more than 4 GiB. The pixels are reserved, not committed: only
    // the first is ever touched.
    constexpr std::size_t kWidth = 128 * 32767 + 1, kHeight = 1025;
    // A row is 4,194,177 pixels. RLE packs 128 equal bytes into 2, so a constant row takes 32767 *
    // 2 + 2 = 65536 bytes, one more than a 16-bit row length can hold. Stored raw, one channel is
    // 4,194,177 * 1025 = 4,299,031,425 bytes, just above 2^32 = 4,294,967,296. The four channels
    // together reserve about 17 GB of addresses.
    const std::size_t bytes = 4 * kWidth * kHeight;
    void* pixels = mmap(nullptr, bytes, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (pixels == MAP_FAILED) GTEST_SKIP() << "cannot reserve " << bytes << " bytes";
    static_cast<std::uint8_t*>(pixels)[3] = 0;  // not opaque: a user mask too

    TempFile path("zqpsd_huge.psd");
    const PsdSaveOptions options = AlphaOptions(false);
    ASSERT_EQ(ZqPsdSave_Open(path.path(), 0, &options), ZQPSD_OK);
    ZqPsdSave_SetImage(nullptr, 8, 8);
    const PsdLayerInfo info = MakeLayer(RECT{0, 0, 0, 0}, "huge").info;
    PsdLayerInfo huge = info;
    // The bounds are enlarged only after MakeLayer has returned, so that the helper builds an
    // empty layer and not a real buffer of this size.
    huge.bounds = RECT{0, 0, static_cast<std::int32_t>(kWidth), static_cast<std::int32_t>(kHeight)};
    ZqPsdSave_SetLayer(pixels, &huge);
    EXPECT_EQ(ZqPsdSave_Close(), ZQPSD_ERR_UNREPRESENTABLE);
    EXPECT_EQ(FileSize(path.path()), 0u);
    // The mapping is released only after Close, so the writer may read the pixels at any time
    // until then.
    munmap(pixels, bytes);
}
#endif

// A failed Open must leave the slot as it was. With a writer open, the following SetImage and
// Close still reach that writer; with none open, the slot stays empty and Close reports that.
TEST(WriterSlot, OpenFailureKeepsTheOpenWriter)
{
    TempFile path("zqpsd_slot.psd");
    const Scene scene = SmallScene();
    ASSERT_EQ(ZqPsdSave_Open(path.path(), 0, nullptr), ZQPSD_OK);
    EXPECT_EQ(ZqPsdSave_Open("/nonexistent-dir/x.psd", 0, nullptr), ZQPSD_ERR_FILE);
    ZqPsdSave_SetImage(scene.composite.data(), scene.width, scene.height);
    EXPECT_EQ(ZqPsdSave_Close(), ZQPSD_OK);
    EXPECT_GT(FileSize(path.path()), 0u);
    EXPECT_EQ(ZqPsdSave_Open("/nonexistent-dir/x.psd", 0, nullptr), ZQPSD_ERR_FILE);
    EXPECT_EQ(ZqPsdSave_Close(), ZQPSD_ERR_NOT_OPEN);
}

TEST(WriterSlot, ASecondOpenAbandonsTheFirstWriterUnwritten)
{
    TempFile first("zqpsd_first.psd");
    TempFile second("zqpsd_second.psd");
    const Scene scene = SmallScene();
    ASSERT_EQ(ZqPsdSave_Open(first.path(), 0, nullptr), ZQPSD_OK);
    ZqPsdSave_SetImage(scene.composite.data(), scene.width, scene.height);
    ZqPsdSave_SetLayer(scene.layers[0].pixels.data(), &scene.layers[0].info);
    ASSERT_EQ(ZqPsdSave_Open(second.path(), 0, nullptr), ZQPSD_OK);
    // The new writer starts afresh: without SetImage it has no composite.
    EXPECT_EQ(ZqPsdSave_Close(), ZQPSD_ERR_NO_IMAGE);
    // The first writer already had a composite and a layer, enough for a document, so an empty
    // file shows that replacing it did not save it on the way out.
    EXPECT_EQ(FileSize(first.path()), 0u);
    // The first file is closed: it can be written again.
    EXPECT_EQ(WriteScene(first.path(), scene), ZQPSD_OK);
    EXPECT_GT(FileSize(first.path()), 0u);
}

TEST(WriterSlot, SetImageAgainReplacesTheComposite)
{
    TempFile path("zqpsd_again.psd");
    const Scene scene = SmallScene();
    ASSERT_EQ(ZqPsdSave_Open(path.path(), 0, nullptr), ZQPSD_OK);
    ZqPsdSave_SetImage(nullptr, 500, 500);
    ZqPsdSave_SetImage(scene.composite.data(), scene.width, scene.height);
    ASSERT_EQ(ZqPsdSave_Close(), ZQPSD_OK);
    const Bytes file = ReadFile(path.path());
    // The header holds a 4-byte signature, a 2-byte version, 6 reserved bytes and a 2-byte channel
    // count, so the height starts at 4 + 2 + 6 + 2 = 14 and the width at 18. Height comes first,
    // and neither may be the 500 of the first call.
    EXPECT_EQ(U32At(file, 14), 30u);
    EXPECT_EQ(U32At(file, 18), 40u);
}

TEST(WriterSlot, AFileOpenForReadingIsNotTruncated)
{
    TempFile path("zqpsd_locked.psd");
    ASSERT_EQ(WriteScene(path.path(), SmallScene()), ZQPSD_OK);
    const std::uintmax_t size = FileSize(path.path());
    ASSERT_EQ(ZqPsdLoad_Open(path.path(), 30001, nullptr), ZQPSD_OK);
    // The refusal has to come before truncation: opening for writing empties the file at once, as
    // the end of this test shows, and the loader would lose the data under it.
    EXPECT_EQ(ZqPsdSave_Open(path.path(), 0, nullptr), ZQPSD_ERR_FILE);
    EXPECT_EQ(FileSize(path.path()), size);
    EXPECT_EQ(ZqPsdLoad_GetLayerCount(), 3);
    ZqPsdLoad_Close();
    ASSERT_EQ(ZqPsdSave_Open(path.path(), 0, nullptr), ZQPSD_OK);
    EXPECT_EQ(FileSize(path.path()), 0u) << "truncated at open";
    EXPECT_EQ(ZqPsdSave_Close(), ZQPSD_ERR_NO_IMAGE);
}

#ifndef _WIN32
// The device can be opened but refuses every write for lack of space, so the failure has to
// surface by the time Close returns.
TEST(WriterFailure, AFullDeviceIs312)
{
    const Scene scene = SmallScene();
    ASSERT_EQ(ZqPsdSave_Open("/dev/full", 0, nullptr), ZQPSD_OK);
    ZqPsdSave_SetImage(scene.composite.data(), scene.width, scene.height);
    EXPECT_EQ(ZqPsdSave_Close(), ZQPSD_ERR_WRITE);
    EXPECT_EQ(ZqPsdSave_Close(), ZQPSD_ERR_NOT_OPEN);
}

TEST(WriterFailure, AWriteFailingAnywhereIs312AndLeavesAnEmptyFile)
{
    const Scene scene = SmallScene();
    TempFile whole("zqpsd_whole.psd");
    ASSERT_EQ(WriteScene(whole.path(), scene), ZQPSD_OK);
    // The offsets come from a complete copy of the same scene, so the limits below follow the
    // sections if their sizes change.
    const Layout layout = Walk(ReadFile(whole.path()));
    const std::size_t size = ReadFile(whole.path()).size();

    // The file may not grow past the limit: the header, the resources, a
    // layer record, the channel data, the global mask info, the merged image.
    const std::size_t limits[] = {
        0,       17, 100, layout.layerMask + 50, layout.channelDataEnd - 100, layout.globalMask + 5,
        size - 1};
    for (const std::size_t limit : limits) {
        TempFile path("zqpsd_fsize.psd");
        const int code = InChild([&] {
            // By default SIGXFSZ kills a process that writes past its limit. Ignored, it lets the
            // write fail with an error that the writer can report.
            std::signal(SIGXFSZ, SIG_IGN);
            rlimit rl{};
            getrlimit(RLIMIT_FSIZE, &rl);
            // Only the soft limit is lowered; the hard one keeps the value just read. The limit
            // covers the whole process, hence the child.
            rl.rlim_cur = limit;
            setrlimit(RLIMIT_FSIZE, &rl);
            return WriteScene(path.path(), scene) == ZQPSD_ERR_WRITE &&
                           ZqPsdSave_Close() == ZQPSD_ERR_NOT_OPEN
                       ? 0
                       : 1;
        });
        EXPECT_EQ(code, 0) << "limit " << limit;
        // What was written is no document: no reader may take it for one.
        EXPECT_EQ(ReadFile(path.path()).size(), 0u) << "limit " << limit;
    }
}

#ifndef ZQPSD_TEST_SANITIZED
TEST(WriterFailure, RunningOutOfMemoryIs315)
{
    // Address space is capped in a child; the sanitizers need far more of it
    // than any cap would leave.
    const int code = InChild([] {
        rlimit rl{};
        getrlimit(RLIMIT_AS, &rl);
        // The cap is 1 GiB. Each later step returns its own nonzero code, so the exit code tells
        // which one failed.
        rl.rlim_cur = 1024u << 20;
        if (setrlimit(RLIMIT_AS, &rl) != 0) return 2;

        TempFile path("zqpsd_nomem.psd");
        if (ZqPsdSave_Open(path.path(), 0, nullptr) != ZQPSD_OK) return 3;
        ZqPsdSave_SetImage(nullptr, 8, 8);
        // Row buffers for a layer a billion pixels wide do not fit; they are
        // sized before the pixels are read.
        PsdLayerInfo wide = MakeLayer(RECT{0, 0, 0, 0}, "wide").info;
        // Even at one byte per pixel a row takes 1,000,000,000 of the 1,073,741,824 bytes allowed.
        wide.bounds = RECT{0, 0, 1000000000, 1};
        static const std::uint8_t unread[4] = {};
        ZqPsdSave_SetLayer(unread, &wide);
        if (ZqPsdSave_Close() != ZQPSD_ERR_NO_MEMORY) return 4;
        if (std::filesystem::file_size(path.path()) != 0) return 5;

        // Appending layers until the list cannot grow any more.
        if (ZqPsdSave_Open(path.path(), 0, nullptr) != ZQPSD_OK) return 6;
        ZqPsdSave_SetImage(nullptr, 8, 8);
        PsdLayerInfo small = MakeLayer(RECT{0, 0, 0, 0}, "s").info;
        std::int32_t status = ZQPSD_OK;
        // The upper bound only ends the loop if memory is never refused; normally the status does.
        for (long k = 0; k < 100000000 && status == ZQPSD_OK; ++k)
            status = ZqPsdSave_SetLayer(nullptr, &small);
        if (status != ZQPSD_ERR_NO_MEMORY) return 7;
        // The failed append leaves the writer open with the layers it already had. They far exceed
        // 32767, so Close refuses the document for its count.
        const std::int32_t closed = ZqPsdSave_Close();
        // An exit code keeps only 8 bits, so the status is folded to fit: 312 would show as 112.
        return closed == ZQPSD_ERR_UNREPRESENTABLE ? 0 : 100 + closed % 100;
    });
    EXPECT_EQ(code, 0);
}
#endif

// Read straight from the pipe in host byte order. Three 4-byte fields leave no padding, so a
// record is 12 bytes.
struct ProgressRecord {
    std::uint32_t message;
    std::uint32_t wParam;
    std::int32_t lParam;
};

std::vector<ProgressRecord> Drain(int fd)
{
    // The write end is still open in this process, so a blocking read on the emptied pipe would
    // wait forever. Non-blocking, it fails and ends the loop.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    std::vector<ProgressRecord> records;
    ProgressRecord record;
    while (read(fd, &record, sizeof record) == static_cast<ssize_t>(sizeof record))
        records.push_back(record);
    return records;
}

TEST(WriterProgress, OneRecordPerLayerThroughAPipe)
{
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    PsdSaveOptions options{};
    options.hwnd = static_cast<std::uint32_t>(fds[1]);
    options.message = 0x8001;
    options.wParam = 0xCAFE;
    options.flags = ZQPSD_SAVE_ALPHA_AS_TRANSPARENCY;

    TempFile path("zqpsd_progress.psd");
    ASSERT_EQ(WriteScene(path.path(), SmallScene(), &options), ZQPSD_OK);
    std::vector<ProgressRecord> records = Drain(fds[0]);
    ASSERT_EQ(records.size(), 3u);
    // Percentages are rounded down: 100 / 3 = 33, 200 / 3 = 66, 300 / 3 = 100.
    const std::int32_t percents[] = {33, 66, 100};
    for (std::size_t k = 0; k < 3; ++k) {
        EXPECT_EQ(records[k].message, 0x8001u);
        EXPECT_EQ(records[k].wParam, 0xCAFEu);
        EXPECT_EQ(records[k].lParam, percents[k]);
    }

    // The layer made from the composite gives one record of 100.
    Scene single = SmallScene();
    single.layers.clear();
    ASSERT_EQ(WriteScene(path.path(), single, &options), ZQPSD_OK);
    records = Drain(fds[0]);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].lParam, 100);
    close(fds[0]);
    close(fds[1]);
}

TEST(WriterProgress, AFullOrClosedPipeNeverStopsTheWriter)
{
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // Fill the pipe, then leave its write end blocking as a host might.
    const int flags = fcntl(fds[1], F_GETFL);
    fcntl(fds[1], F_SETFL, flags | O_NONBLOCK);
    const char filler[4096] = {};
    while (write(fds[1], filler, sizeof filler) > 0) {
    }
    // A non-blocking write of a 4096-byte block can be refused while a smaller gap remains. Single
    // bytes fill that gap, so that no 12-byte record fits either.
    while (write(fds[1], filler, 1) > 0) {
    }
    // Nobody reads this pipe, so a plain blocking write by the writer would now hang the test.
    fcntl(fds[1], F_SETFL, flags);

    PsdSaveOptions options{};
    options.hwnd = static_cast<std::uint32_t>(fds[1]);
    options.message = 1;
    TempFile path("zqpsd_full_pipe.psd");
    EXPECT_EQ(WriteScene(path.path(), SmallScene(), &options), ZQPSD_OK);

    // With the reading end gone a record would raise SIGPIPE.
    close(fds[0]);
    // This runs in the test program itself, where an unhandled SIGPIPE would end the whole run.
    EXPECT_EQ(WriteScene(path.path(), SmallScene(), &options), ZQPSD_OK);
    close(fds[1]);
}
#endif

}  // namespace
