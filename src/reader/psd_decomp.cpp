#include "reader/psd_decomp.h"

#include <cstring>

namespace zq {

std::optional<PlaneExtent> GetPlaneExtent(const RECT& rect)
{
    const PlaneExtent extent{std::int64_t{rect.right} - rect.left,
                             std::int64_t{rect.bottom} - rect.top};
    if (extent.width == 0 || extent.height == 0) return extent;
    if (extent.width < 0 || extent.height < 0) return std::nullopt;
    if (extent.height > INT32_MAX / extent.width) return std::nullopt;
    return extent;
}

std::int64_t MinEncodedSize(std::uint16_t compression, const PlaneExtent& extent)
{
    if (extent.width <= 0 || extent.height <= 0) {
        return compression == 0 || extent.height <= 0 ? 0 : 2 * extent.height;
    }
    if (compression == 0) return extent.Samples();
    const std::int64_t runsPerRow = (extent.width + 127) / 128;
    return 2 * extent.height + 2 * runsPerRow * extent.height;
}

std::vector<std::uint8_t>& CZqPsdDecomp::Scratch()
{
    // Shared by every reader of the process and released when the library
    // is unloaded.
    static std::vector<std::uint8_t> scratch;
    return scratch;
}

void CZqPsdDecomp::Reserve(std::int64_t samples)
{
    const auto wanted = static_cast<std::size_t>(samples < 1 ? 1 : samples);
    std::vector<std::uint8_t>& scratch = Scratch();
    if (scratch.size() >= wanted) return;
    // The old contents are meaningless between decodes, so the new buffer is
    // allocated fresh instead of grown by copying.
    std::vector<std::uint8_t> grown(wanted);
    scratch.swap(grown);
}

std::uint8_t* CZqPsdDecomp::GetBuffer()
{
    return Scratch().data();
}

const std::uint8_t* CZqPsdDecomp::Decode(std::uint16_t compression, PsdChannelCursor& cursor,
                                         const PlaneExtent& extent, const CZqByteCursor& file) const
{
    return compression == 0 ? CopyRaw(cursor, extent, file) : DecodeRle(cursor, extent, file);
}

const std::uint8_t* CZqPsdDecomp::DecodeRle(PsdChannelCursor& cursor, const PlaneExtent& extent,
                                            const CZqByteCursor& file) const
{
    const std::int64_t width = extent.width;
    const std::int64_t height = extent.height;
    if (height <= 0) return GetBuffer();
    // Only a file whose offsets disagree with its stored lengths reaches a
    // plane larger than the one sized at open.
    Reserve(extent.Samples());
    std::uint8_t* const plane = GetBuffer();
    std::uint8_t* out = plane;

    CZqByteCursor counts(file);
    counts.Seek(cursor.source);
    CZqByteCursor packed(file);
    packed.Seek(cursor.packedData);
    const auto fail = [] { throw CZqPsdDecompException{ZQPSD_ERR_BAD_RLE}; };

    for (std::int64_t row = 0; row < height; ++row) {
        const std::int64_t rowEnd = packed.Offset() + counts.I16();
        std::int64_t produced = 0;
        while (packed.Offset() < rowEnd) {
            const std::uint8_t header = packed.U8();
            if (header < 128) {
                const std::int64_t n = header + 1;
                produced += n;
                if (produced > width) fail();
                std::memcpy(out, packed.Take(n), static_cast<std::size_t>(n));
                out += n;
            } else if (header > 128) {
                const std::int64_t n = 257 - header;
                produced += n;
                if (produced > width) fail();
                std::memset(out, packed.U8(), static_cast<std::size_t>(n));
                out += n;
            } else {
                // 128 ends the row here; what is left of it is skipped.
                break;
            }
        }
        // A literal run may have read past the declared end; the next row
        // still starts there.
        packed.Seek(rowEnd);
        if (produced != width) fail();
    }
    cursor.source = counts.Offset();
    cursor.packedData = packed.Offset();
    return plane;
}

const std::uint8_t* CZqPsdDecomp::CopyRaw(PsdChannelCursor& cursor, const PlaneExtent& extent,
                                          const CZqByteCursor& file) const
{
    // Raw samples are used where they lie in the mapped file: nothing to
    // copy.
    CZqByteCursor samples(file);
    samples.Seek(cursor.source);
    const std::int64_t count = extent.width > 0 && extent.height > 0 ? extent.Samples() : 0;
    const std::uint8_t* at = samples.Take(count);
    cursor.source = cursor.packedData = samples.Offset();
    return at;
}

}  // namespace zq
