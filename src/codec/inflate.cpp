#include "codec/inflate.h"

#include "common/error.h"
#include "zqpsd_status.h"

#include <algorithm>
#include <climits>

#if defined(ZQPSD_INFLATE_LIBDEFLATE)
#include <libdeflate.h>
#elif defined(ZQPSD_INFLATE_ZLIB)
#include <zlib.h>
#else
#error "ZQPSD_INFLATE_LIBDEFLATE or ZQPSD_INFLATE_ZLIB names the inflate library"
#endif

namespace zq {

#if defined(ZQPSD_INFLATE_LIBDEFLATE)

CZqInflater::CZqInflater() : state_(libdeflate_alloc_decompressor())
{
    if (state_ == nullptr) Fail(ZQPSD_ERR_NO_MEMORY);
}

CZqInflater::~CZqInflater()
{
    libdeflate_free_decompressor(static_cast<libdeflate_decompressor*>(state_));
}

void CZqInflater::Inflate(const std::uint8_t* in, std::size_t inSize, std::uint8_t* out,
                          std::size_t outSize)
{
    if (outSize == 0) return;
    // Without a place for the output's length, anything but exactly outSize
    // bytes is a failure (short output or insufficient space).
    const libdeflate_result result = libdeflate_zlib_decompress(
        static_cast<libdeflate_decompressor*>(state_), in, inSize, out, outSize, nullptr);
    if (result != LIBDEFLATE_SUCCESS) Fail(ZQPSD_ERR_BAD_ZIP);
}

#else

namespace {

z_stream* Stream(void* state)
{
    return static_cast<z_stream*>(state);
}

}  // namespace

CZqInflater::CZqInflater() : state_(new z_stream{})
{
    if (inflateInit(Stream(state_)) != Z_OK) {
        delete Stream(state_);
        Fail(ZQPSD_ERR_NO_MEMORY);
    }
}

CZqInflater::~CZqInflater()
{
    inflateEnd(Stream(state_));
    delete Stream(state_);
}

void CZqInflater::Inflate(const std::uint8_t* in, std::size_t inSize, std::uint8_t* out,
                          std::size_t outSize)
{
    if (outSize == 0) return;
    z_stream& stream = *Stream(state_);
    if (inflateReset(&stream) != Z_OK) InternalError("inflateReset");
    // zlib counts in 32-bit units: larger buffers go in pieces.
    constexpr std::size_t kPiece = UINT_MAX;
    std::size_t inLeft = inSize;
    std::size_t outLeft = outSize;
    stream.next_in = const_cast<std::uint8_t*>(in);
    stream.next_out = out;
    // Once out is full, a byte of its own shows whether the stream holds
    // more: one that ends there (with a checksum that holds) gives none.
    bool full = false;
    std::uint8_t beyond = 0;
    for (;;) {
        if (stream.avail_in == 0 && inLeft > 0) {
            stream.avail_in = static_cast<uInt>(std::min(inLeft, kPiece));
            inLeft -= stream.avail_in;
        }
        if (stream.avail_out == 0 && !full) {
            if (outLeft > 0) {
                stream.avail_out = static_cast<uInt>(std::min(outLeft, kPiece));
                outLeft -= stream.avail_out;
            } else {
                full = true;
                stream.next_out = &beyond;
                stream.avail_out = 1;
            }
        }
        const int status = inflate(&stream, Z_NO_FLUSH);
        if (full && stream.avail_out == 0) Fail(ZQPSD_ERR_BAD_ZIP);  // longer than the plane
        if (status == Z_STREAM_END) {
            if (full || (stream.avail_out == 0 && outLeft == 0)) return;
            Fail(ZQPSD_ERR_BAD_ZIP);  // ended before filling the plane
        }
        if (status == Z_MEM_ERROR) Fail(ZQPSD_ERR_NO_MEMORY);
        // Z_BUF_ERROR: no progress is possible, the input ended early.
        if (status != Z_OK) Fail(ZQPSD_ERR_BAD_ZIP);
    }
}

#endif

void InflateZlib(const std::uint8_t* in, std::size_t inSize, std::uint8_t* out, std::size_t outSize)
{
    if (outSize == 0) return;
    CZqInflater inflater;
    inflater.Inflate(in, inSize, out, outSize);
}

}  // namespace zq
