// The machine's floors for the jobs of bench/compare, sized by a benchmark
// document (DOC_DIR/images.tsv and DOC_DIR/document.psd). Each prints one
// report line (compare_report.h).
//
//   compare_floors memcpy DOC_DIR        copies every image's bytes between
//                                        two buffers both written once before
//                                        the clock starts (a warm read's floor)
//   compare_floors memset-fresh DOC_DIR  fills every image's bytes into new
//                                        allocations never touched before, so
//                                        every page is faulted in on the
//                                        clock (a fresh read's floor)
//   compare_floors file-write DOC_DIR OUT
//                                        writes a file of document.psd's size
//                                        from memory: open with truncation,
//                                        write() into the page cache, close;
//                                        no fsync, as the writers do none
#include "compare_images.h"
#include "compare_report.h"

#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

using namespace bench;

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
using Buffer = std::unique_ptr<std::uint8_t, FreeDeleter>;

Buffer Allocate(std::size_t size)
{
    Buffer buffer(static_cast<std::uint8_t*>(std::malloc(size > 0 ? size : 1)));
    if (!buffer) Fail("out of memory");
    return buffer;
}

int Memcpy(const ImageList& list)
{
    std::vector<Buffer> from, to;
    for (const ImageEntry& image : list.images) {
        from.push_back(Allocate(image.Bytes()));
        to.push_back(Allocate(image.Bytes()));
        std::memset(from.back().get(), 0x5a, image.Bytes());
        std::memset(to.back().get(), 0, image.Bytes());
    }
    Stopwatch watch;
    for (std::size_t k = 0; k < list.images.size(); ++k) {
        std::memcpy(to[k].get(), from[k].get(), list.images[k].Bytes());
    }
    const double seconds = watch.Seconds();
    // Keeps the copies observable, so they cannot be dropped.
    std::uint8_t sum = 0;
    for (std::size_t k = 0; k < to.size(); ++k) sum ^= to[k].get()[list.images[k].Bytes() / 2];
    if (sum == 1) std::fprintf(stderr, " ");
    Report(seconds, list.TotalBytes());
    return 0;
}

int MemsetFresh(const ImageList& list)
{
    std::vector<Buffer> buffers;
    for (const ImageEntry& image : list.images) buffers.push_back(Allocate(image.Bytes()));
    Stopwatch watch;
    for (std::size_t k = 0; k < list.images.size(); ++k) {
        std::memset(buffers[k].get(), 0xff, list.images[k].Bytes());
    }
    const double seconds = watch.Seconds();
    std::uint8_t sum = 0;
    for (std::size_t k = 0; k < buffers.size(); ++k) sum ^= buffers[k].get()[0];
    if (sum == 1) std::fprintf(stderr, " ");
    Report(seconds, list.TotalBytes());
    return 0;
}

int FileWrite(const std::string& dir, const char* out)
{
    const auto size = static_cast<std::size_t>(std::filesystem::file_size(dir + "/document.psd"));
    const Buffer data = Allocate(size);
    std::memset(data.get(), 0x5a, size);
    Stopwatch watch;
    const int fd = ::open(out, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) Fail(std::string("cannot create ") + out);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n =
            ::write(fd, data.get() + done, std::min<std::size_t>(size - done, 1u << 26));
        if (n <= 0) Fail(std::string("cannot write ") + out);
        done += static_cast<std::size_t>(n);
    }
    if (::close(fd) != 0) Fail(std::string("cannot close ") + out);
    Report(watch.Seconds(), size);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string mode = argc > 2 ? argv[1] : "";
    if (mode == "memcpy" && argc == 3) return Memcpy(ReadImageList(argv[2]));
    if (mode == "memset-fresh" && argc == 3) return MemsetFresh(ReadImageList(argv[2]));
    if (mode == "file-write" && argc == 4) return FileWrite(argv[2], argv[3]);
    std::fprintf(stderr,
                 "usage: %s memcpy DOC_DIR | memset-fresh DOC_DIR | file-write DOC_DIR OUT\n",
                 argv[0]);
    return 2;
}
