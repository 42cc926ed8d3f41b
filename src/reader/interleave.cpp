/*
 * Weaves four byte planes into four-byte pixels, in blocks where SSE2 is available and singly
 * otherwise, with both loops sharing the index k.
 */
#include "reader/interleave.h"

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define ZQPSD_INTERLEAVE_SSE2 1
#endif

namespace zq {

// Reads exactly `count` bytes of each plane and writes 4 * count; a count of zero or less writes
// nothing.
void InterleavePixels(std::uint8_t* pixels, const std::uint8_t* const samples[4],
                      std::int64_t count)
{
    const std::uint8_t* const s0 = samples[0];
    const std::uint8_t* const s1 = samples[1];
    const std::uint8_t* const s2 = samples[2];
    const std::uint8_t* const s3 = samples[3];
    std::int64_t k = 0;
#ifdef ZQPSD_INTERLEAVE_SSE2
    // Sixteen pixels at a time: bytes 0 and 1 paired, bytes 2 and 3 paired,
    // then the pairs joined into pixels.
    for (; k + 16 <= count; k += 16) {
        // Unaligned loads and stores, so neither planes nor pixels need 16-byte alignment.
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s0 + k));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s1 + k));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s2 + k));
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s3 + k));
        // The low half holds a0 b0 a1 b1 up to a7 b7, the high half pixels 8 to 15.
        const __m128i abLow = _mm_unpacklo_epi8(a, b);
        const __m128i abHigh = _mm_unpackhi_epi8(a, b);
        const __m128i cdLow = _mm_unpacklo_epi8(c, d);
        const __m128i cdHigh = _mm_unpackhi_epi8(c, d);
        auto* out = reinterpret_cast<__m128i*>(pixels + 4 * k);
        // Joining 16-bit units keeps each pair whole: a0 b0 c0 d0 comes first, and the four stores
        // hold four pixels each, in order.
        _mm_storeu_si128(out, _mm_unpacklo_epi16(abLow, cdLow));
        _mm_storeu_si128(out + 1, _mm_unpackhi_epi16(abLow, cdLow));
        _mm_storeu_si128(out + 2, _mm_unpacklo_epi16(abHigh, cdHigh));
        _mm_storeu_si128(out + 3, _mm_unpackhi_epi16(abHigh, cdHigh));
    }
#endif
    // With count 35 the blocks stop at k = 32, leaving three pixels here.
    for (; k < count; ++k) {
        std::uint8_t* pixel = pixels + 4 * k;
        pixel[0] = s0[k];
        pixel[1] = s1[k];
        pixel[2] = s2[k];
        pixel[3] = s3[k];
    }
}

}  // namespace zq
