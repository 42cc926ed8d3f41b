/*
 * Steps through a plane's rows by offset, in the file or in a block of memory. Prepare checks the
 * row count table once and sums it; Seek and Next then reread counts through a bare pointer, so
 * Prepare must have returned true first.
 */
#include "reader/plane_rows.h"

namespace zq {

std::int64_t CZqPlaneRows::CountAt(std::int64_t y) const
{
    const std::uint8_t* count = file_->Data() + counts_ + countBytes_ * y;
    if (countBytes_ == 4) {
        // Big-endian and signed: a count with its top bit set comes out negative, which Prepare
        // turns away.
        return static_cast<std::int32_t>((std::uint32_t{count[0]} << 24) |
                                         (std::uint32_t{count[1]} << 16) |
                                         (std::uint32_t{count[2]} << 8) | count[3]);
    }
    return static_cast<std::int16_t>((count[0] << 8) | count[1]);
}

bool CZqPlaneRows::Prepare(const CZqByteCursor& file, std::uint16_t compression,
                           std::int64_t counts, std::int64_t rows, const PlaneExtent& extent,
                           std::int64_t countBytes)
{
    // Only the pointer is kept, so the cursor must outlive the rows.
    file_ = &file;
    base_ = file.Data();
    rle_ = compression != psd::kCompressionRaw;
    countBytes_ = countBytes;
    extent_ = extent;
    counts_ = counts;
    rows_ = rows;
    if (!rle_) {
        end_ = counts + (extent.HasSamples() ? extent.Samples() : 0);
        if (counts < 0 || end_ > file.Size()) CZqByteCursor(file.Data(), file.Size(), end_).Fail();
    } else {
        const std::int64_t height = extent.height > 0 ? extent.height : 0;
        // CountAt does no bounds check, so the whole table must lie in the file before the loop
        // reads it.
        if (counts < 0 || countBytes * height > file.Size() - counts) {
            CZqByteCursor(file.Data(), file.Size(), counts + countBytes * height).Fail();
        }
        std::int64_t total = 0;
        for (std::int64_t y = 0; y < height; ++y) {
            const std::int64_t count = CountAt(y);
            if (count < 0) return false;
            total += count;
        }
        end_ = rows + total;
    }
    row_ = 0;
    // Seek(0) leaves at_ alone when row_ is already 0, so an RLE plane needs it set here.
    at_ = rows;
    Seek(0);
    return true;
}

void CZqPlaneRows::PrepareInMemory(const std::uint8_t* samples, const PlaneExtent& extent)
{
    file_ = nullptr;
    base_ = samples;
    rle_ = false;
    extent_ = extent;
    counts_ = 0;
    rows_ = 0;
    end_ = 0;
    Seek(0);
}

void CZqPlaneRows::Seek(std::int64_t y)
{
    if (!rle_) {
        row_ = y;
        at_ = counts_ + y * extent_.width;
        return;
    }
    // Onwards from the row it is at, or from the first.
    if (y < row_) {
        row_ = 0;
        at_ = rows_;
    }
    // Row lengths vary, so the start is a running sum: with rows_ at 100 and counts 5 and 7, row 2
    // begins at 112.
    for (; row_ < y; ++row_) at_ += CountAt(row_);
}

const std::uint8_t* CZqPlaneRows::Next(std::uint8_t* buffer)
{
    const std::int64_t at = at_;
    if (!rle_) {
        at_ += extent_.width;
        ++row_;
        return base_ + at;
    }
    const std::int64_t count = CountAt(row_++);
    // Moves on before decoding, so a row that raises has already been passed.
    at_ += count;
    DecodeWholeRleRow(*file_, at, count, extent_.width, buffer);
    return buffer;
}

}  // namespace zq
