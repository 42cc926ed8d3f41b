/*
 * Builds big-endian numbers byte by byte, high half first, and moves whole files between disk and
 * memory.
 */
#include "support/bytes.h"

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace zqtest {

void PutU16(Bytes& out, std::uint32_t value)
{
    out.push_back(static_cast<std::uint8_t>(value >> 8));
    out.push_back(static_cast<std::uint8_t>(value));
}

void PutU32(Bytes& out, std::uint32_t value)
{
    PutU16(out, value >> 16);
    PutU16(out, value & 0xFFFF);
}

void WriteFile(const std::string& path, const Bytes& bytes)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    // A failed open is caught here too, because writing to a failed stream leaves it failed.
    if (!file) throw std::runtime_error("cannot write " + path);
}

Bytes ReadFile(const std::string& path)
{
    // A file that cannot be opened yields an empty result, not an exception.
    std::ifstream file(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

}  // namespace zqtest
