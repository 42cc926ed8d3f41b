// One plane read row after row, for decoding several planes side by side:
// raw rows where they lie in the file (or in the memory a ZIP plane was
// inflated into), PackBits rows decoded into a buffer. Its layout is worked
// out up front from the row counts, so that the plane after it can be found
// without decoding it, and a row range can start anywhere. Rows are bytes:
// an extent's width is the bytes of a row (samples x bytes per sample, or
// the packed bytes of a bitmap row).
#pragma once

#include "format/byte_cursor.h"
#include "reader/plane_decode.h"

#include <cstdint>

namespace zq {

class CZqPlaneRows {
public:
    // Lays out the plane whose row counts (RLE) or samples (raw) begin at
    // `counts`, and whose encoded rows begin at `rows` (RLE); a row count
    // is countBytes wide (2, or 4 in PSB). Returns false when the plane's
    // rows cannot be walked in order (a negative row count): the
    // plane-by-plane decode must then judge it. The file must already be
    // known to hold MinEncodedSize bytes of it.
    bool Prepare(const CZqByteCursor& file, std::uint16_t compression, std::int64_t counts,
                 std::int64_t rows, const PlaneExtent& extent, std::int64_t countBytes = 2);
    // Rows of samples in memory, one after another.
    void PrepareInMemory(const std::uint8_t* samples, const PlaneExtent& extent);

    // The first byte after the plane's data (in the file).
    std::int64_t End() const { return end_; }
    const PlaneExtent& Extent() const { return extent_; }

    // Goes to row y; the rows from there on follow one after another.
    void Seek(std::int64_t y);
    // The bytes of the next row: raw where they lie, RLE decoded into
    // buffer (width + kRowSlack bytes). Raises 310 or 303 for a row that
    // does not decode.
    const std::uint8_t* Next(std::uint8_t* buffer);

private:
    std::int64_t CountAt(std::int64_t y) const;

    const CZqByteCursor* file_ = nullptr;
    const std::uint8_t* base_ = nullptr;  // raw: where offsets count from
    bool rle_ = false;
    std::int64_t countBytes_ = 2;
    PlaneExtent extent_{0, 0};
    std::int64_t counts_ = 0;  // RLE: the row counts; raw: the samples
    std::int64_t rows_ = 0;    // RLE: the first encoded row
    std::int64_t end_ = 0;
    std::int64_t row_ = 0;  // the next row
    std::int64_t at_ = 0;   // where the next row's data begins
};

}  // namespace zq
