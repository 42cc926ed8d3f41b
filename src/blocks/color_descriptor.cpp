/*
 * Converts stored colours to sRGB in 0..1. ReadDescriptorColor tells the colour model by the keys
 * present and ReadStoredColor by a space number; both scale the components to common units and
 * share the HSB, CMYK and Lab conversions. Both return false, with rgb untouched, for a model they
 * do not know.
 */
#include "blocks/color_descriptor.h"

#include "convert/lab.h"
#include "convert/srgb.h"
#include "format/psd_format.h"

#include <algorithm>
#include <cmath>

namespace zq::blocks {

namespace {

// NaN fails the first comparison and becomes 0.
float Clamp01(double v)
{
    return static_cast<float>(v > 0.0 ? (v < 1.0 ? v : 1.0) : 0.0);
}

// Hue in degrees, the other two 0..1. Hue 240 at full saturation and brightness is sector 4 with f
// = 0, so the row {t, p, v} gives 0, 0, 1: blue.
void FromHsb(double hue, double saturation, double brightness, float rgb[3])
{
    double h = std::fmod(hue, 360.0);
    // fmod keeps the sign, so -90 becomes 270.
    if (h < 0.0) h += 360.0;
    const double s = std::clamp(saturation, 0.0, 1.0), v = std::clamp(brightness, 0.0, 1.0);
    const double sector = h / 60.0;
    // A tiny negative hue can round up to exactly 360, which is sector 6; the limit keeps the
    // index inside the table.
    const int i = std::min(static_cast<int>(sector), 5);
    const double f = sector - i;
    const double p = v * (1 - s), q = v * (1 - s * f), t = v * (1 - s * (1 - f));
    const double table[6][3] = {{v, t, p}, {q, v, p}, {p, v, t}, {p, q, v}, {t, p, v}, {v, p, q}};
    for (int c = 0; c < 3; ++c) rgb[c] = Clamp01(table[i][c]);
}

// Inks 0..1 to RGB, without a profile.
void FromCmyk(double c, double m, double y, double k, float rgb[3])
{
    // Black scales all three channels: cyan 0.5 with black 0.2 gives red 0.5 * 0.8 = 0.4.
    const double white = 1.0 - std::clamp(k, 0.0, 1.0);
    rgb[0] = Clamp01((1.0 - std::clamp(c, 0.0, 1.0)) * white);
    rgb[1] = Clamp01((1.0 - std::clamp(m, 0.0, 1.0)) * white);
    rgb[2] = Clamp01((1.0 - std::clamp(y, 0.0, 1.0)) * white);
}

void FromLab(double l, double a, double b, float rgb[3])
{
    float linear[3];
    LabToLinearSrgb(static_cast<float>(l), static_cast<float>(a), static_cast<float>(b), linear);
    // Lab reaches colours outside sRGB, so the linear values are clamped before they are encoded.
    for (int c = 0; c < 3; ++c) rgb[c] = Clamp01(EncodeSrgb(Clamp01(linear[c])));
}

}  // namespace

bool ReadDescriptorColor(const Descriptor& color, float rgb[3])
{
    // One key stands for each model and the first match wins; its missing companions count as 0.
    if (color.Find("Rd  ") != nullptr) {
        rgb[0] = Clamp01(color.Number("Rd  ", 0) / 255.0);
        rgb[1] = Clamp01(color.Number("Grn ", 0) / 255.0);
        rgb[2] = Clamp01(color.Number("Bl  ", 0) / 255.0);
        return true;
    }
    if (color.Find("redFloat") != nullptr) {
        rgb[0] = Clamp01(color.Number("redFloat", 0));
        rgb[1] = Clamp01(color.Number("greenFloat", 0));
        rgb[2] = Clamp01(color.Number("blueFloat", 0));
        return true;
    }
    if (color.Find("Gry ") != nullptr) {
        // A percentage of black: 25 gives 0.75.
        rgb[0] = rgb[1] = rgb[2] = Clamp01(1.0 - color.Number("Gry ", 0) / 100.0);
        return true;
    }
    if (color.Find("Cyn ") != nullptr) {
        FromCmyk(color.Number("Cyn ", 0) / 100.0, color.Number("Mgnt", 0) / 100.0,
                 color.Number("Ylw ", 0) / 100.0, color.Number("Blck", 0) / 100.0, rgb);
        return true;
    }
    if (color.Find("Lmnc") != nullptr) {
        FromLab(color.Number("Lmnc", 0), color.Number("A   ", 0), color.Number("B   ", 0), rgb);
        return true;
    }
    if (color.Find("H   ") != nullptr) {
        FromHsb(color.Number("H   ", 0), color.Number("Strt", 0) / 100.0,
                color.Number("Brgh", 0) / 100.0, rgb);
        return true;
    }
    return false;
}

bool ReadStoredColor(std::uint16_t space, const std::uint16_t components[4], float rgb[3])
{
    const auto unit = [&](int i) { return components[i] / 65535.0; };
    switch (space) {
        case psd::kColorSpaceRgb:
            for (int c = 0; c < 3; ++c) rgb[c] = Clamp01(unit(c));
            return true;
        // A stored hue of 65535 is 360 degrees, which FromHsb wraps to 0.
        case psd::kColorSpaceHsb: FromHsb(unit(0) * 360.0, unit(1), unit(2), rgb); return true;
        case psd::kColorSpaceCmyk:
            // Stored inverted: 65535 is no ink and 0 is full ink.
            FromCmyk(1.0 - unit(0), 1.0 - unit(1), 1.0 - unit(2), 1.0 - unit(3), rgb);
            return true;
        case psd::kColorSpaceLab:
            // The cast restores the sign of a and b: 64986 is -550, thus -5.5.
            FromLab(components[0] / 100.0, static_cast<std::int16_t>(components[1]) / 100.0,
                    static_cast<std::int16_t>(components[2]) / 100.0, rgb);
            return true;
        case psd::kColorSpaceGray:
            rgb[0] = rgb[1] = rgb[2] = Clamp01(1.0 - components[0] / 10000.0);
            return true;
        default: return false;
    }
}

}  // namespace zq::blocks
