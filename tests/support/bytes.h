// Byte strings for the tests: joining them, reading big-endian numbers out of
// them, and files read and written whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace zqtest {

using Bytes = std::vector<std::uint8_t>;

inline void Append(Bytes& out, const Bytes& more)
{
    out.insert(out.end(), more.begin(), more.end());
}
inline Bytes Concat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& part : parts) Append(out, part);
    return out;
}
inline Bytes operator+(const Bytes& a, const Bytes& b)
{
    return Concat({a, b});
}

// The range is not checked: at + count must not exceed the size of b.
inline Bytes Slice(const Bytes& b, std::size_t at, std::size_t count)
{
    return Bytes(b.begin() + static_cast<std::ptrdiff_t>(at),
                 b.begin() + static_cast<std::ptrdiff_t>(at + count));
}
inline std::uint16_t U16At(const Bytes& b, std::size_t at)
{
    return static_cast<std::uint16_t>((b.at(at) << 8) | b.at(at + 1));
}
// Each of the upper bytes is widened before its shift, since a top byte of 0x80 or more would
// otherwise reach the sign bit of int. Bytes 00 00 00 1E give 30. Reading past the end throws
// std::out_of_range, through at().
inline std::uint32_t U32At(const Bytes& b, std::size_t at)
{
    return (std::uint32_t{b.at(at)} << 24) | (std::uint32_t{b.at(at + 1)} << 16) |
           (std::uint32_t{b.at(at + 2)} << 8) | b.at(at + 3);
}

// Only the low 16 bits are stored: 0x12345 is written as 23 45.
void PutU16(Bytes& out, std::uint32_t value);
void PutU32(Bytes& out, std::uint32_t value);

void WriteFile(const std::string& path, const Bytes& bytes);
Bytes ReadFile(const std::string& path);

}  // namespace zqtest
