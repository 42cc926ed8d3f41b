// Packing a sub-rectangle of an image to the start of its own buffer, the
// copy that both pixel utilities end with.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace zq {

// Copies `rows` rows of `rowBytes` bytes, the first starting at byte
// `firstSource` and each next one `pitch` bytes further, to consecutive
// places from byte 0 on. A row's target never lies after its source (the
// sub-rectangle is at most as wide as the image and starts at or after it),
// so copying the rows in order from the top is safe; a row may overlap its
// own target, hence memmove.
inline void PackRows(std::uint8_t* pixels, std::size_t firstSource, std::size_t pitch,
                     std::size_t rowBytes, std::size_t rows)
{
    std::uint8_t* target = pixels;
    const std::uint8_t* source = pixels + firstSource;
    for (std::size_t y = 0; y < rows; ++y, target += rowBytes, source += pitch) {
        if (target != source) std::memmove(target, source, rowBytes);
    }
}

}  // namespace zq
