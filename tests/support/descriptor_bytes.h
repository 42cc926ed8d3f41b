// Writes descriptors as the format stores them, for the tests' blocks:
// the raw fields, and the items the settings of layers use.
#pragma once

#include "support/bytes.h"

#include <cstdint>
#include <cstring>
#include <string>

namespace zqtest {

// Big-endian fields into a byte string.
class CByteOut {
public:
    void U8(std::uint8_t v) { bytes_.push_back(v); }
    void U16(std::uint32_t v) { PutU16(bytes_, v); }
    void I16(std::int32_t v) { PutU16(bytes_, static_cast<std::uint16_t>(v)); }
    void U32(std::uint32_t v) { PutU32(bytes_, v); }
    void I32(std::int32_t v) { PutU32(bytes_, static_cast<std::uint32_t>(v)); }
    void U64(std::uint64_t v)
    {
        U32(static_cast<std::uint32_t>(v >> 32));
        U32(static_cast<std::uint32_t>(v));
    }
    void F32(float v)
    {
        std::uint32_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        U32(bits);
    }
    void F64(double v)
    {
        std::uint64_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        U64(bits);
    }
    void Bytes(const std::uint8_t* data, std::size_t size)
    {
        bytes_.insert(bytes_.end(), data, data + size);
    }
    zqtest::Bytes Take() { return std::move(bytes_); }

private:
    zqtest::Bytes bytes_;
};

struct DescriptorBytes {
    CByteOut out;

    void Code(const char* code) { out.Bytes(reinterpret_cast<const std::uint8_t*>(code), 4); }
    void Key(const std::string& key)
    {
        out.U32(key.size() == 4 ? 0 : static_cast<std::uint32_t>(key.size()));
        out.Bytes(reinterpret_cast<const std::uint8_t*>(key.data()), key.size());
    }
    void Unicode(const std::u16string& text)
    {
        out.U32(static_cast<std::uint32_t>(text.size()));
        for (char16_t unit : text) out.U16(unit);
    }
    // A descriptor's name (empty), class id and item count; items follow.
    void Head(const std::string& classId, std::uint32_t items)
    {
        Unicode(u"");
        Key(classId);
        out.U32(items);
    }
    // A block's data: the descriptor version (16), then Head.
    void VersionedHead(const std::string& classId, std::uint32_t items)
    {
        out.U32(16);
        Head(classId, items);
    }

    void Double(const std::string& key, double v)
    {
        Key(key);
        Code("doub");
        out.F64(v);
    }
    void UnitFloat(const std::string& key, const char* unit, double v)
    {
        Key(key);
        Code("UntF");
        Code(unit);
        out.F64(v);
    }
    void Integer(const std::string& key, std::int32_t v)
    {
        Key(key);
        Code("long");
        out.I32(v);
    }
    void Bool(const std::string& key, bool v)
    {
        Key(key);
        Code("bool");
        out.U8(v ? 1 : 0);
    }
    // A nested descriptor's head; its items follow.
    void Object(const std::string& key, const std::string& classId, std::uint32_t items)
    {
        Key(key);
        Code("Objc");
        Head(classId, items);
    }
};

}  // namespace zqtest
