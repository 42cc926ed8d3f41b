/*
 * Collects output in a fixed buffer and appends it to the file in order. flushed_ is the file
 * offset of the buffer's first byte, which lets Patch split a range between file and buffer. Bytes
 * still buffered need a final Flush.
 */
#include "writer/file_output.h"

#include "common/error.h"
#include "zqpsd_status.h"

#include <algorithm>
#include <cstring>

namespace zq {

CZqFileOutput::CZqFileOutput(const CZqFile& file)
    : file_(file), buffer_(new std::uint8_t[kCapacity])
{
}

void CZqFileOutput::Flush()
{
    if (used_ == 0) return;
    if (!file_.Write(buffer_.get(), used_)) Fail(ZQPSD_ERR_WRITE);
    flushed_ += static_cast<std::int64_t>(used_);
    used_ = 0;
}

std::size_t CZqFileOutput::Put(const void* data, std::size_t count)
{
    // used_ never exceeds kCapacity, so this subtraction cannot wrap, whereas used_ + count could.
    if (count > kCapacity - used_) {
        Flush();
        if (count > kCapacity) {
            // Larger than the buffer: straight to the file.
            if (!file_.Write(data, count)) Fail(ZQPSD_ERR_WRITE);
            flushed_ += static_cast<std::int64_t>(count);
            return count;
        }
    }
    std::memcpy(buffer_.get() + used_, data, count);
    used_ += count;
    return count;
}

std::uint8_t* CZqFileOutput::Reserve(std::size_t count)
{
    if (count > kCapacity) InternalError("output reserved beyond its buffer");
    // Flushing empties the buffer but keeps its memory, so the caller must fill the returned room
    // before the next Put, Reserve or Flush.
    if (count > kCapacity - used_) Flush();
    std::uint8_t* at = buffer_.get() + used_;
    used_ += count;
    return at;
}

void CZqFileOutput::Patch(std::int64_t position, const void* data, std::size_t count)
{
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    // The part already in the file, then the part still in the buffer.
    if (position < flushed_) {
        // With flushed_ 100, position 98 and count 4, two bytes go to the file and two to the
        // buffer's start.
        const auto inFile =
            static_cast<std::size_t>(std::min<std::int64_t>(flushed_ - position, count));
        if (!file_.WriteAt(position, bytes, inFile)) Fail(ZQPSD_ERR_WRITE);
        position += static_cast<std::int64_t>(inFile);
        bytes += inFile;
        count -= inFile;
    }
    if (count > 0) std::memcpy(buffer_.get() + (position - flushed_), bytes, count);
}

}  // namespace zq
