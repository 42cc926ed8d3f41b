#include "writer/packbits.h"

#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define ZQPSD_PACKBITS_SSE2 1
#endif

namespace zq {

namespace {

constexpr std::size_t kLongestRun = psd::kLongestRun;

// Length of the run of bytes equal to row[at] that starts at `at`, eight
// bytes at a time where the row allows.
std::size_t RunLength(const std::uint8_t* row, std::size_t at, std::size_t count)
{
    const std::uint8_t value = row[at];
    const std::uint64_t pattern = 0x0101010101010101ull * value;
    std::size_t end = at + 1;
    while (end + 8 <= count) {
        std::uint64_t word;
        std::memcpy(&word, row + end, 8);
        const std::uint64_t differ = word ^ pattern;
        if (differ != 0) {
            // The first differing byte in memory order.
            if constexpr (std::endian::native == std::endian::little) {
                return end + static_cast<std::size_t>(std::countr_zero(differ) / 8) - at;
            } else {
                return end + static_cast<std::size_t>(std::countl_zero(differ) / 8) - at;
            }
        }
        end += 8;
    }
    while (end < count && row[end] == value) ++end;
    return end - at;
}

// How many bytes from `at` on are each unlike the byte after them (the last
// byte of the row counts as such), sixteen at a time where the row allows.
std::size_t LoneBytes(const std::uint8_t* row, std::size_t at, std::size_t count)
{
    std::size_t end = at;
#ifdef ZQPSD_PACKBITS_SSE2
    while (end + 17 <= count) {
        const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + end));
        const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + end + 1));
        const int equal = _mm_movemask_epi8(_mm_cmpeq_epi8(here, next));
        if (equal != 0)
            return end + static_cast<std::size_t>(std::countr_zero(static_cast<unsigned>(equal))) -
                   at;
        end += 16;
    }
#endif
    while (end + 1 < count && row[end] != row[end + 1]) ++end;
    if (end + 1 == count) ++end;  // the last byte has none after it
    return end - at;
}

}  // namespace

std::size_t PackBitsEncode(const std::uint8_t* row, std::size_t count, std::uint8_t* out)
{
    // The encoder works run by run of equal bytes, with the result of a
    // byte-by-byte machine that keeps one pending run: a literal grows by
    // every byte that differs from the one before; an equal pair after a
    // literal of two or more bytes ends it with its first byte; a lone byte
    // followed by its equal becomes a repeat; a run is emitted as soon as it
    // reaches 128 bytes.
    std::uint8_t* const first = out;
    std::size_t literalStart = 0;
    std::size_t literalLength = 0;  // 0: no literal pending
    const auto emitLiteral = [&] {
        *out++ = static_cast<std::uint8_t>(literalLength - 1);
        std::memcpy(out, row + literalStart, literalLength);
        out += literalLength;
        literalLength = 0;
    };
    const auto emitRepeat = [&](std::uint8_t value, std::size_t copies) {
        *out++ = static_cast<std::uint8_t>(257 - copies);
        *out++ = value;
    };

    for (std::size_t at = 0; at < count;) {
        // Bytes each unlike the next join the pending literal one after
        // another, which goes out whenever it holds 128.
        for (std::size_t lone = LoneBytes(row, at, count); lone > 0;) {
            if (literalLength == kLongestRun) emitLiteral();
            if (literalLength == 0) literalStart = at;
            const std::size_t take = std::min(lone, kLongestRun - literalLength);
            literalLength += take;
            at += take;
            lone -= take;
        }
        if (at == count) break;

        // A run of two or more equal bytes.
        const std::size_t run = RunLength(row, at, count);
        const std::uint8_t value = row[at];
        // The run's first byte joins the pending literal, or starts one.
        if (literalLength == kLongestRun) emitLiteral();
        if (literalLength == 0) literalStart = at;
        ++literalLength;

        // An equal pair after a literal of two or more: the literal ends with
        // the first byte, the second is a lone byte.
        std::size_t rest = run;  // bytes of the run from the lone byte on
        if (run >= 2 && literalLength >= 2) {
            emitLiteral();
            literalStart = at + 1;
            literalLength = 1;
            rest = run - 1;
        }
        // A lone byte and its equals: repeats of up to 128, of which a single
        // byte left over begins a new literal.
        if (rest >= 2) {
            literalLength = 0;
            for (; rest > kLongestRun; rest -= kLongestRun) emitRepeat(value, kLongestRun);
            if (rest >= 2) {
                emitRepeat(value, rest);
            } else {
                literalStart = at + run - 1;
                literalLength = 1;
            }
        }
        at += run;
    }
    if (literalLength > 0) emitLiteral();
    return static_cast<std::size_t>(out - first);
}

std::size_t BuildConstantRow(std::uint8_t value, std::uint64_t width, std::uint8_t* out)
{
    const std::uint64_t fullRuns = width / kLongestRun;
    const std::uint64_t rest = width % kLongestRun;
    std::uint8_t* at = out;
    for (std::uint64_t k = 0; k < fullRuns; ++k) {
        at[0] = 0x81;
        at[1] = value;
        at += 2;
    }
    if (rest > 0) {
        // 1 - r as a signed byte: a repeat of r for r >= 2, the literal
        // header 00 for a single byte.
        at[0] = static_cast<std::uint8_t>(1 - rest);
        at[1] = value;
        at += 2;
    }
    return static_cast<std::size_t>(at - out);
}

}  // namespace zq
