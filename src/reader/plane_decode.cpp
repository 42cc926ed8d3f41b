#include "reader/plane_decode.h"

#include <algorithm>
#include <cstring>

namespace zq {

namespace {

[[noreturn]] void FailRow()
{
    Fail(ZQPSD_ERR_BAD_RLE);
}

// The part of a run that covers samples [start, start + n) of its row and
// lies in `kept`, as offsets into the run and into the kept samples.
struct KeptPart {
    std::int64_t fromRun;
    std::int64_t toKept;
    std::int64_t count;
};

KeptPart Overlap(std::int64_t start, std::int64_t n, ColumnSpan kept)
{
    const std::int64_t from = std::max(start, kept.first);
    const std::int64_t to = std::min(start + n, kept.last);
    return KeptPart{from - start, from - kept.first, to > from ? to - from : 0};
}

}  // namespace

std::optional<PlaneExtent> GetPlaneExtent(const RECT& rect)
{
    const PlaneExtent extent{ZqPsd_RectWidth(&rect), ZqPsd_RectHeight(&rect)};
    if (extent.width == 0 || extent.height == 0) return extent;
    if (extent.width < 0 || extent.height < 0) return std::nullopt;
    if (extent.height > INT32_MAX / extent.width) return std::nullopt;
    return extent;
}

std::int64_t MinEncodedSize(std::uint16_t compression, const PlaneExtent& extent)
{
    if (!extent.HasSamples()) {
        return compression == psd::kCompressionRaw || extent.height <= 0 ? 0 : 2 * extent.height;
    }
    if (compression == psd::kCompressionRaw) return extent.Samples();
    const std::int64_t runsPerRow = (extent.width + psd::kLongestRun - 1) / psd::kLongestRun;
    return 2 * extent.height + 2 * runsPerRow * extent.height;
}

void DecodeRleRow(const CZqByteCursor& file, std::int64_t at, std::int64_t count,
                  std::int64_t width, ColumnSpan kept, std::uint8_t* out)
{
    const std::uint8_t* const data = file.Data();
    const std::int64_t size = file.Size();
    const std::int64_t rowEnd = at + count;
    std::int64_t produced = 0;
    while (at < rowEnd) {
        if (at < 0 || at >= size) CZqByteCursor::Fail();
        const std::uint8_t header = data[at++];
        if (header == psd::kRleNoOp) break;  // ends the row; the rest is skipped
        if (header < psd::kRleNoOp) {
            const std::int64_t n = std::int64_t{header} + 1;
            if (produced + n > width) FailRow();
            if (n > size - at) CZqByteCursor::Fail();
            const KeptPart part = Overlap(produced, n, kept);
            if (part.count > 0) {
                std::memcpy(out + part.toKept, data + at + part.fromRun,
                            static_cast<std::size_t>(part.count));
            }
            at += n;
            produced += n;
        } else {
            const std::int64_t n = 257 - std::int64_t{header};
            if (produced + n > width) FailRow();
            if (at >= size) CZqByteCursor::Fail();
            const KeptPart part = Overlap(produced, n, kept);
            if (part.count > 0) {
                std::memset(out + part.toKept, data[at], static_cast<std::size_t>(part.count));
            }
            at += 1;
            produced += n;
        }
    }
    if (produced != width) FailRow();
}

void DecodeWholeRleRow(const CZqByteCursor& file, std::int64_t at, std::int64_t count,
                       std::int64_t width, std::uint8_t* out)
{
    // The same checks and outcome as DecodeRleRow, with short runs copied or
    // filled 16 bytes at a time into the row's slack.
    const std::uint8_t* const data = file.Data();
    const std::int64_t size = file.Size();
    const std::int64_t rowEnd = at + count;
    std::uint8_t* const first = out;
    std::uint8_t* const last = out + width;
    while (at < rowEnd) {
        if (at < 0 || at >= size) CZqByteCursor::Fail();
        const std::uint8_t header = data[at++];
        if (header == psd::kRleNoOp) break;  // ends the row; the rest is skipped
        if (header < psd::kRleNoOp) {
            const std::int64_t n = std::int64_t{header} + 1;
            if (n > last - out) FailRow();
            if (n > size - at) CZqByteCursor::Fail();
            if (n <= kRowSlack && size - at >= kRowSlack) {
                std::memcpy(out, data + at, kRowSlack);
            } else {
                std::memcpy(out, data + at, static_cast<std::size_t>(n));
            }
            at += n;
            out += n;
        } else {
            const std::int64_t n = 257 - std::int64_t{header};
            if (n > last - out) FailRow();
            if (at >= size) CZqByteCursor::Fail();
            const std::uint8_t value = data[at++];
            std::memset(out, value, static_cast<std::size_t>(n <= kRowSlack ? kRowSlack : n));
            out += n;
        }
    }
    if (out - first != width) FailRow();
}

}  // namespace zq
