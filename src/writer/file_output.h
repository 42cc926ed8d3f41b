// The writer's output: bytes gathered in a buffer of its own and written in
// large pieces, instead of one system call per row. Lengths known only
// later are patched in place, in the buffer while they are still there and
// with a positioned write otherwise. Every failure is status 312.
#pragma once

#include "platform/file_access.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace zq {

class CZqFileOutput {
public:
    static constexpr std::size_t kCapacity = std::size_t{1} << 20;

    explicit CZqFileOutput(const CZqFile& file);

    // Bytes put so far: the file offset of the next byte.
    std::int64_t Position() const { return flushed_ + static_cast<std::int64_t>(used_); }

    // Puts count bytes and returns count.
    std::size_t Put(const void* data, std::size_t count);
    // Room for count bytes (at most kCapacity) that the caller fills at once.
    std::uint8_t* Reserve(std::size_t count);
    // Writes count bytes over bytes already put, from position on.
    void Patch(std::int64_t position, const void* data, std::size_t count);
    // Writes out everything put so far.
    void Flush();

private:
    const CZqFile& file_;
    std::unique_ptr<std::uint8_t[]> buffer_;
    std::size_t used_ = 0;
    std::int64_t flushed_ = 0;  // bytes already in the file
};

}  // namespace zq
