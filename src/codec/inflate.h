// ZIP-compressed channel data is one zlib stream (RFC 1950) per plane, which
// inflates to exactly the plane's samples. The build chooses the inflate
// library (ZQPSD_INFLATE): libdeflate, which decodes a whole buffer in one
// call and is the faster, or zlib, which every platform has.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zq {

// Deflate cannot do better than 258 bytes for two bits (a length code and a
// distance code of one bit each), so a stream never inflates to more than
// 1032 times its size. A plane above that bound cannot come from its
// stream: refusing it before allocating the plane keeps a small file from
// asking for gigabytes.
inline constexpr std::size_t kMostInflateRatio = 1032;
constexpr bool InflateFits(std::size_t inSize, std::size_t outSize)
{
    return outSize / kMostInflateRatio + (outSize % kMostInflateRatio != 0 ? 1 : 0) <= inSize;
}

// The inflate library's state, made once and used for any number of
// streams, one at a time. Make it outside work guarded against faults of the
// mapping (platform/fault_guard.h): Inflate itself creates nothing that a
// jump out of it would leak, so it may read straight from the mapped file.
class CZqInflater {
public:
    CZqInflater();  // raises ZQPSD_ERR_NO_MEMORY
    ~CZqInflater();
    CZqInflater(const CZqInflater&) = delete;
    CZqInflater& operator=(const CZqInflater&) = delete;

    // Inflates the zlib stream in[0, inSize) into exactly out[0, outSize).
    // Raises ZQPSD_ERR_BAD_ZIP when the stream is corrupt (its checksum
    // included), ends before filling out, or holds more than outSize bytes;
    // out may then hold anything. Bytes after the stream's end are ignored.
    // An empty plane (outSize 0) needs no stream.
    void Inflate(const std::uint8_t* in, std::size_t inSize, std::uint8_t* out,
                 std::size_t outSize);

private:
    void* state_;
};

// The same with an inflater of its own, for a single stream.
void InflateZlib(const std::uint8_t* in, std::size_t inSize, std::uint8_t* out,
                 std::size_t outSize);

}  // namespace zq
