// A big-endian writer into a fixed buffer, the counterpart of the reader's
// cursor: every number of a PSD file is stored most significant byte first,
// and each field is converted as it is placed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace zq {

class CZqByteWriter {
public:
    explicit CZqByteWriter(std::uint8_t* data) : data_(data) {}

    std::size_t Offset() const { return offset_; }
    // Where the next byte goes, for a builder that fills a part itself.
    std::uint8_t* Here() const { return data_ + offset_; }
    void Skip(std::size_t count) { offset_ += count; }

    void U8(std::uint8_t value) { data_[offset_++] = value; }
    void U16(std::uint16_t value)
    {
        data_[offset_] = static_cast<std::uint8_t>(value >> 8);
        data_[offset_ + 1] = static_cast<std::uint8_t>(value);
        offset_ += 2;
    }
    void I16(std::int16_t value) { U16(static_cast<std::uint16_t>(value)); }
    void U32(std::uint32_t value)
    {
        data_[offset_] = static_cast<std::uint8_t>(value >> 24);
        data_[offset_ + 1] = static_cast<std::uint8_t>(value >> 16);
        data_[offset_ + 2] = static_cast<std::uint8_t>(value >> 8);
        data_[offset_ + 3] = static_cast<std::uint8_t>(value);
        offset_ += 4;
    }
    void I32(std::int32_t value) { U32(static_cast<std::uint32_t>(value)); }
    void Bytes(const void* bytes, std::size_t count)
    {
        std::memcpy(data_ + offset_, bytes, count);
        offset_ += count;
    }
    void Zeros(std::size_t count)
    {
        std::memset(data_ + offset_, 0, count);
        offset_ += count;
    }

private:
    std::uint8_t* data_;
    std::size_t offset_ = 0;
};

// A 16-bit big-endian value at a fixed place, as in a row byte-count table.
inline void StoreU16(std::uint8_t* at, std::uint16_t value)
{
    at[0] = static_cast<std::uint8_t>(value >> 8);
    at[1] = static_cast<std::uint8_t>(value);
}

}  // namespace zq
