// Colours as layer settings hold them, as sRGB red, green and blue (0..1):
// colour descriptors (a fill's, a tint's, an artboard's "Clr ") and the
// colour structures of older blocks (photo filter, gradient stops).
// Colours of other modes are converted simply: CMYK without a profile, Lab
// from D50.
#pragma once

#include "blocks/descriptor.h"

#include <cstdint>

namespace zq::blocks {

// A colour descriptor, told by its keys: RGB (Rd, Grn, Bl 0..255, or
// redFloat, greenFloat, blueFloat 0..1), grey (Gry, percent of black), CMYK
// (Cyn, Mgnt, Ylw, Blck, percent), Lab (Lmnc, A, B) or HSB (H degrees,
// Strt, Brgh percent). False for anything else (a book colour without
// values).
bool ReadDescriptorColor(const Descriptor& color, float rgb[3]);

// A colour structure: its space (psd::ColorSpace) and four components: RGB
// 0..65535, HSB (hue 0..65535 a turn), CMYK (65535 less the ink), Lab (L
// 0..10000, a and b signed hundredths), grey (0..10000 of black). False for
// another space.
bool ReadStoredColor(std::uint16_t space, const std::uint16_t components[4], float rgb[3]);

}  // namespace zq::blocks
