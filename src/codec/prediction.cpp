/*
 * Undoes and applies row prediction in place, one row at a time, with no sum carried from row to
 * row. UndoPrediction turns differences back into samples by running sums, and ApplyPrediction is
 * its inverse. Depths 8 and 16 work within the row itself, while depth 32 goes through the
 * caller's scratch row because its bytes also change places. The sums go by vector blocks where
 * the target has them, then finish the rest one element at a time.
 */
#include "codec/prediction.h"

#include "common/error.h"
#include "format/psd_format.h"
#include "zqpsd_status.h"

#include <bit>
#include <cstring>

namespace zq {

namespace {

// A running sum carries a dependency from each byte to the next, which no
// compiler vectorises. With vector types (GCC and Clang, where the target
// has 16-byte vectors) sixteen bytes are summed in four shift-and-add steps,
// and only the carry from the block before (its last sum, in every lane)
// goes from block to block.
#if defined(__GNUC__) && (defined(__SSE2__) || defined(__ARM_NEON) || defined(__wasm_simd128__))
#define ZQPSD_VECTOR_SUMS 1
typedef std::uint8_t Bytes16 __attribute__((vector_size(16)));
typedef std::uint16_t Words8 __attribute__((vector_size(16)));

template <typename Vector>
Vector Load(const std::uint8_t* at)
{
    Vector v;
    std::memcpy(&v, at, sizeof v);
    return v;
}

template <typename Vector>
void Store(std::uint8_t* at, Vector v)
{
    std::memcpy(at, &v, sizeof v);
}

// Each lane plus every lane before it.
inline Bytes16 PrefixSums(Bytes16 v)
{
    const Bytes16 z{};
    // Indices 0 to 15 pick from z and 16 to 31 from v, so this moves every lane up by one and puts
    // a zero in lane 0. A lane then holds the sum of up to 2 inputs, and after the later steps 4,
    // 8 and 16: lanes 1, 2, 3, 4 become 1, 3, 5, 7 and then 1, 3, 6, 10.
    v += __builtin_shufflevector(z, v, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29,
                                 30);
    v += __builtin_shufflevector(z, v, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28,
                                 29);
    v += __builtin_shufflevector(z, v, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26,
                                 27);
    v +=
        __builtin_shufflevector(z, v, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23);
    return v;
}

inline Words8 PrefixSums(Words8 v)
{
    const Words8 z{};
    v += __builtin_shufflevector(z, v, 7, 8, 9, 10, 11, 12, 13, 14);
    v += __builtin_shufflevector(z, v, 6, 7, 8, 9, 10, 11, 12, 13);
    v += __builtin_shufflevector(z, v, 4, 5, 6, 7, 8, 9, 10, 11);
    return v;
}

// Big-endian samples to the host's order and back.
inline Words8 SwapBytes(Words8 v)
{
    if constexpr (std::endian::native == std::endian::big) return v;
    return static_cast<Words8>(v << 8 | v >> 8);
}
#endif

// sums may be row itself, as at depth 8: each block or byte is loaded before its place is
// overwritten, and later steps read only places not yet written.
void SumBytes(const std::uint8_t* row, std::int64_t count, std::uint8_t* sums)
{
    std::int64_t k = 0;
    std::uint8_t sum = 0;
#ifdef ZQPSD_VECTOR_SUMS
    Bytes16 carry{};
    for (; k + 16 <= count; k += 16) {
        const Bytes16 v = PrefixSums(Load<Bytes16>(row + k)) + carry;
        Store(sums + k, v);
        carry = __builtin_shufflevector(v, v, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15,
                                        15, 15, 15);
    }
    // Each lane of carry holds the last sum, or 0 when count is below 16 and no block ran, so the
    // loop below continues from the right value.
    sum = carry[0];
#endif
    for (; k < count; ++k) {
        sum = static_cast<std::uint8_t>(sum + row[k]);
        sums[k] = sum;
    }
}

// Differences from the end backwards, so that each byte's predecessor is
// still the sample: a loop without a carried dependency.
void DifferenceBytes(std::uint8_t* row, std::int64_t count)
{
    // Bytes 10, 13, 11 become 10, 3, 254, and SumBytes restores the last as 13 + 254 = 267, which
    // is 11 modulo 256. Going forwards would subtract differences already stored.
    for (std::int64_t k = count - 1; k > 0; --k) {
        row[k] = static_cast<std::uint8_t>(row[k] - row[k - 1]);
    }
}

std::uint16_t LoadBig16(const std::uint8_t* at)
{
    return static_cast<std::uint16_t>(at[0] << 8 | at[1]);
}

void StoreBig16(std::uint8_t* at, std::uint16_t value)
{
    at[0] = static_cast<std::uint8_t>(value >> 8);
    at[1] = static_cast<std::uint8_t>(value);
}

void SumSamples16(std::uint8_t* row, std::int64_t width)
{
    std::int64_t x = 0;
    std::uint16_t sum = 0;
#ifdef ZQPSD_VECTOR_SUMS
    Words8 carry{};
    for (; x + 8 <= width; x += 8) {
        // The swap to host order comes before the sums because a carry must pass from a sample's
        // low byte into its high byte. The second swap is for storage only; carry stays in host
        // order.
        const Words8 v = PrefixSums(SwapBytes(Load<Words8>(row + 2 * x))) + carry;
        Store(row + 2 * x, SwapBytes(v));
        carry = __builtin_shufflevector(v, v, 7, 7, 7, 7, 7, 7, 7, 7);
    }
    sum = carry[0];
#endif
    for (; x < width; ++x) {
        sum = static_cast<std::uint16_t>(sum + LoadBig16(row + 2 * x));
        StoreBig16(row + 2 * x, sum);
    }
}

void DifferenceSamples16(std::uint8_t* row, std::int64_t width)
{
    for (std::int64_t x = width - 1; x > 0; --x) {
        const auto value =
            static_cast<std::uint16_t>(LoadBig16(row + 2 * x) - LoadBig16(row + 2 * (x - 1)));
        StoreBig16(row + 2 * x, value);
    }
}

// Byte plane k of a 32-bit row holds byte k of every sample.
void JoinBytePlanes(const std::uint8_t* planes, std::int64_t width, std::uint8_t* samples)
{
    const std::uint8_t* p0 = planes;
    const std::uint8_t* p1 = planes + width;
    const std::uint8_t* p2 = planes + 2 * width;
    const std::uint8_t* p3 = planes + 3 * width;
    for (std::int64_t x = 0; x < width; ++x) {
        samples[4 * x] = p0[x];
        samples[4 * x + 1] = p1[x];
        samples[4 * x + 2] = p2[x];
        samples[4 * x + 3] = p3[x];
    }
}

void SplitBytePlanes(const std::uint8_t* samples, std::int64_t width, std::uint8_t* planes)
{
    std::uint8_t* p0 = planes;
    std::uint8_t* p1 = planes + width;
    std::uint8_t* p2 = planes + 2 * width;
    std::uint8_t* p3 = planes + 3 * width;
    for (std::int64_t x = 0; x < width; ++x) {
        p0[x] = samples[4 * x];
        p1[x] = samples[4 * x + 1];
        p2[x] = samples[4 * x + 2];
        p3[x] = samples[4 * x + 3];
    }
}

// Runs before the callers' return for an empty plane, so a wrong depth fails even without rows,
// and their default case can only mean depth 32.
void CheckDepth(std::uint16_t depth)
{
    if (depth != psd::kDepth8 && depth != psd::kDepth16 && depth != psd::kDepth32) {
        Fail(ZQPSD_ERR_INVALID);
    }
}

}  // namespace

std::size_t PredictionScratchSize(std::int64_t width, std::uint16_t depth)
{
    // The width test keeps a negative width from turning into a huge unsigned size.
    return depth == psd::kDepth32 && width > 0 ? 4 * static_cast<std::size_t>(width) : 0;
}

void UndoPrediction(std::uint8_t* samples, std::int64_t width, std::int64_t height,
                    std::uint16_t depth, std::uint8_t* scratch)
{
    CheckDepth(depth);
    if (width <= 0 || height <= 0) return;
    const std::int64_t rowBytes = width * (depth / 8);
    for (std::int64_t y = 0; y < height; ++y) {
        std::uint8_t* row = samples + y * rowBytes;
        switch (depth) {
            case psd::kDepth8: SumBytes(row, width, row); break;
            case psd::kDepth16: SumSamples16(row, width); break;
            default:
                // The sum runs over all 4 x width bytes, so the last byte of one plane carries
                // into the next. Joining needs a separate source: writing samples into row would
                // overwrite plane bytes not yet read.
                SumBytes(row, rowBytes, scratch);
                JoinBytePlanes(scratch, width, row);
                break;
        }
    }
}

void ApplyPrediction(std::uint8_t* samples, std::int64_t width, std::int64_t height,
                     std::uint16_t depth, std::uint8_t* scratch)
{
    CheckDepth(depth);
    if (width <= 0 || height <= 0) return;
    const std::int64_t rowBytes = width * (depth / 8);
    for (std::int64_t y = 0; y < height; ++y) {
        std::uint8_t* row = samples + y * rowBytes;
        switch (depth) {
            case psd::kDepth8: DifferenceBytes(row, width); break;
            case psd::kDepth16: DifferenceSamples16(row, width); break;
            default:
                SplitBytePlanes(row, width, scratch);
                DifferenceBytes(scratch, rowBytes);
                std::memcpy(row, scratch, static_cast<std::size_t>(rowBytes));
                break;
        }
    }
}

}  // namespace zq
