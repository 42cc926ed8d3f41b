// Native samples to 8-bit RGBA, for every colour mode and depth. Native
// samples are what the library hands out: per pixel the colour samples in
// the file's channel order, then the transparency sample when there is one;
// uint8 at depth 8, uint16 in host order at 16, float at 32, and at depth 1
// one uint8 per pixel, the file's bit (1 black, 0 white). docs/colour.md
// gives the rules and how they compare with other readers'.
#pragma once

#include <cstdint>

namespace zq {

struct ColorInfo {
    std::uint16_t mode;   // psd::ColorMode of the header
    std::uint16_t depth;  // 1, 8, 16 or 32
    // Colour samples per pixel before the transparency: at least the mode's
    // own (bitmap, grey, duotone and indexed 1, RGB and Lab 3, CMYK 4,
    // multichannel 1); further ones (spot channels) are skipped.
    int colorChannels;
    bool hasAlpha;  // a transparency sample follows the colour samples
    // Indexed: the colour mode data, 256 reds, 256 greens, 256 blues.
    const std::uint8_t* palette;
    // Indexed: the palette entry that shows transparent, or -1.
    int transparentIndex;
};

// Whether ToRgba8 takes the description: a known mode and depth, enough
// colour channels, a palette for indexed documents; indexed and bitmap
// documents have one depth each (8 and 1).
bool CanConvertToRgba8(const ColorInfo& info);

// Converts `count` pixels of native samples to straight (not premultiplied)
// RGBA, four bytes a pixel. Raises ZQPSD_ERR_INVALID for a description that
// CanConvertToRgba8 refuses.
void ToRgba8(const ColorInfo& info, const void* native, std::int64_t count, std::uint8_t* rgba);

// count samples of depth 8, 16 or 32 to 8-bit levels, as ToRgba8 takes
// transparency (a mask, for one).
void SamplesToLevels(std::uint16_t depth, const void* native, std::int64_t count,
                     std::uint8_t* levels);

// Only the transparency byte of each RGBA pixel, as ToRgba8 gives it (an
// ICC conversion makes the colour).
void AlphaToRgba8(const ColorInfo& info, const void* native, std::int64_t count,
                  std::uint8_t* rgba);

}  // namespace zq
