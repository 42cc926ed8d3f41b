// Hostile calls and hostile surroundings, through the public interface: null
// pointers, FIFOs, a document cut short under the reader, readers in other
// processes while the writer writes, and a progress descriptor that is the
// writer's own file.
#include "support/psd_builder.h"
#include "support/reader_session.h"
#include "support/temp_file.h"
#include "support/writer_scene.h"
#include "zqpsd.h"
#include "zqpsd_document.h"

#include <chrono>
#include <gtest/gtest.h>

#ifndef _WIN32
#include "support/child_process.h"

#include <csignal>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

using namespace zqtest;

Document SmallDocument()
{
    Document doc;
    doc.width = 4;
    doc.height = 2;
    Layer layer;
    layer.bounds = {0, 0, 4, 2};
    layer.channels = {Channel{0, 1, Bytes(8, 9)}, Channel{-1, 0, Bytes(8, 200)}};
    doc.layers = {layer};
    return doc;
}

TEST(NullPointers, ReaderCallsRefuseThemWithTheirBadArgumentStatus)
{
    EXPECT_EQ(ZqPsdLoad_Open(nullptr, 30001, nullptr), ZQPSD_ERR_FILE);
    EXPECT_EQ(ZqPsdLoad_GetLayerCount(), ZQPSD_ERR_NOT_OPEN);

    ReaderSession session(Build(SmallDocument()));
    ASSERT_EQ(session.status(), ZQPSD_OK);
    EXPECT_EQ(ZqPsdLoad_GetImageInfo(nullptr), ZQPSD_ERR_BAD_INDEX);

    std::uint8_t pixels[32];
    std::memset(pixels, 0x5A, sizeof pixels);
    RECT rect{-7, -7, -7, -7};
    struct Case {
        std::int32_t index;
        void* pixels;
        std::uint32_t size;
        RECT* rect;
    };
    const Case refused[] = {
        {0, pixels, sizeof pixels, nullptr},  // no rectangle
        {-1, pixels, sizeof pixels, nullptr},
        {0, nullptr, sizeof pixels, &rect},  // no pixels for a size
        {-1, nullptr, sizeof pixels, &rect},
    };
    for (const Case& c : refused) {
        EXPECT_EQ(ZqPsdLoad_GetImage(c.index, c.pixels, c.size, c.rect),
                  ZQPSD_ERR_COMPRESSION_OR_SIZE)
            << c.index;
    }
    for (std::uint8_t b : pixels) EXPECT_EQ(b, 0x5A);
    EXPECT_EQ(rect.left, -7);
}

TEST(NullPointers, AnEmptyLayerNeedsNoBuffer)
{
    Document doc = SmallDocument();
    doc.layers[0].bounds = {3, 3, 3, 90};
    doc.layers[0].channels.clear();
    ReaderSession session(Build(doc));
    ASSERT_EQ(session.status(), ZQPSD_OK);
    RECT rect{};
    EXPECT_EQ(ZqPsdLoad_GetImage(0, nullptr, 0, &rect), ZQPSD_OK);
    EXPECT_EQ(rect.bottom, 90);
}

TEST(NullPointers, WriterCallsRefuseThemAndAppendNothing)
{
    EXPECT_EQ(ZqPsdSave_Open(nullptr, 0, nullptr), ZQPSD_ERR_FILE);

    TempFile path("null.psd");
    ASSERT_EQ(ZqPsdSave_Open(path.path(), 0, nullptr), ZQPSD_OK);
    ZqPsdSave_SetImage(nullptr, 4, 4);
    EXPECT_EQ(ZqPsdSave_SetLayer(nullptr, nullptr), ZQPSD_ERR_UNREPRESENTABLE);
    const SceneLayer layer = MakeLayer(RECT{0, 0, 2, 2}, "pixels");
    EXPECT_EQ(ZqPsdSave_SetLayer(nullptr, &layer.info), ZQPSD_ERR_UNREPRESENTABLE);
    // A layer without pixels may come without a buffer.
    const SceneLayer empty = MakeLayer(RECT{1, 1, 1, 3}, "empty");
    EXPECT_EQ(ZqPsdSave_SetLayer(nullptr, &empty.info), ZQPSD_OK);
    EXPECT_EQ(ZqPsdSave_SetLayer(layer.pixels.data(), &layer.info), ZQPSD_OK);
    ASSERT_EQ(ZqPsdSave_Close(), ZQPSD_OK);

    ASSERT_EQ(ZqPsdLoad_Open(path.path(), 30001, nullptr), ZQPSD_OK);
    EXPECT_EQ(ZqPsdLoad_GetLayerCount(), 2);
    ZqPsdLoad_Close();
}

TEST(NullPointers, PixelUtilitiesDoNothing)
{
    std::uint8_t pixels[16] = {};
    RECT rect{0, 0, 2, 2};
    const RECT clip{0, 0, 1, 1};
    ZqPsd_UnderScan(nullptr, &rect, &clip);
    ZqPsd_UnderScan(pixels, nullptr, &clip);
    ZqPsd_UnderScan(pixels, &rect, nullptr);
    ZqPsd_Minimize(nullptr, &rect);
    ZqPsd_Minimize(pixels, nullptr);
    EXPECT_EQ(rect.right, 2);
    EXPECT_EQ(rect.bottom, 2);
}

TEST(RoundTrip, ALayerWithInvertedEmptyBoundsReadsAsEmptyAndWritesBack)
{
    // Real files hold layers of no pixels stored with bottom above top.
    Document doc = SmallDocument();
    Layer empty;
    empty.bounds = {0, 0, 0, -1};
    empty.channels = {Channel{0, 0, Bytes{}}, Channel{-1, 0, Bytes{}}};
    empty.name = "leer";
    doc.layers.push_back(empty);
    const TempFile file(Build(doc));
    zqpsd_document* read = nullptr;
    ASSERT_EQ(zqpsd_open_file(file.path(), &read), ZQPSD_OK);
    zqpsd_layer_info info{};
    ASSERT_EQ(zqpsd_get_layer_info(read, 1, &info), ZQPSD_OK);
    EXPECT_EQ(ZqPsd_RectWidth(&info.bounds), 0);
    EXPECT_EQ(ZqPsd_RectHeight(&info.bounds), 0);
    EXPECT_EQ(zqpsd_read_layer(read, 1, nullptr, 0, 0, 0), ZQPSD_OK);

    // Written back as it was read.
    const TempFile copy("copy.psd");
    zqpsd_writer* writer = nullptr;
    ASSERT_EQ(zqpsd_writer_create(copy.path(), 4, 2, 0, &writer), ZQPSD_OK);
    zqpsd_layer_desc desc{};
    desc.name = "leer";
    desc.bounds = info.bounds;
    desc.opacity = 255;
    desc.visible = 1;
    EXPECT_EQ(zqpsd_writer_add_layer(writer, &desc, nullptr, 0, 0), ZQPSD_OK);
    EXPECT_EQ(zqpsd_writer_close(writer), ZQPSD_OK);
    zqpsd_close(read);
    ASSERT_EQ(zqpsd_open_file(copy.path(), &read), ZQPSD_OK);
    zqpsd_close(read);
}

#ifndef _WIN32

TEST(Fifo, TheReaderRefusesItAtOnceAndTheWriterTooButNotDevices)
{
    TempFile fifo("pipe.psd");
    ASSERT_EQ(mkfifo(fifo.path(), 0600), 0);
    // A FIFO nobody writes to: an open that blocked would never return.
    const ChildEnd reader = RunInChild(
        [&] { return ZqPsdLoad_Open(fifo.path(), 30001, nullptr) == ZQPSD_ERR_FILE ? 0 : 1; }, 10);
    EXPECT_EQ(reader.exitCode, 0) << "signal " << reader.signal;
    // The writer cannot seek back in a FIFO to patch its lengths.
    const ChildEnd writer = RunInChild(
        [&] { return ZqPsdSave_Open(fifo.path(), 0, nullptr) == ZQPSD_ERR_FILE ? 0 : 1; }, 10);
    EXPECT_EQ(writer.exitCode, 0) << "signal " << writer.signal;

    // Devices that take writes and seeks keep working.
    const Scene scene{4, 4, MakeLayer(RECT{0, 0, 4, 4}, "").pixels, {}};
    EXPECT_EQ(WriteScene("/dev/null", scene), ZQPSD_OK);
    EXPECT_EQ(WriteScene("/dev/full", scene), ZQPSD_ERR_WRITE);
    EXPECT_EQ(ZqPsdLoad_Open("/dev/null", 30001, nullptr), ZQPSD_ERR_FILE);
}

// A document whose composite spans many pages, so that cutting the file
// leaves a mapping with pages behind its end.
Bytes LargeDocument()
{
    Document doc;
    doc.width = doc.height = 256;
    doc.compositePlanes = {Bytes(256 * 256, 1), Bytes(256 * 256, 2), Bytes(256 * 256, 3)};
    return Build(doc);
}

TEST(Truncation, PagesThatVanishGive303AndTheHostLives)
{
    TempFile file(LargeDocument());
    ASSERT_EQ(ZqPsdLoad_Open(file.path(), 30001, nullptr), ZQPSD_OK);
    Bytes pixels(4 * 256 * 256);
    RECT rect{};
    ASSERT_EQ(
        ZqPsdLoad_GetImage(-1, pixels.data(), static_cast<std::uint32_t>(pixels.size()), &rect),
        ZQPSD_OK);

    // Another program cuts the file under the open reader.
    ASSERT_EQ(truncate(file.path(), 100), 0);
    for (int attempt = 0; attempt < 2; ++attempt) {
        EXPECT_EQ(
            ZqPsdLoad_GetImage(-1, pixels.data(), static_cast<std::uint32_t>(pixels.size()), &rect),
            ZQPSD_ERR_OUT_OF_BOUNDS);
    }
    ZqPsdLoad_Close();
}

void HostHandler(int)
{
    _exit(42);
}

// Touches a page of a mapped file that another program has cut away.
void FaultOutsideTheLibrary()
{
    char path[] = "/tmp/zqpsd-fault-XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0 || ftruncate(fd, 2 * 4096) != 0) _exit(3);
    auto* page =
        static_cast<volatile std::uint8_t*>(mmap(nullptr, 2 * 4096, PROT_READ, MAP_SHARED, fd, 0));
    if (page == MAP_FAILED || ftruncate(fd, 0) != 0) _exit(4);
    unlink(path);
    (void)page[4096];
}

TEST(Truncation, OtherFaultsStillReachTheHost)
{
    // The host's own handler gets a fault the library did not cause, after
    // the library has installed its guard.
    const ChildEnd handled = RunInChild([] {
        struct sigaction host {};
        host.sa_handler = HostHandler;
        sigemptyset(&host.sa_mask);
        sigaction(SIGBUS, &host, nullptr);
        TempFile file(LargeDocument());
        if (ZqPsdLoad_Open(file.path(), 30001, nullptr) != ZQPSD_OK) return 2;
        ZqPsdLoad_Close();
        FaultOutsideTheLibrary();
        return 0;
    });
    EXPECT_EQ(handled.exitCode, 42);

    // Without a handler of the host's, the fault ends the process as ever.
    const ChildEnd unhandled = RunInChild([] {
        signal(SIGBUS, SIG_DFL);
        TempFile file(LargeDocument());
        if (ZqPsdLoad_Open(file.path(), 30001, nullptr) != ZQPSD_OK) return 2;
        ZqPsdLoad_Close();
        FaultOutsideTheLibrary();
        return 0;
    });
    EXPECT_EQ(unhandled.signal, SIGBUS);
}

// Two documents of one layer each, told apart by every pixel.
Scene Version(int which)
{
    Scene scene;
    scene.width = scene.height = 64;
    SceneLayer layer = MakeLayer(RECT{0, 0, 64, 64}, "v");
    for (std::size_t k = 0; k < layer.pixels.size(); ++k) {
        if (k % 4 != 3) layer.pixels[k] = static_cast<std::uint8_t>(k * 7 + which * 101);
    }
    scene.composite = layer.pixels;
    scene.layers.push_back(layer);
    return scene;
}

TEST(CrossProcess, AReaderNeverTakesADocumentBeingWritten)
{
    TempFile path("shared.psd");
    ASSERT_EQ(WriteScene(path.path(), Version(0)), ZQPSD_OK);
    const Scene versions[2] = {Version(0), Version(1)};

    int done[2];
    int started[2];
    ASSERT_EQ(pipe(done), 0);
    ASSERT_EQ(pipe(started), 0);
    const pid_t child = fork();
    if (child == 0) {
        // Opens and decodes as fast as it can until the parent is done; every
        // document it takes must be one of the two, whole.
        close(done[1]);
        close(started[0]);
        fcntl(done[0], F_SETFL, O_NONBLOCK);
        Bytes pixels(4 * 64 * 64);
        int taken = 0;
        int wrong = 0;
        for (;;) {
            char byte = 0;
            if (read(done[0], &byte, 1) == 0) break;
            if (ZqPsdLoad_Open(path.path(), 30001, nullptr) != ZQPSD_OK) continue;
            RECT rect{};
            const bool decoded =
                ZqPsdLoad_GetLayerCount() == 1 &&
                ZqPsdLoad_GetImage(0, pixels.data(), static_cast<std::uint32_t>(pixels.size()),
                                   &rect) == ZQPSD_OK;
            ZqPsdLoad_Close();
            if (!decoded || (pixels != versions[0].layers[0].pixels &&
                             pixels != versions[1].layers[0].pixels)) {
                ++wrong;
            }
            // The writer starts once the reader is busy.
            if (++taken == 1 && write(started[1], "r", 1) != 1) _exit(2);
        }
        _exit(wrong == 0 && taken > 0 ? 0 : 1);
    }
    close(done[0]);
    close(started[1]);
    char byte = 0;
    ASSERT_EQ(read(started[0], &byte, 1), 1);
    // A write is refused with 100 while the reader holds the file; how often
    // depends on how the two processes are scheduled, so the writer goes on
    // until it has written enough versions, not for a number of tries.
    int written = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (written < 200 && std::chrono::steady_clock::now() < deadline) {
        if (WriteScene(path.path(), versions[written % 2]) == ZQPSD_OK) ++written;
    }
    close(done[1]);
    close(started[0]);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_EQ(written, 200);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a reader took a wrong document";
}

TEST(Progress, NeverIntoTheWritersOwnFile)
{
    // The host closed its progress pipe; the writer's file gets its number.
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    close(fds[0]);
    close(fds[1]);
    PsdSaveOptions options{};
    options.hwnd = static_cast<std::uint32_t>(fds[1]);
    options.flags = ZQPSD_SAVE_ALPHA_AS_TRANSPARENCY;

    TempFile path("own.psd");
    const int placeholder = dup(0);  // takes the lower number, fds[0]
    Scene scene = Version(0);
    scene.layers.push_back(MakeLayer(RECT{5, 5, 50, 50}, "second", 0x80FFFFFF));
    ASSERT_EQ(WriteScene(path.path(), scene, &options), ZQPSD_OK);
    close(placeholder);

    ASSERT_EQ(ZqPsdLoad_Open(path.path(), 30001, nullptr), ZQPSD_OK);
    ASSERT_EQ(ZqPsdLoad_GetLayerCount(), 2);
    for (std::int32_t index = -1; index < 2; ++index) {
        const RECT bounds = index < 0 ? RECT{0, 0, 64, 64} : scene.layers[index].info.bounds;
        Bytes pixels(static_cast<std::size_t>(ZqPsd_ImageSize(&bounds)));
        RECT rect{};
        EXPECT_EQ(ZqPsdLoad_GetImage(index, pixels.data(),
                                     static_cast<std::uint32_t>(pixels.size()), &rect),
                  ZQPSD_OK);
        EXPECT_EQ(pixels, index < 0 ? scene.composite : scene.layers[index].pixels) << index;
    }
    ZqPsdLoad_Close();
}

TEST(OpenFiles, DocumentsPastTheProcessLimitGetTheirOwnStatus)
{
    const TempFile file(Build(SmallDocument()));
    const ChildEnd end = RunInChild([&] {
        const rlimit limit{64, 64};
        if (setrlimit(RLIMIT_NOFILE, &limit) != 0) return 2;
        std::vector<zqpsd_document*> open;
        std::int32_t status = ZQPSD_OK;
        while (open.size() < 100) {
            zqpsd_document* doc = nullptr;
            status = zqpsd_open_file(file.path(), &doc);
            if (status != ZQPSD_OK) break;
            open.push_back(doc);
        }
        if (status != ZQPSD_ERR_TOO_MANY_FILES) return 3;
        if (std::string(ZqPsd_StatusText(status)).find("open files") == std::string::npos) {
            return 4;
        }
        // The legacy exports keep their status for a file they cannot open.
        if (ZqPsdLoad_Open(file.path(), 30001, nullptr) != ZQPSD_ERR_FILE) return 5;
        // Closing one makes room for one.
        zqpsd_close(open.back());
        open.pop_back();
        zqpsd_document* doc = nullptr;
        if (zqpsd_open_file(file.path(), &doc) != ZQPSD_OK) return 6;
        open.push_back(doc);
        for (zqpsd_document* each : open) zqpsd_close(each);
        return 0;
    });
    EXPECT_EQ(end.exitCode, 0);
}

#endif  // _WIN32

}  // namespace
