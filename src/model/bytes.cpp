/*
 * Makes runs of bytes over a shared source or a shared vector, then cuts, reads and compares them.
 * Copying, and so comparing, takes a source's bytes through its guarded Copy, while Data hands out
 * a bare pointer.
 */
#include "model/bytes.h"

#include <algorithm>
#include <cstring>

namespace zq::model {

Bytes Bytes::Own(std::vector<std::uint8_t> bytes)
{
    Bytes b;
    b.size_ = static_cast<std::int64_t>(bytes.size());
    b.own_ = std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes));
    return b;
}

Bytes Bytes::InSource(std::shared_ptr<const Source> source, std::int64_t offset, std::int64_t size)
{
    Bytes b;
    b.source_ = std::move(source);
    b.offset_ = offset;
    b.size_ = size;
    return b;
}

Bytes Bytes::Slice(std::int64_t offset, std::int64_t size) const
{
    Bytes b = *this;
    // Both values are clamped to this run: of 10 bytes at offset 100, Slice(8, 5) gives offset 108
    // and size 2, and Slice(12, 5) an empty run at 110.
    b.offset_ = offset_ + std::min(std::max<std::int64_t>(offset, 0), size_);
    b.size_ = std::min(std::max<std::int64_t>(size, 0), size_ - (b.offset_ - offset_));
    return b;
}

const std::uint8_t* Bytes::Data() const
{
    if (source_ != nullptr) return source_->Data() + offset_;
    return own_ != nullptr ? own_->data() + offset_ : nullptr;
}

void Bytes::CopyTo(std::uint8_t* out) const
{
    // A default Bytes has neither source nor vector, so own_ may be null here.
    if (size_ == 0) return;
    if (source_ != nullptr) {
        source_->Copy(offset_, size_, out);
    } else {
        std::memcpy(out, own_->data() + offset_, static_cast<std::size_t>(size_));
    }
}

std::vector<std::uint8_t> Bytes::ToVector() const
{
    std::vector<std::uint8_t> out(static_cast<std::size_t>(size_));
    CopyTo(out.data());
    return out;
}

bool operator==(const Bytes& a, const Bytes& b)
{
    return a.size_ == b.size_ && a.ToVector() == b.ToVector();
}

}  // namespace zq::model
