// The data of layer setting blocks as the format stores them, for the
// tests: adjustment layers, solid colour fills and artboards. Values are
// the stored ones (levels 0..255, percentages, 16-bit colours).
#pragma once

#include "support/descriptor_bytes.h"

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace zqtest::settings {

// Five values per record: input floor and ceiling, output floor and
// ceiling, gamma x 100; the composite first, then the channels.
inline Bytes Levels(const std::vector<std::array<int, 5>>& records)
{
    CByteOut out;
    out.U16(2);
    for (std::size_t i = 0; i < 29; ++i) {
        const std::array<int, 5> r =
            i < records.size() ? records[i] : std::array<int, 5>{0, 255, 0, 255, 100};
        for (int v : r) out.I16(v);
    }
    return out.Take();
}

// Points as stored, (output, input).
using CurvePoints = std::vector<std::array<int, 2>>;

// Version 1: the curves of the channels whose bit is set in mask (0 the
// composite), then the extra section with the curves of extra.
inline Bytes Curves(std::uint32_t mask, const std::vector<CurvePoints>& curves,
                    const std::vector<std::pair<int, CurvePoints>>& extra = {})
{
    CByteOut out;
    out.U8(0);
    out.U16(1);
    out.U32(mask);
    const auto put = [&](const CurvePoints& points) {
        out.U16(static_cast<std::uint32_t>(points.size()));
        for (const auto& p : points) {
            out.I16(p[0]);
            out.I16(p[1]);
        }
    };
    for (const CurvePoints& points : curves) put(points);
    if (!extra.empty()) {
        out.Bytes(reinterpret_cast<const std::uint8_t*>("Crv "), 4);
        out.U16(4);
        out.U32(static_cast<std::uint32_t>(extra.size()));
        for (const auto& [channel, points] : extra) {
            out.U16(static_cast<std::uint32_t>(channel));
            put(points);
        }
    }
    return out.Take();
}

inline Bytes BrightnessContrast(int brightness, int contrast)
{
    CByteOut out;
    out.I16(brightness);
    out.I16(contrast);
    out.I16(127);
    out.U8(0);
    out.U8(0);
    return out.Take();
}

// The later versions' descriptor ("CgEd").
inline Bytes BrightnessContrastDescriptor(double brightness, double contrast, bool legacy)
{
    DescriptorBytes d;
    d.VersionedHead("null", 5);
    d.Integer("Vrsn", 1);
    d.Integer("Brgh", static_cast<std::int32_t>(brightness));
    d.Integer("Cntr", static_cast<std::int32_t>(contrast));
    d.Integer("means", 127);
    d.Bool("useLegacy", legacy);
    return d.out.Take();
}

// A preset's record, as other adjustments carry it.
inline Bytes PresetDescriptor()
{
    DescriptorBytes d;
    d.VersionedHead("null", 2);
    d.Integer("Vrsn", 1);
    d.Integer("presetKind", 1);
    return d.out.Take();
}

// Colorization and master: hue, saturation, lightness; each range: four
// limits and hue, saturation, lightness.
inline Bytes HueSaturation(bool colorize, std::array<int, 3> colorization,
                           std::array<int, 3> master, std::array<int, 3> reds = {0, 0, 0})
{
    CByteOut out;
    out.U16(2);
    out.U8(colorize ? 1 : 0);
    out.U8(0);
    for (int v : colorization) out.I16(v);
    for (int v : master) out.I16(v);
    const int limits[6][4] = {{315, 345, 15, 45},   {15, 45, 75, 105},    {75, 105, 135, 165},
                              {135, 165, 195, 225}, {195, 225, 255, 285}, {255, 285, 315, 345}};
    for (int r = 0; r < 6; ++r) {
        for (int v : limits[r]) out.I16(v);
        for (int k = 0; k < 3; ++k) out.I16(r == 0 ? reds[k] : 0);
    }
    return out.Take();
}

// Shadows, midtones, highlights: cyan-red, magenta-green, yellow-blue.
inline Bytes ColorBalance(const std::array<std::array<int, 3>, 3>& ranges, bool preserve)
{
    CByteOut out;
    for (const auto& range : ranges) {
        for (int v : range) out.I16(v);
    }
    out.U8(preserve ? 1 : 0);
    out.U8(0);
    return out.Take();
}

inline Bytes Exposure(float exposure, float offset, float gamma)
{
    CByteOut out;
    out.U16(1);
    out.F32(exposure);
    out.F32(offset);
    out.F32(gamma);
    out.U16(0);
    return out.Take();
}

// Posterize's levels or threshold's level.
inline Bytes Level(int value)
{
    CByteOut out;
    out.U16(static_cast<std::uint32_t>(value));
    out.U16(0);
    return out.Take();
}

// Reds, yellows, greens, cyans, blues, magentas; a tint as 0..255 RGB.
inline Bytes BlackAndWhite(const std::array<int, 6>& weights,
                           std::optional<std::array<double, 3>> tint = std::nullopt)
{
    DescriptorBytes d;
    d.VersionedHead("null", tint ? 8 : 7);
    const char* keys[6] = {"Rd  ", "Yllw", "Grn ", "Cyn ", "Bl  ", "Mgnt"};
    for (int k = 0; k < 6; ++k) d.Integer(keys[k], weights[k]);
    d.Bool("useTint", tint.has_value());
    if (tint) {
        d.Object("tintColor", "RGBC", 3);
        d.Double("Rd  ", (*tint)[0]);
        d.Double("Grn ", (*tint)[1]);
        d.Double("Bl  ", (*tint)[2]);
    }
    return d.out.Take();
}

// Records of four inputs and a constant: the grey alone (monochrome) or
// red, green and blue.
inline Bytes ChannelMixer(bool monochrome, const std::vector<std::array<int, 5>>& records)
{
    CByteOut out;
    out.U16(1);
    out.U16(monochrome ? 1 : 0);
    for (const auto& r : records) {
        for (int v : r) out.I16(v);
    }
    out.U16(0);
    return out.Take();
}

// A colour structure of RGB, 16-bit components.
inline void PutRgb16(CByteOut& out, std::array<int, 3> rgb)
{
    out.U16(0);
    for (int v : rgb) out.U16(static_cast<std::uint32_t>(v));
    out.U16(0);
}

struct GradientStop {
    int location;            // 0..4096
    int midpoint;            // percent
    std::array<int, 3> rgb;  // 0..65535
};

// With method (a four-character key, e.g. "Perc") version 3, else 1.
inline Bytes GradientMap(const std::vector<GradientStop>& stops, const char* method = nullptr,
                         bool reverse = false, bool noise = false)
{
    CByteOut out;
    out.U16(method != nullptr ? 3 : 1);
    out.U8(reverse ? 1 : 0);
    out.U8(0);
    if (method != nullptr) out.Bytes(reinterpret_cast<const std::uint8_t*>(method), 4);
    out.U32(1);  // the name: one unit
    out.U16('g');
    out.U16(static_cast<std::uint32_t>(stops.size()));
    for (const GradientStop& s : stops) {
        out.U32(static_cast<std::uint32_t>(s.location));
        out.U32(static_cast<std::uint32_t>(s.midpoint));
        PutRgb16(out, s.rgb);
        out.U16(0);
    }
    out.U16(2);  // transparency stops
    for (int location : {0, 4096}) {
        out.U32(static_cast<std::uint32_t>(location));
        out.U32(50);
        out.U16(255);
    }
    out.U16(2);
    out.U16(4096);
    out.U16(32);
    out.U16(noise ? 1 : 0);
    out.U32(0);
    out.U16(0);
    out.U16(0);
    out.U32(2048);
    out.U16(3);
    for (int i = 0; i < 8; ++i) out.U16(0);
    out.U16(0);
    return out.Take();
}

// Version 2 with a Lab colour (L x 100, a and b x 100), or 3 with XYZ
// (1.0 as 32768).
inline Bytes PhotoFilterLab(int l, int a, int b, int density, bool preserve)
{
    CByteOut out;
    out.U16(2);
    out.U16(7);
    out.U16(static_cast<std::uint32_t>(l));
    out.I16(a);
    out.I16(b);
    out.U16(0);
    out.U32(static_cast<std::uint32_t>(density));
    out.U8(preserve ? 1 : 0);
    out.U8(0);
    return out.Take();
}
inline Bytes PhotoFilterXyz(int x, int y, int z, int density, bool preserve)
{
    CByteOut out;
    out.U16(3);
    out.I32(x);
    out.I32(y);
    out.I32(z);
    out.U32(static_cast<std::uint32_t>(density));
    out.U8(preserve ? 1 : 0);
    out.U8(0);
    return out.Take();
}

inline Bytes Vibrance(int vibrance, int saturation)
{
    DescriptorBytes d;
    d.VersionedHead("null", 2);
    d.Integer("vibrance", vibrance);
    d.Integer("Strt", saturation);
    return d.out.Take();
}

// Nine ranges (reds ... blacks) of cyan, magenta, yellow, black.
inline Bytes SelectiveColor(bool absolute, const std::array<std::array<int, 4>, 9>& ranges)
{
    CByteOut out;
    out.U16(1);
    out.U16(absolute ? 1 : 0);
    for (int i = 0; i < 4; ++i) out.I16(0);
    for (const auto& range : ranges) {
        for (int v : range) out.I16(v);
    }
    return out.Take();
}

// A solid colour fill of a colour descriptor of classId with numbers, e.g.
// ("RGBC", {{"Rd  ", 255}, ...}).
inline Bytes SolidColor(const std::string& classId,
                        const std::vector<std::pair<std::string, double>>& values)
{
    DescriptorBytes d;
    d.VersionedHead("null", 1);
    d.Object("Clr ", classId, static_cast<std::uint32_t>(values.size()));
    for (const auto& [key, v] : values) {
        if (key == "H   ") {
            d.UnitFloat(key, "#Ang", v);
        } else {
            d.Double(key, v);
        }
    }
    return d.out.Take();
}

// An artboard's rectangle, background type (1 white, 2 black, 3
// transparent, 4 its colour) and colour (0..255).
inline Bytes Artboard(int left, int top, int right, int bottom, int background,
                      std::array<double, 3> rgb = {255, 255, 255})
{
    DescriptorBytes d;
    d.VersionedHead("artboard", 3);
    d.Object("artboardRect", "classFloatRect", 4);
    d.Double("Top ", top);
    d.Double("Left", left);
    d.Double("Btom", bottom);
    d.Double("Rght", right);
    d.Object("Clr ", "RGBC", 3);
    d.Double("Rd  ", rgb[0]);
    d.Double("Grn ", rgb[1]);
    d.Double("Bl  ", rgb[2]);
    d.Integer("artboardBackgroundType", background);
    return d.out.Take();
}

}  // namespace zqtest::settings
