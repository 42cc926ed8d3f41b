#include "codec/sample_order.h"

#include <cstddef>
#include <cstring>

namespace zq {

namespace {

// Each value assembled from its bytes with shifts, without a call or a
// branch: the form GCC and Clang vectorise best with the baseline x86-64
// instructions (faster than their byte-swap builtins there). A float goes
// through the unsigned word of the same bits (memcpy: no aliasing between
// the two).
template <typename Word, typename Value>
void FromBigEndian(const std::uint8_t* in, std::int64_t count, Value* out)
{
    static_assert(sizeof(Word) == sizeof(Value));
    constexpr std::size_t kSize = sizeof(Word);
    for (std::int64_t k = 0; k < count; ++k) {
        const std::uint8_t* at = in + static_cast<std::size_t>(k) * kSize;
        Word word = 0;
        for (std::size_t b = 0; b < kSize; ++b) word = static_cast<Word>(word << 8 | at[b]);
        std::memcpy(out + k, &word, kSize);
    }
}

template <typename Word, typename Value>
void ToBigEndian(const Value* in, std::int64_t count, std::uint8_t* out)
{
    static_assert(sizeof(Word) == sizeof(Value));
    constexpr std::size_t kSize = sizeof(Word);
    for (std::int64_t k = 0; k < count; ++k) {
        Word word;
        std::memcpy(&word, in + k, kSize);
        std::uint8_t* at = out + static_cast<std::size_t>(k) * kSize;
        for (std::size_t b = 0; b < kSize; ++b) {
            at[b] = static_cast<std::uint8_t>(word >> (8 * (kSize - 1 - b)));
        }
    }
}

}  // namespace

void BigEndianToHost16(const std::uint8_t* in, std::int64_t count, std::uint16_t* out)
{
    FromBigEndian<std::uint16_t>(in, count, out);
}

void BigEndianToHost32(const std::uint8_t* in, std::int64_t count, float* out)
{
    FromBigEndian<std::uint32_t>(in, count, out);
}

void HostToBigEndian16(const std::uint16_t* in, std::int64_t count, std::uint8_t* out)
{
    ToBigEndian<std::uint16_t>(in, count, out);
}

void HostToBigEndian32(const float* in, std::int64_t count, std::uint8_t* out)
{
    ToBigEndian<std::uint32_t>(in, count, out);
}

}  // namespace zq
