/*
 * Gathers one byte of every 4-byte pixel into a contiguous run of samples, in SSE2 blocks where
 * available and singly for the remainder.
 */
#include "writer/pick_channel.h"

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define ZQPSD_PICK_SSE2 1
#endif

namespace zq {

void PickChannel(const std::uint8_t* pixels, std::uint64_t count, std::size_t byte,
                 std::uint8_t* samples)
{
    std::uint64_t k = 0;
#ifdef ZQPSD_PICK_SSE2
    // Sixteen pixels at a time: the byte shifted to the bottom of each
    // 32-bit pixel, then the pixels narrowed to bytes.
    const __m128i shift = _mm_cvtsi32_si128(static_cast<int>(8 * byte));
    // Clears the channels above the wanted byte. Values then stay within 0 to 255, so the signed
    // saturating packs below pass them unchanged.
    const __m128i low = _mm_set1_epi32(0xFF);
    // Only whole blocks are read, so no load passes the last pixel: with count 37, this covers 0
    // to 31 and the loop below 32 to 36.
    for (; k + 16 <= count; k += 16) {
        const auto* in = reinterpret_cast<const __m128i*>(pixels + 4 * k);
        const __m128i p0 = _mm_and_si128(_mm_srl_epi32(_mm_loadu_si128(in), shift), low);
        const __m128i p1 = _mm_and_si128(_mm_srl_epi32(_mm_loadu_si128(in + 1), shift), low);
        const __m128i p2 = _mm_and_si128(_mm_srl_epi32(_mm_loadu_si128(in + 2), shift), low);
        const __m128i p3 = _mm_and_si128(_mm_srl_epi32(_mm_loadu_si128(in + 3), shift), low);
        const __m128i words = _mm_packs_epi32(p0, p1);
        const __m128i words2 = _mm_packs_epi32(p2, p3);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(samples + k), _mm_packus_epi16(words, words2));
    }
#endif
    for (; k < count; ++k) samples[k] = pixels[4 * k + byte];
}

}  // namespace zq
