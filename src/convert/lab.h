// CIE L*a*b* under D50 (the illuminant of PSD Lab documents and of ICC
// profiles) to sRGB: Lab to XYZ, then the sRGB primaries adapted to D50 with
// the Bradford transform (as an ICC sRGB profile holds them), then the sRGB
// transfer function. Colours outside sRGB are clipped channel by channel.
#pragma once

#include "convert/srgb.h"

#include <cstdint>

namespace zq {

// D50 white, as ICC profiles give it.
inline constexpr float kD50X = 0.9642f;
inline constexpr float kD50Z = 0.8249f;

inline float LabInverseF(float t)
{
    constexpr float kEdge = 6.0f / 29.0f;
    return t > kEdge ? t * t * t : 3.0f * kEdge * kEdge * (t - 4.0f / 29.0f);
}

// Linear sRGB of a Lab colour, red, green and blue in rgb.
inline void LabToLinearSrgb(float l, float a, float b, float rgb[3])
{
    const float fy = (l + 16.0f) / 116.0f;
    const float x = kD50X * LabInverseF(fy + a / 500.0f);
    const float y = LabInverseF(fy);
    const float z = kD50Z * LabInverseF(fy - b / 200.0f);
    rgb[0] = 3.1338561f * x - 1.6168667f * y - 0.4906146f * z;
    rgb[1] = -0.9787684f * x + 1.9161415f * y + 0.0334540f * z;
    rgb[2] = 0.0719453f * x - 0.2289914f * y + 1.4052427f * z;
}

inline void LabToSrgb8(float l, float a, float b, const CZqSrgbEncoder& srgb, std::uint8_t* out)
{
    float rgb[3];
    LabToLinearSrgb(l, a, b, rgb);
    out[0] = srgb(rgb[0]);
    out[1] = srgb(rgb[1]);
    out[2] = srgb(rgb[2]);
}

}  // namespace zq
