/*
 * Wraps errno reporting, descriptor ownership and stream copying. A UniqueFd holds its descriptor
 * alone and marks "none" with -1, so moving, releasing or closing it leaves nothing to close
 * twice.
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
    // Release forgets the descriptor before the result is known, so the destructor cannot close it
    // again. EINTR counts as closed, since Linux has freed the descriptor by then.
    const int status = ::close(Release());
    return status == 0 || errno == EINTR ? 0 : errno;
}

CopyError CopyStream(std::FILE* from, std::FILE* to)
{
    std::vector<unsigned char> buffer(1 << 16);
    while (true) {
        errno = 0;
        const std::size_t got = std::fread(buffer.data(), 1, buffer.size(), from);
        if (got > 0 && std::fwrite(buffer.data(), 1, got, to) != got) {
            return {errno != 0 ? errno : EIO, false};
        }
        // A short read means either the end or an error, and only ferror tells them apart.
        if (got < buffer.size()) {
            if (std::ferror(from)) return {errno != 0 ? errno : EIO, true};
            break;
        }
    }
    errno = 0;
    // Bytes still in the stream's buffer may fail to reach the file only now.
    if (std::fflush(to) != 0) return {errno != 0 ? errno : EIO, false};
    return {};
}

}  // namespace zqtool
