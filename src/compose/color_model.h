// The colour models a scene's samples are in.
#pragma once

#include <cstdint>

namespace zq::compose {

// The colour samples of a scene's images and colours, 0..1 each: red,
// green, blue; grey; cyan, magenta, yellow and black as files store them
// (1 - ink, so that the separable blend modes take them as brightness); or
// L*, a* and b* as files store them (L* / 100; a* and b* from 0 to 1 with
// neutral at 128 of 255, or half way at 16 and 32 bits). The non-separable
// modes (hue, saturation, colour, luminosity, darker and lighter colour)
// take each model its own way (blend_models.h).
enum class ColorModel : std::uint8_t { kRgb, kGray, kCmyk, kLab };

inline constexpr int kMaxColorChannels = 4;

inline constexpr int ColorChannels(ColorModel model)
{
    return model == ColorModel::kGray ? 1 : model == ColorModel::kCmyk ? 4 : 3;
}

}  // namespace zq::compose
