// Where a decode puts its pixels: the host's buffer, its row stride, the
// memory order of the four bytes of a pixel, and whether an enabled user
// mask scales the alpha.
#pragma once

#include "format/psd_format.h"

#include <cstddef>
#include <cstdint>

namespace zq {

enum class PixelOrder { Bgra, Rgba };

struct PixelTarget {
    std::uint8_t* pixels = nullptr;  // the first pixel of the image's top row
    std::int64_t stride = 0;         // bytes from one row to the next, >= 4 x width
    PixelOrder order = PixelOrder::Bgra;
    bool applyUserMask = true;
    // When not 0, the decode starts by making this many bytes from `pixels`
    // on opaque white, past the image too (the legacy buffer contract); when
    // 0, only the image's own pixels start white.
    std::size_t whiteBytes = 0;
    // Places the planes one by one, as the stored order says, however the
    // layout looks: the reference the faster decode is checked against.
    bool planeByPlane = false;

    // The byte of a pixel that a colour or transparency channel fills.
    std::size_t ByteOf(std::int16_t channel) const
    {
        const std::size_t bgra = psd::PixelByteOfChannel(channel);
        if (order == PixelOrder::Bgra || bgra == psd::kAlphaByte) return bgra;
        return psd::kRedByte - bgra;  // red and blue trade places
    }
    std::uint8_t* Row(std::int64_t row) const { return pixels + row * stride; }
};

}  // namespace zq
