// The white matte of a document's merged image. Photoshop stores the colour
// of a partly transparent merged pixel blended over white, and every reader
// of PSD files takes it back from white:
//   stored = colour x a + 255 x (1 - a),  a = alpha / 255
// The alpha is stored as it is. The tool's PNG files hold plain colour, so
// the composite is matted on its way into a document and un-matted on its
// way out.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zqtool {

// Both work in place on BGRA pixels. Opaque pixels are left as they are, so
// is the colour of fully transparent ones when un-matting. Un-matting a pixel
// that matting made gives back a colour that mattes to the same bytes.
void MatteOverWhite(std::uint8_t* bgra, std::size_t pixelCount);
void UnmatteFromWhite(std::uint8_t* bgra, std::size_t pixelCount);

}  // namespace zqtool
