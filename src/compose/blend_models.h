// The non-separable blend modes (hue, saturation, colour, luminosity,
// darker and lighter colour) in the colour models other than RGB, and the
// lightness "blend if" takes in each model.
//
// Grey takes a sample as an RGB grey: the colour of a grey has no hue or
// saturation, so hue, saturation and colour keep the backdrop, luminosity
// gives the source, darker and lighter colour are darken and lighten.
// CMYK takes cyan, magenta and yellow (as stored, 1 - ink) as red, green and
// blue in the RGB formulas, and black from the backdrop, or from the source
// for luminosity. Lab keeps L* apart from the colour (a*, b*): luminosity
// gives the source's L* with the backdrop's colour, colour the reverse, hue
// the backdrop's chroma at the source's hue angle, saturation the source's
// chroma at the backdrop's hue angle (a neutral colour has neither, and
// stays neutral). Darker and lighter colour choose the whole colour of the
// darker or lighter of the two, by the lightness below.
#pragma once

#include "compose/blend_functions.h"

#include <cstddef>

namespace zq::compose {

bool IsNonSeparable(BlendMode mode);

// out = B(backdrop, source) for a non-separable mode in grey or Lab, or for
// darker and lighter colour in CMYK (blend_functions.cpp takes CMYK's
// others through the RGB formulas); labNeutral is the value of a* and b*
// that is no colour.
void BlendNonSeparable(BlendMode mode, ColorModel model, float labNeutral, ConstColorRun backdrop,
                       ConstColorRun source, ColorRun out, std::size_t n);

// The lightness of pixel i: RGB's luminosity, grey itself, CMYK's
// luminosity of cyan, magenta and yellow times black, Lab's L*.
float Lightness(ColorModel model, const float* const c[kMaxColorChannels], std::size_t i);

}  // namespace zq::compose
