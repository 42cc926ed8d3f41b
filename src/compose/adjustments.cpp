/*
 * Turns runs of colour planes into their adjusted colours in one of two ways. Adjustments that
 * treat a channel on its own, and gradient maps, are sampled into tables at construction, so Apply
 * has only to look values up; the others run a formula over red, green and blue pixel by pixel.
 * Apply writes the full effect, and MoveTowardsAdjusted is the separate step that mixes it into a
 * target by a weight per pixel. At 8-bit precision computed results are rounded to whole 255ths,
 * either in the tables or after the formulas. Input, output and scratch planes must be separate
 * storage, because some steps read the input again after output has been written.
 */
#include "compose/adjustments.h"

#include "compose/vector_clones.h"
#include "convert/srgb.h"

#include <algorithm>
#include <cmath>

namespace zq::compose {

namespace {

constexpr float kPi = 3.14159265358979f;

// A NaN fails the first comparison and becomes 0, where std::clamp would pass it on; the casts to
// table indices below depend on getting a number in range.
ZQPSD_VECTOR_LOOP float Clamp01(float v)
{
    return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f;
}

// The 8-bit level nearest v (0..1), as the compositor's frames hold them.
ZQPSD_VECTOR_LOOP float Level(float v)
{
    // The cast truncates, so adding 0.5 first rounds to nearest: 0.5 gives 127.5 + 0.5 = 128,
    // returned as 128/255.
    return static_cast<float>(static_cast<std::int32_t>(Clamp01(v) * 255.0f + 0.5f)) *
           (1.0f / 255.0f);
}

ZQPSD_VECTOR_CLONES
void MoveTowardsClones(float* __restrict t, const float* __restrict a, const float* __restrict w,
                       std::size_t n, bool eightBit)
{
    if (eightBit) {
        for (std::size_t x = 0; x < n; ++x) t[x] = Level(t[x] + w[x] * (a[x] - t[x]));
    } else {
        for (std::size_t x = 0; x < n; ++x) t[x] += w[x] * (a[x] - t[x]);
    }
}

// In 8 bits the table has one entry per level, so the nearest entry is the answer. Otherwise it
// must hold cells + 1 entries, because each lookup interpolates between entry i and the one after
// it.
ZQPSD_VECTOR_CLONES
void LookUpClones(const float* __restrict table, const float* __restrict in, float* __restrict out,
                  std::size_t n, bool eightBit, int cells)
{
    if (eightBit) {
        for (std::size_t x = 0; x < n; ++x) {
            out[x] = table[static_cast<std::int32_t>(Clamp01(in[x]) * 255.0f + 0.5f)];
        }
        return;
    }
    const float scale = static_cast<float>(cells);
    for (std::size_t x = 0; x < n; ++x) {
        const float at = Clamp01(in[x]) * scale;
        // An input of exactly 1 would land on i = cells and read past the end at i + 1. Held to
        // cells - 1 it gets f = 1 instead, which yields the last entry.
        const std::int32_t i = std::min(static_cast<std::int32_t>(at), cells - 1);
        const float f = at - static_cast<float>(i);
        out[x] = table[i] + f * (table[i + 1] - table[i]);
    }
}

ZQPSD_VECTOR_CLONES
void LevelsClones(float* __restrict plane, std::size_t n)
{
    for (std::size_t x = 0; x < n; ++x) plane[x] = Level(plane[x]);
}

// One channel's levels on a value of 0..1. With input black 0.2, input white 0.6 and gamma 2, a
// value of 0.4 is halfway (0.5) and is raised to 1/2, giving about 0.71 before the output range.
// An output black above output white is allowed and reverses the tones.
float Levels(const LevelsChannel& l, float v)
{
    const float span = l.inputWhite - l.inputBlack;
    // With no distance between black and white there is nothing to stretch, so the step becomes a
    // threshold at input white rather than a division by zero.
    float t = span > 0.0f ? (v - l.inputBlack) / span : (v >= l.inputWhite ? 1.0f : 0.0f);
    // Must come before the power, which has no real result for a negative base.
    t = Clamp01(t);
    if (l.gamma != 1.0f) t = std::pow(t, 1.0f / l.gamma);
    return Clamp01(l.outputBlack + t * (l.outputWhite - l.outputBlack));
}

// Mirrors the cases in which EvaluateCurve returns its input: a table counts only with exactly 256
// entries, and a single point does not make a curve.
bool IsIdentity(const Curve& curve)
{
    return curve.table.size() != 256 && curve.points.size() < 2;
}

// Brightness and contrast on one level, 0..255.
float BrightnessContrast(const BrightnessContrastSettings& s, float v)
{
    if (s.legacy) {
        // Older versions: brightness adds levels, contrast scales the
        // distance from the middle (up to a threshold at +100); with more
        // contrast the brightness comes first, with less it comes last.
        // (The middle is level 128: the stored image tells it from the
        // block's mean of 127, and from 127.5, by a level.)
        constexpr float kMiddle = 128.0f;
        const float c = std::clamp(s.contrast, -100.0f, 100.0f);
        // Worked case at level 100 with brightness 20: contrast 50 scales by 2, so (120 - 128) * 2
        // + 128 = 112; contrast -50 scales by 0.5, so 114, then 134 with the brightness. The test
        // for +100 also keeps 1 - c / 100 from being a zero divisor. Results may leave 0..255; the
        // table builder clamps them.
        const auto contrast = [&](float x) {
            if (c >= 100.0f) return x >= kMiddle ? 255.0f : 0.0f;
            const float scale = c > 0.0f ? 1.0f / (1.0f - c / 100.0f) : 1.0f + c / 100.0f;
            return kMiddle + (x - kMiddle) * scale;
        };
        return c > 0.0f ? contrast(v + s.brightness) : contrast(v) + s.brightness;
    }
    // Later versions keep black and white where they are: brightness
    // bends the midtones (a power), contrast steepens them around the
    // middle (an S-curve flat at the ends at +100).
    float t = Clamp01(v / 255.0f);
    // The exponent halves for each +100 of brightness: at +100 it is 0.5 and 0.25 becomes 0.5, at
    // -100 it is 2. As a power it leaves 0 and 1 in place.
    if (s.brightness != 0.0f) t = std::pow(t, std::exp2(-s.brightness / 100.0f));
    // The slope of the curve below is 1 - k * cos(2 * pi * t), so holding k to -1..1 keeps it from
    // going negative and the tones from changing order. At k = 1 the slope is 0 at both ends and 2
    // in the middle, and 0.25 drops to about 0.09.
    const float k = std::clamp(s.contrast / 100.0f, -1.0f, 1.0f);
    if (k != 0.0f) t -= k * std::sin(2.0f * kPi * t) / (2.0f * kPi);
    return 255.0f * t;
}

float Exposure(const ExposureSettings& s, float v)
{
    // The application works in linear light: 32-bit documents are, 8- and
    // 16-bit ones are taken as gamma 2.2 first.
    float x = s.linear ? v : std::pow(Clamp01(v), 2.2f);
    // One stop doubles the light: at +1, a gamma-encoded 0.5 is about 0.218 linear, becomes 0.435
    // and returns as about 0.685.
    x = x * std::exp2(s.exposure) + s.offset;
    // A negative offset can push the value below zero, where a fractional power has no real
    // result, so those values become black.
    x = x > 0.0f ? std::pow(x, 1.0f / s.gamma) : 0.0f;
    return s.linear ? x : std::pow(Clamp01(x), 1.0f / 2.2f);
}

float Posterize(int levels, float v, bool eightBit)
{
    // Equal ranges of input for each output level.
    const float n = static_cast<float>(levels);
    // Dividing by 256 rather than 255 keeps level 255 inside the last range. With 4 levels, 0..63
    // give step 0, 64 starts step 1, and 255 gives floor(3.98) = 3. The float form reaches n at an
    // input of 1 and needs the min instead.
    const float step = eightBit ? std::floor(std::round(v * 255.0f) * n / 256.0f)
                                : std::min(std::floor(Clamp01(v) * n), n - 1.0f);
    // Spreads the steps over 0..1 so that the last one is white; this needs at least 2 levels, as
    // n - 1 is the divisor.
    return step / (n - 1.0f);
}

// Hue, saturation and lightness (0..1, hue in degrees) of a colour.
struct Hsl {
    float h, s, l;
};

// Expects channels of 0..1, which keeps both saturation divisors above zero once the channels
// differ.
Hsl ToHsl(float r, float g, float b)
{
    const float hi = std::max({r, g, b});
    const float lo = std::min({r, g, b});
    const float l = (hi + lo) / 2.0f;
    const float d = hi - lo;
    // A grey has no hue; it reports hue 0, the same as pure red, so callers must test the
    // saturation before trusting the hue.
    if (d <= 0.0f) return {0.0f, 0.0f, l};
    const float s = l <= 0.5f ? d / (hi + lo) : d / (2.0f - hi - lo);
    float h;
    if (hi == r) {
        // Without the 6, reds leaning to blue would get a negative hue: (1, 0, 0.5) gives -0.5 + 6
        // = 5.5, or 330 degrees.
        h = (g - b) / d + (g < b ? 6.0f : 0.0f);
    } else if (hi == g) {
        h = (b - r) / d + 2.0f;
    } else {
        h = (r - g) / d + 4.0f;
    }
    return {h * 60.0f, s, l};
}

// The way back from ToHsl. The hue may be any number of degrees, since callers add shifts to it
// without wrapping.
void FromHsl(Hsl c, float rgb[3])
{
    if (c.s <= 0.0f) {
        rgb[0] = rgb[1] = rgb[2] = c.l;
        return;
    }
    const float q = c.l < 0.5f ? c.l * (1.0f + c.s) : c.l + c.s - c.l * c.s;
    const float p = 2.0f * c.l - q;
    float h = std::fmod(c.h, 360.0f) / 360.0f;
    // fmod keeps the sign of its argument, so a hue of -30 arrives as -0.083 and is turned into
    // 0.917.
    if (h < 0.0f) h += 1.0f;
    // One ramp shared by the three channels and read a third of a turn apart: it rises from p to
    // q, stays at q, falls back and stays at p. The offsets of a third can leave 0..1, hence the
    // wrap first.
    const auto channel = [&](float t) {
        if (t < 0.0f) t += 1.0f;
        if (t > 1.0f) t -= 1.0f;
        if (t < 1.0f / 6.0f) return p + (q - p) * 6.0f * t;
        if (t < 0.5f) return q;
        if (t < 2.0f / 3.0f) return p + (q - p) * (2.0f / 3.0f - t) * 6.0f;
        return p;
    };
    rgb[0] = channel(h + 1.0f / 3.0f);
    rgb[1] = channel(h);
    rgb[2] = channel(h - 1.0f / 3.0f);
}

// Lightness -100..100 towards black or white.
float Lighten(float v, float lightness)
{
    const float k = std::clamp(lightness / 100.0f, -1.0f, 1.0f);
    // Scales the distance to the end it moves towards, so it cannot overshoot: 0.4 becomes 0.7 at
    // +50 and 0.2 at -50.
    return k < 0.0f ? v * (1.0f + k) : v + (1.0f - v) * k;
}

// How much of a hue (degrees) a hue/saturation range takes in.
float RangeWeight(const HueRange& r, float hue)
{
    // The four limits in ascending order, unwrapped past 360.
    float a = r.a, b = r.b, c = r.c, d = r.d;
    // Each limit is lifted above the one before, so a range across 0 becomes one interval: 345,
    // 15, 45 as b, c, d turn into 345, 375, 405.
    if (b < a) b += 360.0f;
    if (c < b) c += 360.0f;
    if (d < c) d += 360.0f;
    float best = 0.0f;
    // After unwrapping, the interval may lie a turn away from the hue, so the neighbouring turns
    // are tried too. With limits 315, 345, 375, 405 a hue of 30 matches as 390 and gets (405 -
    // 390) / 30 = 0.5. Where two limits coincide no hue lies strictly between them, so the
    // divisions never see zero.
    for (float h : {hue - 360.0f, hue, hue + 360.0f}) {
        float w = 0.0f;
        if (h > a && h < b) {
            w = (h - a) / (b - a);
        } else if (h >= b && h <= c) {
            w = 1.0f;
        } else if (h > c && h < d) {
            w = (d - h) / (d - c);
        }
        best = std::max(best, w);
    }
    return best;
}

// A shortcut handles plain saturation and lightness; everything else goes through HSL pixel by
// pixel. The two must give the same colours, so a change to the saturation rule belongs in both.
void HueSaturation(const HueSaturationSettings& s, ConstColorRun in, ColorRun out, std::size_t n)
{
    // The ranges that change anything.
    const HueRange* active[6];
    int count = 0;
    for (const HueRange& r : s.ranges) {
        if (r.hue != 0.0f || r.saturation != 0.0f || r.lightness != 0.0f) active[count++] = &r;
    }
    const float more = std::clamp(s.saturation / 100.0f, -1.0f, 1.0f);
    if (!s.colorize && count == 0 && s.hue == 0.0f) {
        // Saturation and lightness alone, without the way through HSL: a
        // saturation scaled by r moves each channel from the lightness by
        // r.
        for (std::size_t x = 0; x < n; ++x) {
            const float r = in.c[0][x], g = in.c[1][x], b = in.c[2][x];
            const float hi = std::max(r, std::max(g, b)), lo = std::min(r, std::min(g, b));
            const float l = (hi + lo) / 2.0f, d = hi - lo;
            float scale = 1.0f + more;
            if (more > 0.0f && d > 0.0f) {
                const float sat = l <= 0.5f ? d / (hi + lo) : d / (2.0f - hi - lo);
                // The cap of 1 / sat stops the stretch at full saturation. At +50 the factor would
                // be 2, but a colour of saturation 0.8 gets 1.25. At +100 the cap is used
                // directly, as 1 - more would be zero.
                scale = more >= 1.0f ? 1.0f / sat : std::min(1.0f / (1.0f - more), 1.0f / sat);
            }
            for (int c = 0; c < 3; ++c) {
                out.c[c][x] = Lighten(Clamp01(l + (in.c[c][x] - l) * scale), s.lightness);
            }
        }
        return;
    }
    for (std::size_t x = 0; x < n; ++x) {
        Hsl c = ToHsl(in.c[0][x], in.c[1][x], in.c[2][x]);
        float rgb[3];
        float lightness;
        if (s.colorize) {
            c.h = s.colorizeHue;
            c.s = Clamp01(s.colorizeSaturation / 100.0f);
            lightness = s.colorizeLightness;
        } else {
            float hue = s.hue, saturation = s.saturation;
            lightness = s.lightness;
            // Greys are left out of the ranges, because their reported hue of 0 would otherwise
            // count them as reds and apply that range's lightness.
            if (c.s > 0.0f) {
                for (int k = 0; k < count; ++k) {
                    const HueRange& r = *active[k];
                    const float w = RangeWeight(r, c.h);
                    hue += w * r.hue;
                    saturation += w * r.saturation;
                    lightness += w * r.lightness;
                }
            }
            c.h += hue;
            // Less saturation mixes towards the grey of the same lightness;
            // more divides by what is left (full at +100).
            const float ks = std::clamp(saturation / 100.0f, -1.0f, 1.0f);
            // Without this test +100 would set a grey's saturation to 1 and colour it by its
            // meaningless hue.
            if (c.s > 0.0f) {
                c.s = ks <= 0.0f ? c.s * (1.0f + ks)
                                 : (ks >= 1.0f ? 1.0f : Clamp01(c.s / (1.0f - ks)));
            }
        }
        FromHsl(c, rgb);
        for (int k = 0; k < 3; ++k) out.c[k][x] = Lighten(rgb[k], lightness);
    }
}

void ColorBalance(const ColorBalanceSettings& s, ConstColorRun in, ColorRun out, ColorRun scratch,
                  std::size_t n)
{
    // Each tonal range's change fades in and out with the lightness.
    constexpr float kWidth = 0.25f, kEdge = 0.333f, kScale = 0.7f;
    for (std::size_t x = 0; x < n; ++x) {
        // The weights come from the original lightness, so the three ranges do not influence one
        // another. Each is a ramp 0.25 wide: shadows are at half strength at 0.333 and gone by
        // about 0.458, highlights mirror that around 0.667, and midtones lie between. At lightness
        // 0.5 only midtones count, so a midtone setting of +50 adds 0.5 * 0.7 = 0.35.
        const float l = ToHsl(in.c[0][x], in.c[1][x], in.c[2][x]).l;
        const float shadows = Clamp01((l - kEdge) / -kWidth + 0.5f) * kScale;
        const float midtones = Clamp01((l - kEdge) / kWidth + 0.5f) *
                               Clamp01((l + kEdge - 1.0f) / -kWidth + 0.5f) * kScale;
        const float highlights = Clamp01((l + kEdge - 1.0f) / kWidth + 0.5f) * kScale;
        for (int k = 0; k < 3; ++k) {
            const float change =
                (s.shadows[k] * shadows + s.midtones[k] * midtones + s.highlights[k] * highlights) /
                100.0f;
            out.c[k][x] = Clamp01(in.c[k][x] + change);
        }
    }
    if (!s.preserveLuminosity) return;
    // The blend writes to out, so the changed colours are moved to scratch to serve as its source.
    // It also takes in, which must still hold the unadjusted colours at this point.
    for (int k = 0; k < 3; ++k) std::copy_n(out.c[k], n, scratch.c[k]);
    BlendColors(BlendMode::kLuminosity, {}, {{scratch.c[0], scratch.c[1], scratch.c[2]}}, in, out,
                n);
}

void BlackAndWhite(const BlackAndWhiteSettings& s, ConstColorRun in, ColorRun out, std::size_t n)
{
    // The grey is the smallest channel, plus the step to the middle one
    // weighted by the hue between the two largest, plus the step to the
    // largest weighted by its own hue.
    enum { kReds, kYellows, kGreens, kCyans, kBlues, kMagentas };
    float w[6];
    for (int k = 0; k < 6; ++k) w[k] = s.weights[k] / 100.0f;
    for (std::size_t x = 0; x < n; ++x) {
        const float r = in.c[0][x], g = in.c[1][x], b = in.c[2][x];
        float gray;
        // The branches sort the channels. For (0.8, 0.5, 0.2) with the default weights the grey is
        // 0.2 + 0.3 * 0.6 + 0.3 * 0.4 = 0.5. Where two channels tie, the step between them is
        // zero, so it does not matter which branch takes them; a grey pixel has no steps and keeps
        // its value.
        if (r >= g && g >= b) {
            gray = b + (g - b) * w[kYellows] + (r - g) * w[kReds];
        } else if (r >= b && b >= g) {
            gray = g + (b - g) * w[kMagentas] + (r - b) * w[kReds];
        } else if (g >= r && r >= b) {
            gray = b + (r - b) * w[kYellows] + (g - r) * w[kGreens];
        } else if (g >= b && b >= r) {
            gray = r + (b - r) * w[kCyans] + (g - b) * w[kGreens];
        } else if (b >= g && g >= r) {
            gray = r + (g - r) * w[kCyans] + (b - g) * w[kBlues];
        } else {
            gray = g + (r - g) * w[kMagentas] + (b - r) * w[kBlues];
        }
        gray = Clamp01(gray);
        for (int k = 0; k < 3; ++k) out.c[k][x] = gray;
    }
    if (!s.tint) return;
    // The tint's colour at the grey's luminosity (SetLum of the
    // non-separable blend modes, clipped into range the same way).
    const float* tint = s.tintColor;
    const float tintLum = Luminosity(tint[0], tint[1], tint[2]);
    for (std::size_t x = 0; x < n; ++x) {
        // The planes all hold the same grey by now, so the first one stands for it; it is read
        // before the loop below overwrites it.
        const float l = out.c[0][x];
        float c[3];
        for (int k = 0; k < 3; ++k) c[k] = tint[k] + (l - tintLum);
        const float lo = std::min({c[0], c[1], c[2]}), hi = std::max({c[0], c[1], c[2]});
        for (int k = 0; k < 3; ++k) {
            // Pulls the channels towards l until the lowest is exactly 0: with l = 0.2 and lo =
            // -0.1, the lowest becomes 0.2 - 0.3 * 0.2 / 0.3 = 0. As l is within 0..1, the divisor
            // is positive whenever the test holds, and the same goes for hi - l.
            if (lo < 0.0f) c[k] = l + (c[k] - l) * l / (l - lo);
            if (hi > 1.0f) c[k] = l + (c[k] - l) * (1.0f - l) / (hi - l);
            out.c[k][x] = Clamp01(c[k]);
        }
    }
}

void ChannelMixer(const ChannelMixerSettings& s, ConstColorRun in, ColorRun out, std::size_t n)
{
    // Output is written a whole plane at a time while all three inputs are still needed for the
    // next one, so out must not share planes with in. The fourth row and column of the mix are not
    // used here.
    for (int k = 0; k < 3; ++k) {
        const float* mix = s.mix[s.monochrome ? 0 : k];
        const float constant = s.constant[s.monochrome ? 0 : k] / 100.0f;
        const float w0 = mix[0] / 100.0f, w1 = mix[1] / 100.0f, w2 = mix[2] / 100.0f;
        float* o = out.c[k];
        for (std::size_t x = 0; x < n; ++x) {
            o[x] = Clamp01(w0 * in.c[0][x] + w1 * in.c[1][x] + w2 * in.c[2][x] + constant);
        }
    }
}

void PhotoFilter(const PhotoFilterSettings& s, ConstColorRun in, ColorRun out, ColorRun scratch,
                 std::size_t n)
{
    // The filter's colour multiplied in at its density; the luminosity
    // kept if asked.
    for (int k = 0; k < 3; ++k) {
        // The multiplier is 1 at density 0 and the filter colour at density 1: density 0.25 with a
        // channel of 0.2 gives 0.75 + 0.05 = 0.8.
        const float keep = 1.0f - s.density + s.density * s.color[k];
        for (std::size_t x = 0; x < n; ++x) out.c[k][x] = in.c[k][x] * keep;
    }
    if (!s.preserveLuminosity) return;
    for (int k = 0; k < 3; ++k) std::copy_n(out.c[k], n, scratch.c[k]);
    BlendColors(BlendMode::kLuminosity, {}, {{scratch.c[0], scratch.c[1], scratch.c[2]}}, in, out,
                n);
}

void Vibrance(const VibranceSettings& s, ConstColorRun in, ColorRun out, std::size_t n)
{
    // Saturation around the luminosity: vibrance more where a colour has
    // little of it, saturation alike everywhere.
    const float vibrance = s.vibrance / 100.0f;
    const float saturation = 1.0f + s.saturation / 100.0f;
    for (std::size_t x = 0; x < n; ++x) {
        const float r = in.c[0][x], g = in.c[1][x], b = in.c[2][x];
        const float lum = Luminosity(r, g, b);
        const float sat = std::max({r, g, b}) - std::min({r, g, b});
        // At vibrance 50 a colour with a spread of 0.2 is scaled by 1 + 0.5 * 0.8 = 1.4, while one
        // with a spread of 1 is not changed by vibrance. Saturation -100 makes the scale 0 and
        // leaves the luminosity alone.
        const float scale = (1.0f + vibrance * (1.0f - sat)) * saturation;
        out.c[0][x] = Clamp01(lum + (r - lum) * scale);
        out.c[1][x] = Clamp01(lum + (g - lum) * scale);
        out.c[2][x] = Clamp01(lum + (b - lum) * scale);
    }
}

// How much of a selective colour range a colour holds: a primary where its
// channel is the largest, a secondary where the channel opposite is the
// smallest, whites, neutrals and blacks by the extremes.
float SelectiveWeight(int range, const float v[3], float hi, float mid, float lo)
{
    // A colour can belong to several ranges: (0.9, 0.6, 0.2) is 0.3 red, 0.4 yellow and 0.3
    // neutral. Comparing floats for equality works because hi and lo are copies of channel values.
    // The default case is the neutrals.
    switch (range) {
        case kSelectiveReds: return v[0] == hi ? hi - mid : 0.0f;
        case kSelectiveYellows: return v[2] == lo ? mid - lo : 0.0f;
        case kSelectiveGreens: return v[1] == hi ? hi - mid : 0.0f;
        case kSelectiveCyans: return v[0] == lo ? mid - lo : 0.0f;
        case kSelectiveBlues: return v[2] == hi ? hi - mid : 0.0f;
        case kSelectiveMagentas: return v[1] == lo ? mid - lo : 0.0f;
        case kSelectiveWhites: return lo > 0.5f ? 2.0f * lo - 1.0f : 0.0f;
        case kSelectiveBlacks: return hi < 0.5f ? 1.0f - 2.0f * hi : 0.0f;
        default: return 1.0f - (std::fabs(hi - 0.5f) + std::fabs(lo - 0.5f));
    }
}

void SelectiveColor(const SelectiveColorSettings& s, ConstColorRun in, ColorRun out, std::size_t n)
{
    // The ranges that change anything, their changes as fractions.
    int active[kSelectiveRangeCount];
    int count = 0;
    for (int range = 0; range < kSelectiveRangeCount; ++range) {
        const float* a = s.adjust[range];
        if (a[0] != 0.0f || a[1] != 0.0f || a[2] != 0.0f || a[3] != 0.0f) active[count++] = range;
    }
    for (std::size_t x = 0; x < n; ++x) {
        const float v[3] = {in.c[0][x], in.c[1][x], in.c[2][x]};
        const float hi = std::max(v[0], std::max(v[1], v[2]));
        const float lo = std::min(v[0], std::min(v[1], v[2]));
        // Taking the extremes from the sum avoids a sort; rounding can leave mid a hair outside
        // lo..hi, and the test on the weight below drops the slightly negative weights that
        // result.
        const float mid = v[0] + v[1] + v[2] - hi - lo;
        float change[3] = {};
        for (int i = 0; i < count; ++i) {
            const int range = active[i];
            const float weight = SelectiveWeight(range, v, hi, mid, lo);
            if (weight <= 0.0f) continue;
            const float black = s.adjust[range][3] / 100.0f;
            for (int k = 0; k < 3; ++k) {
                // Channel k is the complement of ink k (cyan of red, ...).
                const float ink = s.adjust[range][k] / 100.0f;
                // Black acts on top of the ink change: ink +20% and black +10% give -1.2 * 0.1 -
                // 0.2 = -0.32, a darker channel.
                float d = (-1.0f - ink) * black - ink;
                // 1 - v is the ink already present, so in relative mode a channel at full
                // brightness does not move, and one at 0.6 turns -0.32 into -0.128.
                if (!s.absolute) d *= 1.0f - v[k];
                // Each range is limited to the room the channel has before it is weighted. Several
                // ranges can still add up to more, which the final clamp catches.
                change[k] += weight * std::clamp(d, -v[k], 1.0f - v[k]);
            }
        }
        for (int k = 0; k < 3; ++k) out.c[k][x] = Clamp01(v[k] + change[k]);
    }
}

// ---- Gradients ----

// Linear sRGB to Oklab and back: the perceptual mixing space.
void LinearToOklab(const float rgb[3], float lab[3])
{
    // cbrt accepts negative values, which a power of 1/3 would not.
    const float l =
        std::cbrt(0.4122214708f * rgb[0] + 0.5363325363f * rgb[1] + 0.0514459929f * rgb[2]);
    const float m =
        std::cbrt(0.2119034982f * rgb[0] + 0.6806995451f * rgb[1] + 0.1073969566f * rgb[2]);
    const float s =
        std::cbrt(0.0883024619f * rgb[0] + 0.2817188376f * rgb[1] + 0.6299787005f * rgb[2]);
    lab[0] = 0.2104542553f * l + 0.7936177850f * m - 0.0040720468f * s;
    lab[1] = 1.9779984951f * l - 2.4285922050f * m + 0.4505937099f * s;
    lab[2] = 0.0259040371f * l + 0.7827717662f * m - 0.8086757660f * s;
}

// Undoes LinearToOklab in reverse order, with cubes in place of the cube roots. A mix of two valid
// colours can come out slightly beyond 0..1, so the caller clamps before encoding.
void OklabToLinear(const float lab[3], float rgb[3])
{
    const float l = lab[0] + 0.3963377774f * lab[1] + 0.2158037573f * lab[2];
    const float m = lab[0] - 0.1055613458f * lab[1] - 0.0638541728f * lab[2];
    const float s = lab[0] - 0.0894841775f * lab[1] - 1.2914855480f * lab[2];
    const float l3 = l * l * l, m3 = m * m * m, s3 = s * s * s;
    rgb[0] = 4.0767416621f * l3 - 3.3077115913f * m3 + 0.2309699292f * s3;
    rgb[1] = -1.2684380046f * l3 + 2.6097574011f * m3 - 0.3413193965f * s3;
    rgb[2] = -0.0041960863f * l3 - 0.7034186147f * m3 + 1.7076147010f * s3;
}

}  // namespace

// These are the kinds for which the constructor builds channel tables, and the two lists must
// agree: a kind named here but not there would reach the default case in Apply and be copied
// unchanged.
bool MapsEachChannel(AdjustmentKind kind)
{
    switch (kind) {
        case AdjustmentKind::kLevels:
        case AdjustmentKind::kCurves:
        case AdjustmentKind::kBrightnessContrast:
        case AdjustmentKind::kExposure:
        case AdjustmentKind::kInvert:
        case AdjustmentKind::kPosterize: return true;
        default: return false;
    }
}

// The number of planes comes from the target, so adjusted must have at least as many. All channels
// share one weight per pixel.
void MoveTowardsAdjusted(ColorRun target, ConstColorRun adjusted, const float* weight,
                         std::size_t n, bool eightBit)
{
    for (int c = 0; c < target.channels; ++c) {
        MoveTowardsClones(target.c[c], adjusted.c[c], weight, n, eightBit);
    }
}

// A full table takes precedence over points, and with neither the input is returned, clamped.
float EvaluateCurve(const Curve& curve, float x)
{
    x = Clamp01(x);
    if (curve.table.size() == 256) {
        const float at = x * 255.0f;
        // Held to 254 so that i + 1 stays inside the table; an input of 1 then gives f = 1 and the
        // last entry.
        const auto i = std::min(static_cast<int>(at), 254);
        const float f = at - static_cast<float>(i);
        return Clamp01(curve.table[i] + f * (curve.table[i + 1] - curve.table[i]));
    }
    const std::vector<std::array<float, 2>>& p = curve.points;
    const std::size_t n = p.size();
    if (n < 2) return x;
    if (x <= p[0][0]) return Clamp01(p[0][1]);
    if (x >= p[n - 1][0]) return Clamp01(p[n - 1][1]);
    // Second derivatives of the natural spline (zero at both ends), by the
    // tridiagonal system's forward sweep and back substitution.
    double second[kMaxCurvePoints] = {};
    double up[kMaxCurvePoints] = {};
    const std::size_t count = std::min(n, kMaxCurvePoints);
    // Solves for the curvature at the inner points; the zeros in entry 0 serve as the first row.
    // The inputs must rise strictly, since h0 and h1 are divisors. For (0, 0), (0.5, 0.75), (1, 1)
    // the single inner row gives 6 * (0.5 - 1.5) / 2 = -3.
    for (std::size_t i = 1; i + 1 < count; ++i) {
        const double h0 = p[i][0] - p[i - 1][0], h1 = p[i + 1][0] - p[i][0];
        const double rhs = 6.0 * ((p[i + 1][1] - p[i][1]) / h1 - (p[i][1] - p[i - 1][1]) / h0);
        const double diag = 2.0 * (h0 + h1) - h0 * up[i - 1];
        up[i] = h1 / diag;
        second[i] = (rhs - h0 * second[i - 1]) / diag;
    }
    // At least two points remain here, so the unsigned count - 2 cannot wrap. With exactly two the
    // loop is skipped, the curvature stays zero and the curve is a straight line.
    for (std::size_t i = count - 2; i >= 1; --i) second[i] -= up[i] * second[i + 1];
    std::size_t k = 1;
    while (k < count - 1 && x > p[k][0]) ++k;
    const double h = p[k][0] - p[k - 1][0];
    const double a = (p[k][0] - x) / h, b = 1.0 - a;
    // The straight line between the two points plus a cubic term that vanishes at both of them. In
    // the example above, x = 0.25 gives 0.375 on the line and 0.046875 from the curvature,
    // 0.421875 in all.
    const double y = a * p[k - 1][1] + b * p[k][1] +
                     ((a * a * a - a) * second[k - 1] + (b * b * b - b) * second[k]) * h * h / 6.0;
    return Clamp01(static_cast<float>(y));
}

void EvaluateGradient(const GradientMapSettings& gradient, float t, float rgb[3])
{
    const std::vector<GradientStop>& stops = gradient.stops;
    // Without stops the result is a plain grey ramp, and the reverse flag has no effect on it.
    if (stops.empty()) {
        rgb[0] = rgb[1] = rgb[2] = t;
        return;
    }
    if (gradient.reverse) t = 1.0f - t;
    std::size_t k = 0;
    while (k < stops.size() && stops[k].location < t) ++k;
    // Positions at or before the first stop, or past the last, take that stop's colour; this also
    // leaves k - 1 valid below.
    if (k == 0 || k == stops.size()) {
        std::copy_n(stops[k == 0 ? 0 : stops.size() - 1].color, 3, rgb);
        return;
    }
    const GradientStop& from = stops[k - 1];
    const GradientStop& to = stops[k];
    const float span = to.location - from.location;
    float u = span > 0.0f ? (t - from.location) / span : 1.0f;
    // The midpoint is where the mix is half and half.
    const float m = std::clamp(from.midpoint, 0.001f, 0.999f);
    // Two straight pieces that meet at 0.5. With the midpoint at 0.25, u = 0.25 becomes 0.5 and u
    // = 0.625 becomes 0.75. The clamp on m keeps both divisors away from zero.
    u = u < m ? 0.5f * u / m : 0.5f + 0.5f * (u - m) / (1.0f - m);
    if (gradient.interpolation == GradientInterpolation::kClassic) {
        for (int c = 0; c < 3; ++c) rgb[c] = from.color[c] + u * (to.color[c] - from.color[c]);
        return;
    }
    // The other two modes mix light rather than stored values, so both colours are decoded first;
    // a then holds the mixed result until it is encoded again.
    float a[3], b[3];
    for (int c = 0; c < 3; ++c) {
        a[c] = static_cast<float>(DecodeSrgb(from.color[c]));
        b[c] = static_cast<float>(DecodeSrgb(to.color[c]));
    }
    if (gradient.interpolation == GradientInterpolation::kPerceptual) {
        float la[3], lb[3], mixed[3];
        LinearToOklab(a, la);
        LinearToOklab(b, lb);
        for (int c = 0; c < 3; ++c) mixed[c] = la[c] + u * (lb[c] - la[c]);
        OklabToLinear(mixed, a);
    } else {
        for (int c = 0; c < 3; ++c) a[c] += u * (b[c] - a[c]);
    }
    for (int c = 0; c < 3; ++c) rgb[c] = static_cast<float>(EncodeSrgb(Clamp01(a[c])));
}

// Does the costly sampling once. Members are initialised in the order the class declares them, and
// entries_ is computed from eightBit_, so eightBit_ has to be declared first. The float table has
// one entry more than it has cells, for the interpolation at the upper end.
CZqPreparedAdjustment::CZqPreparedAdjustment(const AdjustmentSettings& settings,
                                             Precision precision)
    : settings_(settings),
      eightBit_(precision == Precision::kEightBit),
      entries_(eightBit_ ? 256 : kFloatCells + 1)
{
    switch (settings.kind) {
        case AdjustmentKind::kLevels:
        case AdjustmentKind::kCurves:
        case AdjustmentKind::kBrightnessContrast:
        case AdjustmentKind::kExposure:
        case AdjustmentKind::kInvert:
        case AdjustmentKind::kPosterize: BuildChannelTables(); break;
        case AdjustmentKind::kGradientMap: BuildGradientTable(); break;
        default: break;
    }
}

// The tables map a channel's stored values. In CMYK documents the
// application's levels and curves take ink (0 white), the stored values'
// complement, so a table for them maps 1 - v; grey and Lab documents have
// one table for their grey or lightness channel.
void CZqPreparedAdjustment::BuildChannelTables()
{
    // Makes Apply use these tables directly, channel by channel, ahead of its other cases.
    channelTables_ = true;
    const AdjustmentSettings& s = settings_;
    const float last = static_cast<float>(entries_ - 1);
    // Apply picks tables by output channel, so a run may not have more channels than are built
    // here.
    for (int c = 0; c < kColorChannels; ++c) {
        std::vector<float>& table = tables_[c];
        table.resize(static_cast<std::size_t>(entries_));
        for (int i = 0; i < entries_; ++i) {
            const float v = static_cast<float>(i) / last;
            float out = v;
            switch (s.kind) {
                case AdjustmentKind::kLevels:
                    // The inner call is the channel's own levels and the outer the composite;
                    // swapping them changes the result as soon as either is not linear.
                    out = Levels(s.levels.composite, Levels(s.levels.channels[c], v));
                    break;
                case AdjustmentKind::kCurves: {
                    const Curve& own = s.curves.channels[c];
                    out = IsIdentity(own) ? v : EvaluateCurve(own, v);
                    if (!IsIdentity(s.curves.composite))
                        out = EvaluateCurve(s.curves.composite, out);
                    break;
                }
                case AdjustmentKind::kBrightnessContrast:
                    // The legacy form's levels are whole in 8-bit documents.
                    out = BrightnessContrast(s.brightnessContrast, v * 255.0f) / 255.0f;
                    break;
                case AdjustmentKind::kExposure: out = Exposure(s.exposure, v); break;
                // CMYK documents invert the inks, which is the same formula
                // on their channels.
                case AdjustmentKind::kInvert: out = 1.0f - v; break;
                case AdjustmentKind::kPosterize:
                    out = Posterize(s.posterizeLevels, v, eightBit_);
                    break;
                default: break;
            }
            out = Clamp01(out);
            // Rounding the entries here is what lets Apply return straight after a lookup without
            // RoundToLevels.
            table[static_cast<std::size_t>(i)] = eightBit_ ? Level(out) : out;
        }
    }
}

// Leaves channelTables_ unset, because these tables are not indexed by a channel's own value:
// Apply looks up the pixel's luminosity in all three, one for each of red, green and blue.
void CZqPreparedAdjustment::BuildGradientTable()
{
    const float last = static_cast<float>(entries_ - 1);
    for (std::vector<float>& table : tables_) table.resize(static_cast<std::size_t>(entries_));
    for (int i = 0; i < entries_; ++i) {
        float rgb[3];
        EvaluateGradient(settings_.gradientMap, static_cast<float>(i) / last, rgb);
        for (int c = 0; c < 3; ++c) {
            const float v = Clamp01(rgb[c]);
            tables_[c][static_cast<std::size_t>(i)] = eightBit_ ? Level(v) : v;
        }
    }
}

void CZqPreparedAdjustment::LookUp(const float* table, const float* in, float* out,
                                   std::size_t n) const
{
    LookUpClones(table, in, out, n, eightBit_, kFloatCells);
}

// For the formula adjustments, whose results fall between levels. Table lookups and the threshold
// are already on levels and skip it.
void CZqPreparedAdjustment::RoundToLevels(ColorRun out, std::size_t n) const
{
    if (!eightBit_) return;
    for (int c = 0; c < out.channels; ++c) LevelsClones(out.c[c], n);
}

// The input must have a plane for each output channel. Scratch needs one plane for the gradient
// map and threshold, and three for the colour balance and photo filter when they preserve
// luminosity; its contents are overwritten.
void CZqPreparedAdjustment::Apply(ConstColorRun in, ColorRun out, ColorRun scratch,
                                  std::size_t n) const
{
    if (channelTables_) {
        for (int c = 0; c < out.channels; ++c) LookUp(tables_[c].data(), in.c[c], out.c[c], n);
        return;
    }
    const AdjustmentSettings& s = settings_;
    // What remains works on exactly three planes and would read or write missing ones otherwise,
    // so other layouts pass through unchanged.
    if (!MapsEachChannel(s.kind) && out.channels != 3) {
        for (int c = 0; c < out.channels; ++c) std::copy_n(in.c[c], n, out.c[c]);
        return;
    }
    switch (s.kind) {
        case AdjustmentKind::kGradientMap:
        case AdjustmentKind::kThreshold: {
            // By the luminosity: a level of the gradient, or black or white.
            // (A grey document's luminosity is its grey, a Lab document's
            // its lightness.)
            float* lum = scratch.c[0];
            for (std::size_t x = 0; x < n; ++x) {
                lum[x] =
                    in.channels == 1 ? in.c[0][x] : Luminosity(in.c[0][x], in.c[1][x], in.c[2][x]);
            }
            if (s.kind == AdjustmentKind::kGradientMap) {
                for (int c = 0; c < out.channels; ++c) LookUp(tables_[c].data(), lum, out.c[c], n);
                return;
            }
            for (std::size_t x = 0; x < n; ++x) {
                // In 8 bits the luminosity is rounded like any stored level before the test: 127.6
                // counts as 128 and turns white at a threshold of 128, while in float it stays
                // below and turns black.
                const float level = eightBit_ ? std::round(lum[x] * 255.0f) : lum[x] * 255.0f;
                const float v = level >= s.threshold ? 1.0f : 0.0f;
                for (int c = 0; c < out.channels; ++c) out.c[c][x] = v;
            }
            return;
        }
        // Formulas of red, green and blue: only three planes take them (the
        // plan draws them in RGB scenes alone).
        case AdjustmentKind::kHueSaturation: HueSaturation(s.hueSaturation, in, out, n); break;
        case AdjustmentKind::kColorBalance:
            ColorBalance(s.colorBalance, in, out, scratch, n);
            break;
        case AdjustmentKind::kBlackAndWhite: BlackAndWhite(s.blackAndWhite, in, out, n); break;
        case AdjustmentKind::kChannelMixer: ChannelMixer(s.channelMixer, in, out, n); break;
        case AdjustmentKind::kPhotoFilter: PhotoFilter(s.photoFilter, in, out, scratch, n); break;
        case AdjustmentKind::kVibrance: Vibrance(s.vibrance, in, out, n); break;
        case AdjustmentKind::kSelectiveColor: SelectiveColor(s.selectiveColor, in, out, n); break;
        default:
            // A kind without a formula leaves the image as it was, and returns before the rounding
            // so that the copy is exact.
            for (int c = 0; c < out.channels; ++c) std::copy_n(in.c[c], n, out.c[c]);
            return;
    }
    RoundToLevels(out, n);
}

}  // namespace zq::compose
