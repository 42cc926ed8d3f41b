// Channel planes: raw samples or PackBits rows, decoded from the mapped file.
#pragma once

#include "reader/byte_cursor.h"
#include "zqpsd.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace zq {

// The size of a plane rectangle. A plane whose sides cannot describe any
// buffer (one side negative while the other is not 0, or more than 2^31 - 1
// samples) has no extent.
struct PlaneExtent {
    std::int64_t width;
    std::int64_t height;
    std::int64_t Samples() const { return width * height; }
};
std::optional<PlaneExtent> GetPlaneExtent(const RECT& rect);

// The fewest bytes after a plane's compression code that can encode it:
// W x H raw; 2 x H row counts plus two bytes per 128 samples of every row for
// RLE. A plane with less file left than this cannot be valid.
std::int64_t MinEncodedSize(std::uint16_t compression, const PlaneExtent& extent);

// Where the next plane of a stream begins. For RLE, source walks the row
// counts and packedData the encoded rows; for raw data both stand at the
// next sample. Offsets are from the start of the file.
struct PsdChannelCursor {
    std::int64_t source;
    std::int64_t packedData;
    RECT rect;
};

class CZqPsdDecomp {
public:
    class CZqPsdDecompException {
    public:
        std::int32_t code;
    };

    CZqPsdDecomp() = default;
    virtual ~CZqPsdDecomp() = default;

    // Grows the process-wide scratch buffer to at least max(samples, 1)
    // bytes. It never shrinks.
    static void Reserve(std::int64_t samples);
    static std::uint8_t* GetBuffer();

    // Decodes the plane of the cursor's rectangle, which must have passed
    // GetPlaneExtent, and returns its samples, W x H bytes row after row:
    // RLE rows in the scratch buffer, raw samples straight from the file.
    // On success the cursor stands after the plane's data.
    const std::uint8_t* Decode(std::uint16_t compression, PsdChannelCursor& cursor,
                               const PlaneExtent& extent, const CZqByteCursor& file) const;

private:
    const std::uint8_t* DecodeRle(PsdChannelCursor& cursor, const PlaneExtent& extent,
                                  const CZqByteCursor& file) const;
    const std::uint8_t* CopyRaw(PsdChannelCursor& cursor, const PlaneExtent& extent,
                                const CZqByteCursor& file) const;

    static std::vector<std::uint8_t>& Scratch();
};

}  // namespace zq
