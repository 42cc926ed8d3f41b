/*
 * Wraps POSIX descriptors, reads and writes. WriteAll, CopyAll and UniqueFd::Close return errno
 * values, with 0 for success, so the caller can add a path before FailErrno throws. UniqueFd owns
 * one descriptor and holds -1 when it has none.
 */
#include "file_io.h"

#include "failure.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>
#include <vector>

namespace zqtool {

std::string ErrorText(int error)
{
    char buffer[256];
    // The GNU strerror_r returns its text, which may not be the buffer.
    return strerror_r(error, buffer, sizeof buffer);
}

void FailErrno(const std::string& label, const std::string& what, int error)
{
    throw Failure{kExitFailed, label + ": " + (what.empty() ? "" : what + ": ") + ErrorText(error)};
}

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept
{
    // Without this test a self-move would close the descriptor it is meant to keep.
    if (this != &other) {
        Reset();
        fd_ = other.Release();
    }
    return *this;
}

int UniqueFd::Release()
{
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

void UniqueFd::Reset()
{
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

int UniqueFd::Close()
{
    if (fd_ < 0) return 0;
    // Release comes first, so a later Reset cannot close the same number again after it has been
    // reused. On Linux the descriptor is gone even when close reports EINTR, hence no retry.
    const int status = ::close(Release());
    return status == 0 || errno == EINTR ? 0 : errno;
}

int WriteAll(int fd, const void* data, std::size_t size)
{
    const auto* bytes = static_cast<const unsigned char*>(data);
    while (size > 0) {
        // write may accept only part of the data; the loop goes on with the rest. A result of 0
        // becomes EIO, as retrying could loop forever.
        const ssize_t written = ::write(fd, bytes, size);
        if (written < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (written == 0) return EIO;
        bytes += written;
        size -= static_cast<std::size_t>(written);
    }
    return 0;
}

CopyError CopyAll(int from, int to)
{
    std::vector<unsigned char> buffer(1 << 16);
    while (true) {
        const ssize_t got = ::read(from, buffer.data(), buffer.size());
        if (got < 0) {
            if (errno == EINTR) continue;
            // The flag tells the caller which side failed: true for reading, false for writing.
            return {errno, true};
        }
        if (got == 0) return {};
        if (const int error = WriteAll(to, buffer.data(), static_cast<std::size_t>(got))) {
            return {error, false};
        }
    }
}

}  // namespace zqtool
