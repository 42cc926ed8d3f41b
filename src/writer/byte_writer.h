// A big-endian writer into a fixed buffer, the counterpart of the reader's
// cursor: every number of a PSD file is stored most significant byte first,
// and each field is converted as it is placed. It knows its capacity: a
// field that would not fit is an internal error, never a write past the end.
#pragma once

#include "common/error.h"
#include "zqpsd.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace zq {

class CZqByteWriter {
public:
    CZqByteWriter(std::uint8_t* data, std::size_t capacity) : data_(data), capacity_(capacity) {}
    template <std::size_t N>
    explicit CZqByteWriter(std::uint8_t (&buffer)[N]) : CZqByteWriter(buffer, N)
    {
    }

    std::size_t Offset() const { return offset_; }

    void U8(std::uint8_t value) { *Reserve(1) = value; }
    void U16(std::uint16_t value)
    {
        std::uint8_t* at = Reserve(2);
        at[0] = static_cast<std::uint8_t>(value >> 8);
        at[1] = static_cast<std::uint8_t>(value);
    }
    void I16(std::int16_t value) { U16(static_cast<std::uint16_t>(value)); }
    void U32(std::uint32_t value)
    {
        std::uint8_t* at = Reserve(4);
        at[0] = static_cast<std::uint8_t>(value >> 24);
        at[1] = static_cast<std::uint8_t>(value >> 16);
        at[2] = static_cast<std::uint8_t>(value >> 8);
        at[3] = static_cast<std::uint8_t>(value);
    }
    void I32(std::int32_t value) { U32(static_cast<std::uint32_t>(value)); }
    // A rectangle stored top, left, bottom, right, as the reader's cursor
    // reads it.
    void Rect(const RECT& rect)
    {
        I32(rect.top);
        I32(rect.left);
        I32(rect.bottom);
        I32(rect.right);
    }
    void Bytes(const void* bytes, std::size_t count) { std::memcpy(Reserve(count), bytes, count); }
    void Zeros(std::size_t count) { std::memset(Reserve(count), 0, count); }

private:
    std::uint8_t* Reserve(std::size_t count)
    {
        if (count > capacity_ - offset_) InternalError("byte writer past its buffer");
        std::uint8_t* at = data_ + offset_;
        offset_ += count;
        return at;
    }

    std::uint8_t* data_;
    std::size_t capacity_;
    std::size_t offset_ = 0;
};

// A 16-bit big-endian value at a fixed place, as in a row byte-count table.
inline void StoreU16(std::uint8_t* at, std::uint16_t value)
{
    at[0] = static_cast<std::uint8_t>(value >> 8);
    at[1] = static_cast<std::uint8_t>(value);
}

}  // namespace zq
