// Unloading the library: once it is gone, a fault of the host's own goes to
// the handler the host had, or ends the process as it would have without
// the library. The library is loaded with dlopen, never linked.
#include "support/child_process.h"
#include "support/psd_builder.h"
#include "support/temp_file.h"

#include <csignal>
#include <cstdio>
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

namespace {

using namespace zqtest;

void HostHandler(int)
{
    _exit(42);
}

// Touches a page of a mapped file that has been cut away.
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

// Loads the library, reads a document with it (which sets up its fault
// handling), and unloads it.
int UseAndUnloadTheLibrary()
{
    Document doc;
    doc.width = doc.height = 8;
    const TempFile file(Build(doc));
    void* library = dlopen(ZQPSD_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) return 10;
    using Open = std::int32_t (*)(const char*, std::int32_t, void*);
    using Close = void (*)();
    const auto open = reinterpret_cast<Open>(dlsym(library, "ZqPsdLoad_Open"));
    const auto close = reinterpret_cast<Close>(dlsym(library, "ZqPsdLoad_Close"));
    if (open == nullptr || close == nullptr) {
        fprintf(stderr, "%s\n", dlerror());
        return 11;
    }
    if (open(file.path(), 30001, nullptr) != 0) return 13;
    close();
    if (dlclose(library) != 0) return 12;
    return 0;
}

TEST(Unload, TheHostsFaultHandlingIsBackOnceTheLibraryIsGone)
{
    const ChildEnd handled = RunInChild([] {
        struct sigaction host {};
        host.sa_handler = HostHandler;
        sigemptyset(&host.sa_mask);
        sigaction(SIGBUS, &host, nullptr);
        if (const int failed = UseAndUnloadTheLibrary()) return failed;
        FaultOutsideTheLibrary();
        return 0;
    });
    EXPECT_EQ(handled.exitCode, 42);

    // Without a handler of the host's (nor a sanitizer's), the fault ends the
    // process as it would have without the library.
    const ChildEnd unhandled = RunInChild([] {
        signal(SIGBUS, SIG_DFL);
        if (const int failed = UseAndUnloadTheLibrary()) return failed;
        FaultOutsideTheLibrary();
        return 0;
    });
    EXPECT_EQ(unhandled.exitCode, -1);
    EXPECT_EQ(unhandled.signal, SIGBUS);
}

}  // namespace
