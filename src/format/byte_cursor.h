// A big-endian reader over the document's bytes that cannot read outside
// them. Every parse and every decode goes through it; a read that would leave
// the file raises status 303. Offsets are signed 64-bit so that sums of
// lengths never wrap and a position moved before the first byte is caught.
#pragma once

#include "common/error.h"
#include "common/rect.h"
#include "zqpsd_status.h"

#include <cstdint>
#include <cstring>

namespace zq {

class CZqByteCursor {
public:
    CZqByteCursor(const std::uint8_t* data, std::int64_t size, std::int64_t offset = 0)
        : data_(data), size_(size), offset_(offset)
    {
    }

    const std::uint8_t* Data() const { return data_; }
    std::int64_t Size() const { return size_; }
    std::int64_t Offset() const { return offset_; }
    void Seek(std::int64_t offset) { offset_ = offset; }
    void Skip(std::int64_t count) { offset_ += count; }

    // The position must be a byte of the file.
    void CheckPos() const
    {
        if (offset_ < 0 || offset_ >= size_) Fail();
    }

    // Bytes from the position to the end of the file (0 when outside).
    std::int64_t Remaining() const { return offset_ < 0 || offset_ >= size_ ? 0 : size_ - offset_; }

    // Returns the next count bytes and moves past them.
    const std::uint8_t* Take(std::int64_t count)
    {
        if (offset_ < 0 || count < 0 || count > size_ - offset_) Fail();
        const std::uint8_t* at = data_ + offset_;
        offset_ += count;
        return at;
    }

    std::uint8_t U8() { return *Take(1); }
    std::uint16_t U16()
    {
        const std::uint8_t* b = Take(2);
        return static_cast<std::uint16_t>((b[0] << 8) | b[1]);
    }
    std::int16_t I16() { return static_cast<std::int16_t>(U16()); }
    std::uint32_t U32()
    {
        const std::uint8_t* b = Take(4);
        return (std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) |
               (std::uint32_t{b[2]} << 8) | std::uint32_t{b[3]};
    }
    std::int32_t I32() { return static_cast<std::int32_t>(U32()); }
    std::uint64_t U64()
    {
        const std::uint64_t high = U32();
        return (high << 32) | U32();
    }
    float F32()
    {
        const std::uint32_t bits = U32();
        float value;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }
    double F64()
    {
        const std::uint64_t bits = U64();
        double value;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }
    // A length field of 4 bytes, or of 8 where the format widens it (PSB).
    std::uint64_t Length(bool wide) { return wide ? U64() : U32(); }

    // A rectangle stored top, left, bottom, right.
    zq::Rect Rect()
    {
        const std::int32_t top = I32();
        const std::int32_t left = I32();
        const std::int32_t bottom = I32();
        const std::int32_t right = I32();
        return zq::Rect{left, top, right, bottom};
    }

    // Whether the next four bytes are sig, without moving.
    bool PeekSignature(const char (&sig)[5]) const
    {
        CZqByteCursor probe(*this);
        return std::memcmp(probe.Take(4), sig, 4) == 0;
    }

    [[noreturn]] void Fail() const
    {
        ZQ_FAIL(ZQPSD_ERR_OUT_OF_BOUNDS,
                "the file is truncated or points outside itself (byte %lld of %lld)",
                static_cast<long long>(offset_), static_cast<long long>(size_));
    }

private:
    const std::uint8_t* data_;
    std::int64_t size_;
    std::int64_t offset_;
};

}  // namespace zq
