// Owners of an open file and of a read-only view of a whole file. Every
// failure here is status 100.
#pragma once

#include "platform/file.h"

#include <cstddef>
#include <cstdint>

namespace zq {

class CZqFile {
public:
    CZqFile(const char* path, platform::FileAccess access,
            platform::PathText text = platform::PathText::SystemCodePage);
    ~CZqFile();
    CZqFile(const CZqFile&) = delete;
    CZqFile& operator=(const CZqFile&) = delete;

    platform::FileHandle Handle() const { return handle_; }

    // Writes all count bytes at the current position.
    bool Write(const void* data, std::size_t count) const;
    // Writes count bytes at a byte offset, leaving the current position
    // where it was.
    bool WriteAt(std::int64_t offset, const void* data, std::size_t count) const
    {
        return platform::WriteAt(handle_, offset, data, count);
    }

    // The writer's hold on its output while it writes (platform/file.h).
    bool LockForWriting() const { return platform::LockForWriting(handle_); }
    void Unlock() const { platform::Unlock(handle_); }
    void Discard() const { platform::Discard(handle_); }

private:
    platform::FileHandle handle_;
};

class CZqFileMapping {
public:
    explicit CZqFileMapping(const CZqFile& file);
    ~CZqFileMapping();
    CZqFileMapping(const CZqFileMapping&) = delete;
    CZqFileMapping& operator=(const CZqFileMapping&) = delete;

    const std::uint8_t* Data() const { return view_.data; }
    std::uint64_t Size() const { return view_.size; }

private:
    platform::MappedView view_;
};

}  // namespace zq
