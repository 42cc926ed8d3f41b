// Plain file descriptors and streams, with the system's own words for what went wrong.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

namespace zqtool {

// The system's text for an errno value, such as "No space left on device".
std::string ErrorText(int error);

// Throws Failure "LABEL: WHAT: TEXT" (WHAT may be empty).
[[noreturn]] void FailErrno(const std::string& label, const std::string& what, int error);

// A descriptor closed with the object.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    ~UniqueFd() { Reset(); }
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.Release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept;
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int Get() const { return fd_; }
    bool Valid() const { return fd_ >= 0; }
    int Release();
    void Reset();
    // Closes the descriptor; returns 0 or the errno of a failed close, which
    // on some file systems is the first report of a failed write.
    int Close();

private:
    int fd_ = -1;
};

// Copies `from` (read to its end) to `to`. Returns 0 or an errno, and
// tells which side failed.
struct CopyError {
    int error = 0;
    bool reading = false;
};
CopyError CopyStream(std::FILE* from, std::FILE* to);

}  // namespace zqtool
