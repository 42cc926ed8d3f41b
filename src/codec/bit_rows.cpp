/*
 * Expands packed rows through a table built at compile time: eight ready samples are copied for a
 * whole byte, fewer for a last partial one.
 */
#include "codec/bit_rows.h"

#include <array>
#include <cstring>

namespace zq {

namespace {

// Each byte's eight samples, in memory order, for one copy a byte.
constexpr std::array<std::array<std::uint8_t, 8>, 256> MakeSamples()
{
    std::array<std::array<std::uint8_t, 8>, 256> table{};
    for (int byte = 0; byte < 256; ++byte) {
        for (int bit = 0; bit < 8; ++bit) {
            table[byte][bit] = static_cast<std::uint8_t>(byte >> (7 - bit) & 1);
        }
    }
    return table;
}
constexpr auto kSamples = MakeSamples();

}  // namespace

void UnpackBitRow(const std::uint8_t* bits, std::int64_t width, std::uint8_t* samples)
{
    const std::int64_t whole = width / 8;
    for (std::int64_t k = 0; k < whole; ++k)
        std::memcpy(samples + 8 * k, kSamples[bits[k]].data(), 8);
    // With width 10, whole is 1 and rest is 2: the second byte gives two samples. At a multiple of
    // 8 no further byte is read.
    const std::int64_t rest = width - 8 * whole;
    if (rest > 0) {
        std::memcpy(samples + 8 * whole, kSamples[bits[whole]].data(),
                    static_cast<std::size_t>(rest));
    }
}

}  // namespace zq
