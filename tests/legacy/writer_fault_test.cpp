// Injected failures of the writer's file calls. This program defines write,
// pwrite and lseek itself; the shared library's calls reach these before the
// C library's, and they fail the chosen call on the output file. Whichever
// call fails, the save reports 312 and leaves a file that no reader takes for
// a document.
#include "support/temp_file.h"
#include "support/writer_scene.h"
#include "zqpsd.h"

#include <atomic>
#include <cerrno>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// The output file, by device and inode, and the calls on it so far.
std::atomic<bool> g_watching{false};
dev_t g_device = 0;
ino_t g_inode = 0;
std::atomic<long> g_calls{0};
std::atomic<long> g_failAt{-1};

bool FailThisCall(int fd)
{
    if (!g_watching) return false;
    struct stat st {};
    if (fstat(fd, &st) != 0 || st.st_dev != g_device || st.st_ino != g_inode) return false;
    return g_calls++ == g_failAt;
}

}  // namespace

extern "C" ssize_t write(int fd, const void* data, size_t count)
{
    if (FailThisCall(fd)) {
        errno = EIO;
        return -1;
    }
    return syscall(SYS_write, fd, data, count);
}

extern "C" ssize_t pwrite(int fd, const void* data, size_t count, off_t offset)
{
    if (FailThisCall(fd)) {
        errno = EIO;
        return -1;
    }
    return syscall(SYS_pwrite64, fd, data, count, offset);
}

extern "C" off_t lseek(int fd, off_t offset, int whence)
{
    if (FailThisCall(fd)) {
        errno = EIO;
        return -1;
    }
    return static_cast<off_t>(syscall(SYS_lseek, fd, offset, whence));
}

namespace {

using namespace zqtest;

// Larger than the writer's output buffer, so that it is written in several
// pieces and the lengths of the first records are patched in the file.
Scene TwoLayers()
{
    Scene scene;
    scene.width = scene.height = 400;
    scene.composite = MakeLayer(RECT{0, 0, 400, 400}, "", 0xFF808080).pixels;
    for (const char* name : {"one", "two"}) {
        SceneLayer noisy = MakeLayer(RECT{3, 3, 400, 380}, name);
        for (std::size_t k = 0; k < noisy.pixels.size(); ++k)
            noisy.pixels[k] = static_cast<std::uint8_t>(k * 31 + k / 7 + name[1]);
        scene.layers.push_back(noisy);
    }
    return scene;
}

// Writes the scene with the file calls watched, failing call failAt (none
// when negative); returns the status and counts the calls made.
std::int32_t WriteWatched(const TempFile& path, const Scene& scene, long failAt, long* calls)
{
    if (ZqPsdSave_Open(path.path(), 0, nullptr) != ZQPSD_OK) return -1;
    struct stat st {};
    stat(path.path(), &st);
    g_device = st.st_dev;
    g_inode = st.st_ino;
    g_calls = 0;
    g_failAt = failAt;
    ZqPsdSave_SetImage(scene.composite.data(), scene.width, scene.height);
    for (const SceneLayer& layer : scene.layers)
        ZqPsdSave_SetLayer(layer.pixels.data(), &layer.info);
    g_watching = true;
    const std::int32_t status = ZqPsdSave_Close();
    g_watching = false;
    *calls = g_calls;
    return status;
}

TEST(WriterFaults, AnyFailedFileCallLeavesNoDocument)
{
    const Scene scene = TwoLayers();
    TempFile path("faults.psd");
    long calls = 0;
    ASSERT_EQ(WriteWatched(path, scene, -1, &calls), ZQPSD_OK);
    const Bytes complete = path.Read();
    ASSERT_GE(calls, 4);

    // Every call in turn, the last length patches and their seeks among
    // them.
    for (long failAt = 0; failAt < calls; ++failAt) {
        long made = 0;
        EXPECT_EQ(WriteWatched(path, scene, failAt, &made), ZQPSD_ERR_WRITE) << "call " << failAt;
        EXPECT_EQ(path.Read().size(), 0u) << "call " << failAt;
        EXPECT_EQ(ZqPsdLoad_Open(path.path(), 30001, nullptr), ZQPSD_ERR_FILE) << "call " << failAt;
        ZqPsdLoad_Close();
    }

    // And without a failure the same bytes as before.
    ASSERT_EQ(WriteWatched(path, scene, -1, &calls), ZQPSD_OK);
    EXPECT_EQ(path.Read(), complete);
}

}  // namespace
