// The sRGB transfer function (IEC 61966-2-1), from linear light to 8-bit
// codes: what 32-bit documents and Lab colours need to become 8-bit RGB.
#pragma once

#include <array>
#include <cstdint>

namespace zq {

// The transfer function and its inverse, in double precision.
double EncodeSrgb(double linear);
double DecodeSrgb(double encoded);

// Encodes linear values to 8-bit codes, round(255 x EncodeSrgb(v)) exactly,
// with v clamped to [0, 1] first (NaN taken as 0). Get it once per row: the
// encoding itself is a table look-up and one comparison.
class CZqSrgbEncoder {
public:
    static const CZqSrgbEncoder& Get();

    std::uint8_t operator()(float v) const
    {
        const float clamped = v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f;
        const int code = code_[static_cast<int>(clamped * kCells)];
        return static_cast<std::uint8_t>(code + (clamped >= lower_[code + 1] ? 1 : 0));
    }

private:
    // A table of 4096 cells over [0, 1] gives the code at each cell's start;
    // the steepest part of the curve (12.92 x 255 codes per unit, near
    // black) climbs 0.8 of a code in a cell, so at most one code boundary
    // lies inside a cell and one comparison with it gives the exact code.
    static constexpr int kCells = 4096;
    CZqSrgbEncoder();

    // lower_[k]: the least linear value whose code is k (k = 1..255);
    // lower_[0] is 0 and lower_[256] above every value.
    std::array<float, 257> lower_;
    std::array<std::uint8_t, kCells + 1> code_;
};

}  // namespace zq
