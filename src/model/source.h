// The bytes of an open document: a read-only mapping of its file, or a block
// of the host's memory. A source never changes once made; the document that
// read it and every writer that copies parts of it share it, so that it
// lives as long as the last of them. Reads of a mapping run under the fault
// guard (platform/fault_guard.h): another program may cut the file short.
#pragma once

#include "format/byte_cursor.h"
#include "platform/file_access.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

namespace zq::model {

class Source {
public:
    // Opens and maps a regular file (status 100 when it cannot be); the
    // path is in the system's code page, or UTF-8 (platform/file.h).
    static std::shared_ptr<const Source> OpenFile(
        const char* path, platform::PathText text = platform::PathText::SystemCodePage);
    // Bytes the caller keeps valid and unchanged while the source lives
    // (status 100 for null data or a size of 0).
    static std::shared_ptr<const Source> InMemory(const std::uint8_t* data, std::size_t size);

    Source(const Source&) = delete;
    Source& operator=(const Source&) = delete;

    const std::uint8_t* Data() const { return data_; }
    std::int64_t Size() const { return size_; }
    CZqByteCursor At(std::int64_t offset) const { return CZqByteCursor(data_, size_, offset); }

    // Runs work, which reads the source, under the fault guard: a read of a
    // page the file no longer has ends it with status 303. work must create
    // no object with a destructor (it may throw).
    template <typename Work>
    void Read(const Work& work) const;

    // Copies size bytes from offset into out under the guard; 303 when they
    // are not all in the file.
    void Copy(std::int64_t offset, std::int64_t size, std::uint8_t* out) const;

private:
    Source() = default;
    bool Guarded(void (*work)(void*), void* context) const;

    std::optional<CZqFile> file_;
    std::optional<CZqFileMapping> mapping_;
    const std::uint8_t* data_ = nullptr;
    std::int64_t size_ = 0;
};

template <typename Work>
void Source::Read(const Work& work) const
{
    const bool completed = Guarded([](void* context) { (*static_cast<const Work*>(context))(); },
                                   const_cast<void*>(static_cast<const void*>(&work)));
    if (!completed) {
        ZQ_FAIL(ZQPSD_ERR_OUT_OF_BOUNDS, "the file was cut short while it was read");
    }
}

}  // namespace zq::model
