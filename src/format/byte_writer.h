// Big-endian writers, the counterparts of the cursor: every number of a PSD
// file is stored most significant byte first, and each field is converted as
// it is placed. CZqByteWriter fills a fixed buffer and knows its capacity (a
// field that would not fit is an internal error, never a write past the
// end); CZqByteBuilder grows a buffer of its own, for blocks whose size is
// known only once they are built.
#pragma once

#include "common/error.h"
#include "common/rect.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace zq {

// The fields both writers put, through the Reserve of the one that uses it.
template <typename Writer>
class CZqByteFields {
public:
    void U8(std::uint8_t value) { *Room(1) = value; }
    void U16(std::uint16_t value)
    {
        std::uint8_t* at = Room(2);
        at[0] = static_cast<std::uint8_t>(value >> 8);
        at[1] = static_cast<std::uint8_t>(value);
    }
    void I16(std::int16_t value) { U16(static_cast<std::uint16_t>(value)); }
    void U32(std::uint32_t value)
    {
        std::uint8_t* at = Room(4);
        at[0] = static_cast<std::uint8_t>(value >> 24);
        at[1] = static_cast<std::uint8_t>(value >> 16);
        at[2] = static_cast<std::uint8_t>(value >> 8);
        at[3] = static_cast<std::uint8_t>(value);
    }
    void I32(std::int32_t value) { U32(static_cast<std::uint32_t>(value)); }
    void U64(std::uint64_t value)
    {
        U32(static_cast<std::uint32_t>(value >> 32));
        U32(static_cast<std::uint32_t>(value));
    }
    void F64(double value)
    {
        std::uint64_t bits;
        std::memcpy(&bits, &value, sizeof bits);
        U64(bits);
    }
    // A length field of 4 bytes, or of 8 where the format widens it (PSB).
    void Length(std::uint64_t value, bool wide)
    {
        if (wide) {
            U64(value);
        } else {
            U32(static_cast<std::uint32_t>(value));
        }
    }
    // A rectangle stored top, left, bottom, right, as the cursor reads it.
    void Rect(const zq::Rect& rect)
    {
        I32(rect.top);
        I32(rect.left);
        I32(rect.bottom);
        I32(rect.right);
    }
    void Bytes(const void* bytes, std::size_t count)
    {
        if (count > 0) std::memcpy(Room(count), bytes, count);
    }
    void Zeros(std::size_t count)
    {
        if (count > 0) std::memset(Room(count), 0, count);
    }

private:
    std::uint8_t* Room(std::size_t count) { return static_cast<Writer*>(this)->Reserve(count); }
};

class CZqByteWriter : public CZqByteFields<CZqByteWriter> {
public:
    CZqByteWriter(std::uint8_t* data, std::size_t capacity) : data_(data), capacity_(capacity) {}
    template <std::size_t N>
    explicit CZqByteWriter(std::uint8_t (&buffer)[N]) : CZqByteWriter(buffer, N)
    {
    }

    std::size_t Offset() const { return offset_; }

    std::uint8_t* Reserve(std::size_t count)
    {
        if (count > capacity_ - offset_) InternalError("byte writer past its buffer");
        std::uint8_t* at = data_ + offset_;
        offset_ += count;
        return at;
    }

private:
    std::uint8_t* data_;
    std::size_t capacity_;
    std::size_t offset_ = 0;
};

class CZqByteBuilder : public CZqByteFields<CZqByteBuilder> {
public:
    std::size_t Offset() const { return bytes_.size(); }
    std::uint8_t* Reserve(std::size_t count)
    {
        const std::size_t at = bytes_.size();
        bytes_.resize(at + count);
        return bytes_.data() + at;
    }
    // Zeros up to the next multiple of `multiple` bytes.
    void PadTo(std::size_t multiple) { Zeros((multiple - bytes_.size() % multiple) % multiple); }
    std::vector<std::uint8_t> Take() { return std::move(bytes_); }

private:
    std::vector<std::uint8_t> bytes_;
};

// A 16-bit big-endian value at a fixed place, as in a row byte-count table.
inline void StoreU16(std::uint8_t* at, std::uint16_t value)
{
    at[0] = static_cast<std::uint8_t>(value >> 8);
    at[1] = static_cast<std::uint8_t>(value);
}

}  // namespace zq
