// A file in memory with a path the library can open by name, reused for
// every input of a fuzz run: a memfd reached through /proc/self/fd.
#pragma once

#include "fuzz_check.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

namespace zqfuzz {

class MemFile {
public:
    explicit MemFile(const char* name)
    {
        fd_ = memfd_create(name, MFD_CLOEXEC);
        if (fd_ < 0) {
            std::perror("memfd_create");
            std::abort();
        }
        path_ = "/proc/self/fd/" + std::to_string(fd_);
    }
    ~MemFile() { close(fd_); }
    MemFile(const MemFile&) = delete;
    MemFile& operator=(const MemFile&) = delete;

    const char* Path() const { return path_.c_str(); }
    int Fd() const { return fd_; }

    void Replace(const std::uint8_t* data, std::size_t size) const
    {
        if (ftruncate(fd_, 0) != 0) std::abort();
        std::size_t done = 0;
        while (done < size) {
            const ssize_t n = pwrite(fd_, data + done, size - done, static_cast<off_t>(done));
            if (n <= 0) std::abort();
            done += static_cast<std::size_t>(n);
        }
    }

    std::size_t Size() const
    {
        const off_t end = lseek(fd_, 0, SEEK_END);
        return end < 0 ? 0 : static_cast<std::size_t>(end);
    }

private:
    int fd_ = -1;
    std::string path_;
};

}  // namespace zqfuzz
