/*
 * Presents a mapped file or the caller's memory as one range of data and size. Copy hands its work
 * to Read, which runs it through Guarded and raises 303 when that reports an unfinished read.
 */
#include "model/source.h"

#include "platform/fault_guard.h"

#include <cstring>

namespace zq::model {

std::shared_ptr<const Source> Source::OpenFile(const char* path, platform::PathText text)
{
    std::shared_ptr<Source> source(new Source());
    source->file_.emplace(path, platform::FileAccess::ReadShared, text);
    // The mapping is built from the open file, so file_ must be filled first.
    source->mapping_.emplace(*source->file_);
    source->data_ = source->mapping_->Data();
    source->size_ = static_cast<std::int64_t>(source->mapping_->Size());
    return source;
}

std::shared_ptr<const Source> Source::InMemory(const std::uint8_t* data, std::size_t size)
{
    // As for a file: an empty one cannot be mapped.
    if (data == nullptr || size == 0) ZQ_FAIL(ZQPSD_ERR_FILE, "no bytes to read");
    // size_ is signed, so a size above INT64_MAX would turn negative; a 32-bit std::size_t cannot
    // hold one.
    if constexpr (sizeof(std::size_t) >= sizeof(std::int64_t)) {
        if (size > static_cast<std::size_t>(INT64_MAX)) ZQ_FAIL(ZQPSD_ERR_FILE, "too many bytes");
    }
    std::shared_ptr<Source> source(new Source());
    source->data_ = data;
    source->size_ = static_cast<std::int64_t>(size);
    return source;
}

bool Source::Guarded(void (*work)(void*), void* context) const
{
    return platform::GuardMappedReads(data_, static_cast<std::size_t>(size_), work, context);
}

void Source::Copy(std::int64_t offset, std::int64_t size, std::uint8_t* out) const
{
    if (size <= 0) return;
    Read([&] { std::memcpy(out, At(offset).Take(size), static_cast<std::size_t>(size)); });
}

}  // namespace zq::model
