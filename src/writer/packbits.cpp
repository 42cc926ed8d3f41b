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

// Bit k set when row[at + k] equals the byte after it, for the 64 bytes from
// `at` on; a byte without one after it in the row reads 0.
std::uint64_t EqualMask(const std::uint8_t* row, std::size_t at, std::size_t count)
{
#ifdef ZQPSD_PACKBITS_SSE2
    if (at + 65 <= count) {
        std::uint64_t mask = 0;
        for (int part = 0; part < 4; ++part) {
            const std::uint8_t* here = row + at + 16 * part;
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(here));
            const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(here + 1));
            const auto equal =
                static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, next)));
            mask |= std::uint64_t{equal} << (16 * part);
        }
        return mask;
    }
#endif
    std::uint64_t mask = 0;
    for (std::size_t k = 0; k < 64 && at + k + 1 < count; ++k) {
        if (row[at + k] == row[at + k + 1]) mask |= std::uint64_t{1} << k;
    }
    return mask;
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
        if (literalLength <= kPackBitsSlack) {
            std::memcpy(out, row + literalStart, kPackBitsSlack);
        } else {
            std::memcpy(out, row + literalStart, literalLength);
        }
        out += literalLength;
        literalLength = 0;
    };
    const auto emitRepeat = [&](std::uint8_t value, std::size_t copies) {
        *out++ = static_cast<std::uint8_t>(257 - copies);
        *out++ = value;
    };

    // Bytes each unlike the next join the pending literal one after another,
    // which goes out whenever it holds 128.
    const auto addLone = [&](std::size_t at, std::size_t lone) {
        while (lone > 0) {
            if (literalLength == kLongestRun) emitLiteral();
            if (literalLength == 0) literalStart = at;
            const std::size_t take = std::min(lone, kLongestRun - literalLength);
            literalLength += take;
            at += take;
            lone -= take;
        }
    };
    // A run of two or more equal bytes.
    const auto addRun = [&](std::size_t at, std::size_t run) {
        const std::uint8_t value = row[at];
        // The run's first byte joins the pending literal, or starts one.
        if (literalLength == kLongestRun) emitLiteral();
        if (literalLength == 0) literalStart = at;
        ++literalLength;

        // An equal pair after a literal of two or more: the literal ends with
        // the first byte, the second is a lone byte.
        std::size_t rest = run;  // bytes of the run from the lone byte on
        if (literalLength >= 2) {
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
    };

    // The row is walked a window of 64 bytes at a time: which bytes equal
    // the one after them says where each stretch of lone bytes and each run
    // ends, for as many as the window shows whole.
    for (std::size_t at = 0; at < count;) {
        const std::uint64_t equal = EqualMask(row, at, count);
        std::size_t used = 0;
        while (at < count && used < 64) {
            const std::uint64_t here = equal >> used;
            const std::size_t seen = 64 - used;
            if ((here & 1) == 0) {
                const std::size_t lone = std::min<std::size_t>(
                    here != 0 ? static_cast<std::size_t>(std::countr_zero(here)) : seen,
                    count - at);
                addLone(at, lone);
                at += lone;
                used += lone;
                continue;
            }
            const auto pairs = static_cast<std::size_t>(std::countr_one(here));
            if (pairs >= seen) {
                // The run goes on past the window: from a window of its own,
                // or, when it fills that too, by its own length.
                if (used > 0) break;
                const std::size_t run = RunLength(row, at, count);
                addRun(at, run);
                at += run;
                break;
            }
            addRun(at, pairs + 1);
            at += pairs + 1;
            used += pairs + 1;
        }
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
