#include "reader/plane_decode.h"

#include <algorithm>
#include <cstring>

namespace zq {

namespace {

[[noreturn]] void FailRow()
{
    ZQ_FAIL(ZQPSD_ERR_BAD_RLE, "run-length data does not fit its rows");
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

std::optional<PlaneExtent> GetPlaneExtent(const Rect& rect)
{
    const PlaneExtent extent{rect.Width(), rect.Height()};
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

namespace {

// The walk over one PackBits row that both row decoders share: every run is
// checked before it is used (310 when the row would pass its width, 303 when
// the run reaches past the end of the file) and handed to the writer as
// literal(source, n, start) or repeat(value, n, start), start being the
// first sample it makes.
template <typename Literal, typename Repeat>
void WalkRow(const CZqByteCursor& file, std::int64_t at, std::int64_t count, std::int64_t width,
             Literal&& literal, Repeat&& repeat)
{
    const std::uint8_t* const data = file.Data();
    const std::int64_t size = file.Size();
    const std::int64_t rowEnd = at + count;
    std::int64_t produced = 0;
    while (at < rowEnd) {
        if (at < 0 || at >= size) CZqByteCursor(data, size, at).Fail();
        const std::uint8_t header = data[at++];
        if (header == psd::kRleNoOp) break;  // ends the row; the rest is skipped
        if (header < psd::kRleNoOp) {
            const std::int64_t n = std::int64_t{header} + 1;
            if (produced + n > width) FailRow();
            if (n > size - at) CZqByteCursor(data, size, at + n).Fail();
            literal(data + at, n, produced, size - at);
            at += n;
            produced += n;
        } else {
            const std::int64_t n = 257 - std::int64_t{header};
            if (produced + n > width) FailRow();
            if (at >= size) CZqByteCursor(data, size, at).Fail();
            repeat(data[at], n, produced);
            at += 1;
            produced += n;
        }
    }
    if (produced != width) FailRow();
}

}  // namespace

void DecodeRleRow(const CZqByteCursor& file, std::int64_t at, std::int64_t count,
                  std::int64_t width, ColumnSpan kept, std::uint8_t* out)
{
    WalkRow(
        file, at, count, width,
        [&](const std::uint8_t* source, std::int64_t n, std::int64_t start, std::int64_t) {
            const KeptPart part = Overlap(start, n, kept);
            if (part.count > 0) {
                std::memcpy(out + part.toKept, source + part.fromRun,
                            static_cast<std::size_t>(part.count));
            }
        },
        [&](std::uint8_t value, std::int64_t n, std::int64_t start) {
            const KeptPart part = Overlap(start, n, kept);
            if (part.count > 0)
                std::memset(out + part.toKept, value, static_cast<std::size_t>(part.count));
        });
}

void DecodeWholeRleRow(const CZqByteCursor& file, std::int64_t at, std::int64_t count,
                       std::int64_t width, std::uint8_t* out)
{
    // Every run is one fixed-size move, which the compiler makes a few vector
    // stores: 16 bytes for a short run, 128 for a long one, into the row's
    // slack and, for a literal, from bytes the file has.
    constexpr std::int64_t kShort = 16;
    WalkRow(
        file, at, count, width,
        [&](const std::uint8_t* source, std::int64_t n, std::int64_t start, std::int64_t left) {
            if (n <= kShort && left >= kShort) {
                std::memcpy(out + start, source, kShort);
            } else if (left >= kRowSlack) {
                std::memcpy(out + start, source, kRowSlack);
            } else {
                std::memcpy(out + start, source, static_cast<std::size_t>(n));
            }
        },
        [&](std::uint8_t value, std::int64_t n, std::int64_t start) {
            if (n <= kShort) {
                std::memset(out + start, value, kShort);
            } else {
                std::memset(out + start, value, kRowSlack);
            }
        });
}

}  // namespace zq
