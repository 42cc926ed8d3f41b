/*
 * Blends the non-separable modes for grey, Lab and the CMYK pair of darker and lighter colour, and
 * gives the lightness of a pixel in each model. BlendColors asks IsNonSeparable first and calls
 * BlendNonSeparable only for models other than RGB; that function then hands the run to one
 * routine per model. CmykPick compares pixels by Lightness, while Lab compares L* directly.
 */
#include "compose/blend_models.h"

#include <algorithm>
#include <cmath>

namespace zq::compose {

namespace {

float Clamp01(float v)
{
    return std::min(1.0f, std::max(0.0f, v));
}

// Below this a colour of Lab counts as neutral: half an 8-bit level.
constexpr float kNeutralChroma = 0.5f / 255.0f;

void Gray(BlendMode mode, const float* b, const float* s, float* out, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i) {
        switch (mode) {
            case BlendMode::kDarkerColor: out[i] = std::min(b[i], s[i]); break;
            case BlendMode::kLighterColor: out[i] = std::max(b[i], s[i]); break;
            case BlendMode::kLuminosity: out[i] = s[i]; break;
            default: out[i] = b[i]; break;  // hue, saturation, colour
        }
    }
}

// Darker and lighter colour: all four channels of the one whose lightness
// (luminosity of cyan, magenta and yellow, times black) is lower or higher.
void CmykPick(bool darker, ConstColorRun backdrop, ConstColorRun source, ColorRun out,
              std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i) {
        const float lb = Lightness(ColorModel::kCmyk, backdrop.c, i);
        const float ls = Lightness(ColorModel::kCmyk, source.c, i);
        // A tie keeps the backdrop, as in the RGB version.
        const bool take = darker ? ls < lb : ls > lb;
        for (int c = 0; c < 4; ++c) out.c[c][i] = take ? source.c[c][i] : backdrop.c[c][i];
    }
}

void Lab(BlendMode mode, float neutral, ConstColorRun backdrop, ConstColorRun source, ColorRun out,
         std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i) {
        const float lb = backdrop.c[0][i], ls = source.c[0][i];
        // a* and b* are taken relative to neutral, so that their length is the chroma and their
        // direction the hue; neutral is added back on output.
        const float ab = backdrop.c[1][i] - neutral, bb = backdrop.c[2][i] - neutral;
        const float as = source.c[1][i] - neutral, bs = source.c[2][i] - neutral;
        float l = lb, a = ab, b = bb;
        switch (mode) {
            case BlendMode::kDarkerColor:
            case BlendMode::kLighterColor:
                if (mode == BlendMode::kDarkerColor ? ls < lb : ls > lb) {
                    l = ls;
                    a = as;
                    b = bs;
                }
                break;
            case BlendMode::kLuminosity: l = ls; break;
            case BlendMode::kColor:
                a = as;
                b = bs;
                break;
            case BlendMode::kHue:
            case BlendMode::kSaturation: {
                // The chroma of one and the hue angle of the other.
                const bool hue = mode == BlendMode::kHue;
                // For hue with the backdrop at (0.3, 0) and the source at (0, 0.1), chroma is 0.3
                // and toward is 0.1, so the result is (0, 0.3).
                const float chroma = hue ? std::hypot(ab, bb) : std::hypot(as, bs);
                const float da = hue ? as : ab, db = hue ? bs : bb;
                const float toward = std::hypot(da, db);
                // Near neutral the angle is mostly rounding noise, and at zero the division below
                // would fail.
                if (toward < kNeutralChroma || chroma < kNeutralChroma) {
                    a = b = 0.0f;
                } else {
                    a = da * (chroma / toward);
                    b = db * (chroma / toward);
                }
                break;
            }
            default: break;
        }
        out.c[0][i] = Clamp01(l);
        // a* and b* are clamped separately, so a colour pushed past the edge can shift in hue.
        out.c[1][i] = Clamp01(a + neutral);
        out.c[2][i] = Clamp01(b + neutral);
    }
}

}  // namespace

// Decides the route in BlendColors: a mode missing here is blended channel by channel in every
// model but RGB.
bool IsNonSeparable(BlendMode mode)
{
    switch (mode) {
        case BlendMode::kDarkerColor:
        case BlendMode::kLighterColor:
        case BlendMode::kHue:
        case BlendMode::kSaturation:
        case BlendMode::kColor:
        case BlendMode::kLuminosity: return true;
        default: return false;
    }
}

void BlendNonSeparable(BlendMode mode, ColorModel model, float labNeutral, ConstColorRun backdrop,
                       ConstColorRun source, ColorRun out, std::size_t n)
{
    switch (model) {
        case ColorModel::kGray: Gray(mode, backdrop.c[0], source.c[0], out.c[0], n); return;
        case ColorModel::kLab: Lab(mode, labNeutral, backdrop, source, out, n); return;
        case ColorModel::kCmyk:
            // Every mode but darker colour is treated as lighter colour, so hue, saturation,
            // colour and luminosity must not arrive here in CMYK.
            CmykPick(mode == BlendMode::kDarkerColor, backdrop, source, out, n);
            return;
        // Writes nothing to out; RGB is handled in BlendColorsClones.
        case ColorModel::kRgb: return;
    }
}

float Lightness(ColorModel model, const float* const c[kMaxColorChannels], std::size_t i)
{
    switch (model) {
        case ColorModel::kGray:
        case ColorModel::kLab: return c[0][i];
        // The samples are 1 - ink, so black scales the brightness: no cyan, magenta or yellow ink
        // (1, 1, 1) with black stored as 0.2 gives 0.2.
        case ColorModel::kCmyk: return Luminosity(c[0][i], c[1][i], c[2][i]) * c[3][i];
        case ColorModel::kRgb: break;
    }
    return Luminosity(c[0][i], c[1][i], c[2][i]);
}

}  // namespace zq::compose
