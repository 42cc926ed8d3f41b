// Channel planes as the file stores them: raw samples, or PackBits rows
// behind a table of 16-bit row byte counts. A plane is decoded a row at a
// time straight from the file and each row handed to the caller, so that
// decoding needs one row of memory, never a plane.
#pragma once

#include "common/rect.h"
#include "format/byte_cursor.h"
#include "format/psd_format.h"

#include <cstdint>
#include <optional>

namespace zq {

// The size of a plane rectangle. A plane whose sides cannot describe any
// buffer (one side negative while the other is not 0, or more than 2^31 - 1
// samples) has no extent.
struct PlaneExtent {
    std::int64_t width;
    std::int64_t height;
    std::int64_t Samples() const { return width * height; }
    bool HasSamples() const { return width > 0 && height > 0; }
};
std::optional<PlaneExtent> GetPlaneExtent(const Rect& rect);

// The fewest bytes after a plane's compression code that can encode it:
// W x H raw; 2 x H row counts plus two bytes per 128 samples of every row for
// RLE. A plane with less file left than this cannot be valid.
std::int64_t MinEncodedSize(std::uint16_t compression, const PlaneExtent& extent);

// Where the next plane of a stream begins, as offsets into the file. For RLE,
// rowCounts walks the table of row byte counts and rows the encoded rows; for
// raw data both stand at the next sample.
struct PlaneCursor {
    std::int64_t rowCounts;
    std::int64_t rows;
};

// The columns of a plane's rows that a decode hands on: [first, last).
struct ColumnSpan {
    std::int64_t first;
    std::int64_t last;
    std::int64_t Width() const { return last - first; }
};

// Decodes one PackBits row of `width` samples from the `count` bytes at
// offset `at` of the file, writing its samples of `kept` to out. A literal
// run may read past the row's declared end; the row is then still taken as
// ending there. Raises 310 when the runs do not make exactly `width`
// samples, 303 when they reach past the end of the file.
void DecodeRleRow(const CZqByteCursor& file, std::int64_t at, std::int64_t count,
                  std::int64_t width, ColumnSpan kept, std::uint8_t* out);

// The same for a whole row, as fast as the memory allows: out must have room
// for width + kRowSlack bytes, which runs may write past the row (every run
// is one fixed-size move of 16 or 128 bytes).
inline constexpr std::int64_t kRowSlack = psd::kLongestRun;
void DecodeWholeRleRow(const CZqByteCursor& file, std::int64_t at, std::int64_t count,
                       std::int64_t width, std::uint8_t* out);

// Decodes the plane at `cursor` (an extent that passed GetPlaneExtent) and
// hands each row's samples of `kept` to sink(row, samples): raw rows where
// they lie in the file, RLE rows decoded into rowBuffer, which holds at least
// kept.Width() bytes. sink(row, nullptr) stands for a row of which nothing is
// kept. On success the cursor stands after the plane's data.
template <typename Sink>
void DecodePlane(const CZqByteCursor& file, std::uint16_t compression, PlaneCursor& cursor,
                 const PlaneExtent& extent, ColumnSpan kept, std::uint8_t* rowBuffer, Sink&& sink)
{
    if (compression == psd::kCompressionRaw) {
        CZqByteCursor samples(file);
        samples.Seek(cursor.rowCounts);
        const std::int64_t count = extent.HasSamples() ? extent.Samples() : 0;
        const std::uint8_t* plane = samples.Take(count);
        if (count > 0 && kept.Width() > 0) {
            for (std::int64_t row = 0; row < extent.height; ++row) {
                sink(row, plane + row * extent.width + kept.first);
            }
        }
        cursor.rowCounts = cursor.rows = samples.Offset();
        return;
    }

    if (extent.height <= 0) return;
    CZqByteCursor counts(file);
    counts.Seek(cursor.rowCounts);
    std::int64_t rows = cursor.rows;
    for (std::int64_t row = 0; row < extent.height; ++row) {
        // A negative count is no PackBits row: it would move the rows back
        // over bytes already decoded.
        const std::int64_t count = counts.I16();
        if (count < 0)
            ZQ_FAIL(ZQPSD_ERR_BAD_RLE,
                    "run-length data does not fit its rows (a negative row count)");
        DecodeRleRow(file, rows, count, extent.width, kept, rowBuffer);
        rows += count;
        sink(row, kept.Width() > 0 ? rowBuffer : nullptr);
    }
    cursor.rowCounts = counts.Offset();
    cursor.rows = rows;
}

}  // namespace zq
