// In the fuzz build the reader's "mapping" of a file is a heap block of
// exactly the file's size, so that AddressSanitizer reports any read past
// the end of the file. A real mapping would let such reads through up to the
// end of the page, where they return zeros and go unnoticed.
#include <cstdlib>
#include <sys/types.h>
#include <unistd.h>

extern "C" void* zq_fuzz_mmap(void* /*addr*/, size_t length, int /*prot*/, int /*flags*/, int fd,
                              off_t offset)
{
    void* block = std::malloc(length == 0 ? 1 : length);
    if (block == nullptr) return reinterpret_cast<void*>(-1);
    auto* bytes = static_cast<char*>(block);
    size_t done = 0;
    while (done < length) {
        const ssize_t got =
            pread(fd, bytes + done, length - done, offset + static_cast<off_t>(done));
        if (got <= 0) {
            std::free(block);
            return reinterpret_cast<void*>(-1);
        }
        done += static_cast<size_t>(got);
    }
    return block;
}

extern "C" int zq_fuzz_munmap(void* addr, size_t /*length*/)
{
    std::free(addr);
    return 0;
}
