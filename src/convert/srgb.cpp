#include "convert/srgb.h"

#include <cmath>

namespace zq {

double EncodeSrgb(double linear)
{
    return linear <= 0.0031308 ? 12.92 * linear : 1.055 * std::pow(linear, 1.0 / 2.4) - 0.055;
}

double DecodeSrgb(double encoded)
{
    return encoded <= 0.04045 ? encoded / 12.92 : std::pow((encoded + 0.055) / 1.055, 2.4);
}

CZqSrgbEncoder::CZqSrgbEncoder()
{
    lower_[0] = 0.0f;
    // The least float at or above each boundary, so that comparing a float
    // with it is comparing with the boundary itself.
    for (int k = 1; k <= 255; ++k) {
        const double boundary = DecodeSrgb((k - 0.5) / 255.0);
        float least = static_cast<float>(boundary);
        if (least < boundary) least = std::nextafter(least, 1.0f);
        lower_[k] = least;
    }
    lower_[256] = 2.0f;
    int k = 0;
    for (int cell = 0; cell <= kCells; ++cell) {
        const float start = static_cast<float>(cell) / kCells;
        while (k < 255 && lower_[k + 1] <= start) ++k;
        code_[cell] = static_cast<std::uint8_t>(k);
    }
}

const CZqSrgbEncoder& CZqSrgbEncoder::Get()
{
    static const CZqSrgbEncoder encoder;
    return encoder;
}

}  // namespace zq
