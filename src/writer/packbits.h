// PackBits, the run-length coding of PSD compression method 1, as the writer
// produces it. Every table entry of a stored channel is 16-bit, so a row
// whose encoding is longer than psd::kLongestRleRow cannot be stored this
// way.
#pragma once

#include "format/psd_format.h"

#include <cstddef>
#include <cstdint>

namespace zq {

// The most bytes PackBitsEncode writes for count input bytes: three for
// every two (alternating equal pairs split as 01 a b, 01 b c, ...), rounded
// up.
inline constexpr std::size_t PackBitsBound(std::size_t count)
{
    return count + (count + 1) / 2;
}

// Bytes past the end of a row, and past the end of the room for its
// encoding, that the encoder may read or write: short literals are copied
// with one fixed 16-byte move.
inline constexpr std::size_t kPackBitsSlack = 16;

// Encodes count >= 1 bytes of row into out and returns the encoded length.
// row must be readable for count + kPackBitsSlack bytes and out writable for
// PackBitsBound(count) + kPackBitsSlack.
// One pending run, either literal (1..128 bytes) or repeat (2..128 copies):
// a run is emitted as soon as it reaches 128; an equal pair that follows a
// literal run of two or more bytes ends that run with its first byte and
// starts the next with its second.
std::size_t PackBitsEncode(const std::uint8_t* row, std::size_t count, std::uint8_t* out);

// The encoded row of width equal bytes of value, exactly as PackBitsEncode
// would give it: 0x81 value for every 128 bytes, then one two-byte run for
// the remaining r bytes (a repeat of r, or the literal 00 value for r = 1).
// Returns its length, 2 x ceil(width / 128).
std::size_t BuildConstantRow(std::uint8_t value, std::uint64_t width, std::uint8_t* out);

// The length of one constant encoded row of width bytes.
inline constexpr std::uint64_t ConstantRowLength(std::uint64_t width)
{
    constexpr std::uint64_t kRun = psd::kLongestRun;
    return 2 * ((width + kRun - 1) / kRun);
}

// The size of a channel group whose samples are all one value, as the
// writer stores it: one tag, then RLE rows of constant runs, or raw rows
// when such a row would not fit its 16-bit table entry.
inline constexpr std::uint64_t ConstantPlanesSize(std::uint64_t width, std::uint64_t height,
                                                  std::uint64_t planes)
{
    const std::uint64_t row = ConstantRowLength(width);
    if (row > psd::kLongestRleRow) return 2 + planes * width * height;
    return 2 + planes * height * (2 + row);
}

}  // namespace zq
