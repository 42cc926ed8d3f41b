#include "platform/file.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zq::platform {

const FileHandle kInvalidFile = -1;

namespace {

// Readers hold a shared advisory lock for as long as the file is open, so
// that a writer of this library can see the file is in use and refuse to
// truncate it under a live mapping. A file system without locks is used
// without them.
bool LockWouldBlock(int fd, int operation)
{
    while (flock(fd, operation | LOCK_NB) != 0) {
        if (errno == EINTR) continue;
        return errno == EWOULDBLOCK;
    }
    return false;
}

// Why the thread's last open or map failed, when it is not errno's.
thread_local const char* t_failure = nullptr;

int Refuse(int fd, const char* why)
{
    if (fd >= 0) close(fd);
    t_failure = why;
    return -1;
}

int OpenReadShared(const char* path)
{
    // Without blocking: opening a FIFO that has no writer would wait for one.
    // Only a regular file is a document.
    const int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return -1;
    struct stat st {};
    if (fstat(fd, &st) != 0) return Refuse(fd, nullptr);
    if (S_ISDIR(st.st_mode)) return Refuse(fd, "Is a directory");
    if (!S_ISREG(st.st_mode)) return Refuse(fd, "not a regular file");
    if (LockWouldBlock(fd, LOCK_SH)) return Refuse(fd, "a writer of this library holds the file");
    return fd;
}

int OpenCreateReadWrite(const char* path)
{
    const int fd = open(path, O_RDWR | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0666);
    if (fd < 0) return -1;
    // The writer seeks back to patch lengths, which a FIFO or a socket
    // cannot do; writing into a FIFO it holds open for reading itself would
    // also block forever. Devices such as /dev/null take writes and seeks.
    struct stat st {};
    if (fstat(fd, &st) != 0) return Refuse(fd, nullptr);
    if (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)) {
        return Refuse(fd, "a FIFO or socket, which cannot take a document");
    }
    if (fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) return Refuse(fd, nullptr);
    // An exclusive lock is granted only when no reader holds the file. It is
    // dropped right after the truncation, so that two writers of one file
    // stay possible, as with the Win32 share modes.
    if (LockWouldBlock(fd, LOCK_EX)) return Refuse(fd, "a reader of this library holds the file");
    // Only a regular file has a length to cut; a device such as /dev/full
    // is opened as it is, as CREATE_ALWAYS does on Windows.
    const bool truncated = !S_ISREG(st.st_mode) || ftruncate(fd, 0) == 0;
    flock(fd, LOCK_UN);
    if (!truncated) {
        close(fd);
        return -1;
    }
    return fd;
}

bool IsRegularFile(int fd)
{
    struct stat st {};
    return fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

int OpenCreateNew(const char* path)
{
    return open(path, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
}

}  // namespace

FileHandle OpenFile(const char* path, FileAccess access, PathText)
{
    t_failure = nullptr;
    switch (access) {
        case FileAccess::ReadShared: return OpenReadShared(path);
        case FileAccess::CreateNew: return OpenCreateNew(path);
        default: return OpenCreateReadWrite(path);
    }
}

bool OpenFailedForWantOfHandles()
{
    return errno == EMFILE || errno == ENFILE;
}

void CloseFile(FileHandle file)
{
    if (file >= 0) close(file);
}

bool LockForWriting(FileHandle file)
{
    if (!IsRegularFile(file)) return true;
    // A reader of this library that opens the file meanwhile finds it empty
    // and lets go at once; wait for that a short while, never for long.
    for (int attempt = 0; attempt < 200; ++attempt) {
        if (!LockWouldBlock(file, LOCK_EX)) return true;
        const timespec pause{0, 1000000};
        nanosleep(&pause, nullptr);
    }
    return false;
}

void Unlock(FileHandle file)
{
    flock(file, LOCK_UN);
}

void Discard(FileHandle file)
{
    if (IsRegularFile(file)) {
        // Nothing else can be done when this fails too.
        (void)ftruncate(file, 0);
    }
}

void DescribeFileFailure(char* text, std::size_t capacity)
{
    if (capacity == 0) return;
    const char* why = t_failure;
    char buffer[128];
    // The GNU strerror_r returns its text, which may not be the buffer.
    if (why == nullptr) why = strerror_r(errno, buffer, sizeof buffer);
    std::snprintf(text, capacity, "%s", why);
}

bool MapReadOnly(FileHandle file, MappedView* view)
{
    t_failure = nullptr;
    struct stat st {};
    if (file < 0 || fstat(file, &st) != 0 || !S_ISREG(st.st_mode)) return false;
    if (st.st_size <= 0) {
        t_failure = "empty file";
        return false;
    }
    const auto size = static_cast<std::uint64_t>(st.st_size);
    if (size > SIZE_MAX) return false;
    void* data = mmap(nullptr, static_cast<std::size_t>(size), PROT_READ, MAP_PRIVATE, file, 0);
    if (data == MAP_FAILED) return false;
    view->data = static_cast<const std::uint8_t*>(data);
    view->size = size;
    view->mapping = nullptr;
    return true;
}

void Unmap(const MappedView& view)
{
    if (view.data != nullptr) {
        munmap(const_cast<std::uint8_t*>(view.data), static_cast<std::size_t>(view.size));
    }
}

bool WriteAll(FileHandle file, const void* data, std::size_t count)
{
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    while (count > 0) {
        const ssize_t written = write(file, bytes, count);
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (written == 0) return false;
        bytes += written;
        count -= static_cast<std::size_t>(written);
    }
    return true;
}

bool WriteAt(FileHandle file, std::int64_t offset, const void* data, std::size_t count)
{
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    while (count > 0) {
        const ssize_t written = pwrite(file, bytes, count, static_cast<off_t>(offset));
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (written == 0) return false;
        bytes += written;
        offset += written;
        count -= static_cast<std::size_t>(written);
    }
    return true;
}

}  // namespace zq::platform
