/*
 * Computes the blend modes' colours for a run of pixels; alpha plays no part here. BlendColors
 * chooses the path by colour model: RGB runs, and separable modes in every model, go to
 * BlendColorsClones, which switches on the mode once and then loops over the pixels. Separable
 * modes run one formula per channel through Separable; hue, saturation, colour and luminosity
 * build a new colour and end in ClipColors. CMYK borrows those four for its first three planes,
 * and the remaining cases go to BlendNonSeparable. Nothing is kept between calls.
 */
#include "compose/blend_functions.h"

#include "compose/blend_models.h"
#include "compose/vector_clones.h"

#include <algorithm>
#include <cmath>

namespace zq::compose {

namespace {

// Sums of two 8-bit samples that reach 255 must count as reaching 1; their
// float quotients can fall a rounding step short of it.
constexpr float kOneBelow = 1.0f - 1e-5f;

float Clamp01(float v)
{
    return std::min(1.0f, std::max(0.0f, v));
}

// Bounds burn and dodge quotients that are left unclamped: a burn of 0.5 by 0.001 gives 1 - 500 =
// -499 and becomes -64.
float ClampWide(float v)
{
    return std::min(kUnclampedLimit, std::max(-kUnclampedLimit, v));
}

// The largest 8-bit level at or below v: the 8-bit arithmetic of the
// burns and dodges truncates its quotients. The margin keeps a level that
// float division lands a hair below.
float LevelBelow(float v)
{
    // 0.5 is 127.5 levels and becomes 127. Floor goes towards minus infinity, so an unclamped -0.5
    // becomes -128 levels, not -127.
    return std::floor(v * 255.0f + 1e-3f) * (1.0f / 255.0f);
}

// How a burn or dodge ends: clamped to 0..1 or to +-kUnclampedLimit, and on
// 8-bit levels or not.
struct Quotient {
    // Set from BlendStyle::unclamped.
    bool wide;
    // Set from BlendStyle::eightBit.
    bool levels;

    float operator()(float v) const
    {
        // The clamp comes before the truncation; both limits are whole levels themselves, so
        // truncating cannot push a value out of range.
        const float clamped = wide ? ClampWide(v) : Clamp01(v);
        return levels ? LevelBelow(clamped) : clamped;
    }
};

float ColorBurn(float b, float s, Quotient end)
{
    // Tested before the source, so a white backdrop stays white even under a black source, where
    // the formula would be 0 / 0. The result needs no end(): 1 is in range and on a level either
    // way.
    if (b >= kOneBelow) return 1.0f;
    // The limit of the quotient as s nears 0: it ends as 0 when clamped and as -kUnclampedLimit
    // when not.
    if (s <= 0.0f) return end(-kUnclampedLimit);
    // With b = 0.8 and s = 0.5 this is 1 - 0.2 / 0.5 = 0.6.
    return end(1.0f - (1.0f - b) / s);
}

float ColorDodge(float b, float s, Quotient end)
{
    // The mirror of the burn: a black backdrop stays black even under a white source, so this test
    // must come before the one on s.
    if (b <= 0.0f) return 0.0f;
    if (s >= kOneBelow) return end(kUnclampedLimit);
    // The test above keeps the divisor over about 1e-5. With b = 0.2 and s = 0.5 the result is
    // 0.4.
    return end(b / (1.0f - s));
}

// half: where the source's upper half starts (0.5, or level 128).
float VividLight(float b, float s, float half, Quotient end)
{
    // Each half of the source is stretched to a full burn or dodge. At s = half the dodge gets 0
    // and returns the backdrop. In 8 bits level 64 burns with 128 and level 192 dodges with 128;
    // level 255 dodges with 254, so white still divides, by 1/255, and does not take the limit
    // branch.
    return s < half ? ColorBurn(b, 2.0f * s, end) : ColorDodge(b, 2.0f * (s - half), end);
}

float Screen(float b, float s)
{
    // The same as 1 - (1 - b)(1 - s): two halves give 0.75.
    return b + s - b * s;
}

float HardLight(float b, float s)
{
    // The halves meet at s = 0.5, where both give b. At 0.25 the backdrop is multiplied by 0.5, at
    // 0.75 it is screened with 0.5.
    return s <= 0.5f ? b * 2.0f * s : Screen(b, 2.0f * s - 1.0f);
}

float SoftLight(float b, float s)
{
    // Both halves leave b alone at s = 0.5. The ends are b squared at s = 0 and the square root of
    // b at s = 1, so b = 0.25 runs from 0.0625 to 0.5 and inputs in 0..1 cannot leave that range.
    if (s <= 0.5f) return b - (1.0f - 2.0f * s) * b * (1.0f - b);
    return b + (2.0f * s - 1.0f) * (std::sqrt(b) - b);
}

// Applies f to each plane by itself. Only out.channels sets how many planes are read and written,
// so both inputs need at least that many.
template <typename F>
ZQPSD_VECTOR_LOOP void Separable(ConstColorRun backdrop, ConstColorRun source, ColorRun out,
                                 std::size_t n, F f)
{
    for (int c = 0; c < out.channels; ++c) {
        const float* b = backdrop.c[c];
        const float* s = source.c[c];
        float* o = out.c[c];
        for (std::size_t i = 0; i < n; ++i) o[i] = f(b[i], s[i]);
    }
}

// The non-separable modes, in passes over the planes that vectorise: a
// colour made from one of the two, then pulled into range.
ZQPSD_VECTOR_LOOP float Min3(float a, float b, float c)
{
    const float ab = a < b ? a : b;
    return ab < c ? ab : c;
}

ZQPSD_VECTOR_LOOP float Max3(float a, float b, float c)
{
    const float ab = a > b ? a : b;
    return ab > c ? ab : c;
}

// Pulls each colour into range along the line through the grey of its own
// luminosity; each scale is 1 where its side is in range already.
ZQPSD_VECTOR_LOOP void ClipColors(float* __restrict r, float* __restrict g, float* __restrict b,
                                  std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i) {
        // The luminosity weights add up to 1, so scaling the differences from l by one factor
        // leaves the luminosity as it was.
        const float l = Luminosity(r[i], g[i], b[i]);
        const float lo = Min3(r[i], g[i], b[i]), hi = Max3(r[i], g[i], b[i]);
        const float toLo = l - lo;
        // Brings the lowest component up to 0: l = 0.3 and lo = -0.1 give 0.3 / 0.4 = 0.75. The
        // floor under the divisor avoids a division by zero when the three components are equal.
        const float below = lo < 0.0f ? l / (toLo > 1e-30f ? toLo : 1e-30f) : 1.0f;
        // The second scale is worked out from the highest component as the first one leaves it;
        // taken from hi directly, the two together would shrink the colour too far.
        const float top = l + (hi - l) * below;
        const float toTop = top - l;
        const float above = top > 1.0f ? (1.0f - l) / (toTop > 1e-30f ? toTop : 1e-30f) : 1.0f;
        const float k = below * above;
        // For (1.2, 0.5, 0.5), l is 0.71 and k is 0.29 / 0.49, about 0.59, which gives about (1,
        // 0.586, 0.586). The clamp takes off what rounding leaves outside 0..1.
        r[i] = Clamp01(l + (r[i] - l) * k);
        g[i] = Clamp01(l + (g[i] - l) * k);
        b[i] = Clamp01(l + (b[i] - l) * k);
    }
}

// out = the colour of lum taken at the luminosity of lumOf (SetLum).
ZQPSD_VECTOR_LOOP void TakeLuminosity(const float* __restrict c0, const float* __restrict c1,
                                      const float* __restrict c2, const float* __restrict l0,
                                      const float* __restrict l1, const float* __restrict l2,
                                      float* __restrict o0, float* __restrict o1,
                                      float* __restrict o2, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i) {
        // Adding one amount to all three components moves the luminosity by just that amount. Red
        // (1, 0, 0) taken to 0.5 gets d = 0.2 and becomes (1.2, 0.2, 0.2), which ClipColors then
        // pulls back to about (1, 0.286, 0.286).
        const float d = Luminosity(l0[i], l1[i], l2[i]) - Luminosity(c0[i], c1[i], c2[i]);
        o0[i] = c0[i] + d;
        o1[i] = c1[i] + d;
        o2[i] = c2[i] + d;
    }
    ClipColors(o0, o1, o2, n);
}

// out = SetLum(SetSat(c, Sat(satOf)), Lum(lumOf)): the largest component of
// c becomes the saturation, the smallest 0, the middle keeps its place.
ZQPSD_VECTOR_LOOP void TakeSaturation(const float* __restrict c0, const float* __restrict c1,
                                      const float* __restrict c2, const float* __restrict s0,
                                      const float* __restrict s1, const float* __restrict s2,
                                      const float* __restrict l0, const float* __restrict l1,
                                      const float* __restrict l2, float* __restrict o0,
                                      float* __restrict o1, float* __restrict o2, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i) {
        const float sat = Max3(s0[i], s1[i], s2[i]) - Min3(s0[i], s1[i], s2[i]);
        const float lo = Min3(c0[i], c1[i], c2[i]);
        const float range = Max3(c0[i], c1[i], c2[i]) - lo;
        // One factor does the work of sorting the components: (0.8, 0.4, 0.2) at saturation 0.3
        // has k = 0.5 and becomes (0.3, 0.1, 0). A grey has no range, so k is 0 and the result is
        // a grey at the wanted luminosity.
        const float k = range > 0.0f ? sat / (range > 1e-30f ? range : 1e-30f) : 0.0f;
        const float r = (c0[i] - lo) * k, g = (c1[i] - lo) * k, b = (c2[i] - lo) * k;
        const float d = Luminosity(l0[i], l1[i], l2[i]) - Luminosity(r, g, b);
        o0[i] = r + d;
        o1[i] = g + d;
        o2[i] = b + d;
    }
    ClipColors(o0, o1, o2, n);
}

// The whole colour of the source where its luminosity is below (darker) or
// above (lighter) the backdrop's, else the backdrop's.
template <bool kDarker>
ZQPSD_VECTOR_LOOP void PickColor(const float* __restrict b0, const float* __restrict b1,
                                 const float* __restrict b2, const float* __restrict s0,
                                 const float* __restrict s1, const float* __restrict s2,
                                 float* __restrict o0, float* __restrict o1, float* __restrict o2,
                                 std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i) {
        const float lb = Luminosity(b0[i], b1[i], b2[i]), ls = Luminosity(s0[i], s1[i], s2[i]);
        // Equal luminosities keep the backdrop in both modes.
        const bool source = kDarker ? ls < lb : ls > lb;
        o0[i] = source ? s0[i] : b0[i];
        o1[i] = source ? s1[i] : b1[i];
        o2[i] = source ? s2[i] : b2[i];
    }
}

}  // namespace

// Burns, dodges and lights heed BlendStyle::unclamped in BlendColorsClones; hard mix and
// difference give the same result with or without it. A mode added here whose formula can leave
// 0..1 needs an unclamped form there too.
bool FillActsBeforeClamping(BlendMode mode)
{
    switch (mode) {
        case BlendMode::kColorBurn:
        case BlendMode::kLinearBurn:
        case BlendMode::kColorDodge:
        case BlendMode::kLinearDodge:
        case BlendMode::kVividLight:
        case BlendMode::kLinearLight:
        case BlendMode::kHardMix:
        case BlendMode::kDifference: return true;
        default: return false;
    }
}

namespace {

// The non-separable cases read planes 0 to 2 as red, green and blue whatever the run's channels
// say, so BlendColors must keep grey and Lab runs away from them. Each separable mode passes its
// own lambda, so the mode is not tested again per pixel.
ZQPSD_VECTOR_CLONES
void BlendColorsClones(BlendMode mode, BlendStyle style, ConstColorRun backdrop,
                       ConstColorRun source, ColorRun out, std::size_t n)
{
    const bool unclamped = style.unclamped;
    // The upper half of the source from level 128 of 255 in 8-bit documents.
    const float half = style.eightBit ? 128.0f / 255.0f : 0.5f;
    const Quotient end{unclamped, style.eightBit};
    const auto run = [&](auto f) { Separable(backdrop, source, out, n, f); };
    const float* const b0 = backdrop.c[0];
    const float* const b1 = backdrop.c[1];
    const float* const b2 = backdrop.c[2];
    const float* const s0 = source.c[0];
    const float* const s1 = source.c[1];
    const float* const s2 = source.c[2];
    float* const o0 = out.c[0];
    float* const o1 = out.c[1];
    float* const o2 = out.c[2];
    switch (mode) {
        case BlendMode::kNormal:
        case BlendMode::kDissolve:
        case BlendMode::kPassThrough: run([](float, float s) { return s; }); return;
        case BlendMode::kDarken: run([](float b, float s) { return std::min(b, s); }); return;
        case BlendMode::kMultiply: run([](float b, float s) { return b * s; }); return;
        case BlendMode::kColorBurn:
            run([end](float b, float s) { return ColorBurn(b, s, end); });
            return;
        case BlendMode::kLinearBurn:
            if (unclamped) {
                // 0.2 and 0.3 give -0.5 here and 0 in the clamped form. Inputs in 0..1 cannot go
                // below -1, so kUnclampedLimit need not be applied.
                run([](float b, float s) { return b + s - 1.0f; });
            } else {
                run([](float b, float s) { return std::max(0.0f, b + s - 1.0f); });
            }
            return;
        case BlendMode::kLighten: run([](float b, float s) { return std::max(b, s); }); return;
        case BlendMode::kScreen: run([](float b, float s) { return Screen(b, s); }); return;
        case BlendMode::kColorDodge:
            run([end](float b, float s) { return ColorDodge(b, s, end); });
            return;
        case BlendMode::kLinearDodge:
            if (unclamped) {
                run([](float b, float s) { return b + s; });
            } else {
                run([](float b, float s) { return std::min(1.0f, b + s); });
            }
            return;
        // Hard light with the roles swapped: the backdrop decides between multiply and screen.
        case BlendMode::kOverlay: run([](float b, float s) { return HardLight(s, b); }); return;
        case BlendMode::kSoftLight: run([](float b, float s) { return SoftLight(b, s); }); return;
        case BlendMode::kHardLight: run([](float b, float s) { return HardLight(b, s); }); return;
        case BlendMode::kVividLight:
            run([half, end](float b, float s) { return VividLight(b, s, half, end); });
            return;
        case BlendMode::kLinearLight:
            if (unclamped) {
                // A source equal to half leaves the backdrop as it is. In 8 bits level 255 adds
                // 254 levels and level 0 takes away 256.
                run([half](float b, float s) { return b + 2.0f * (s - half); });
            } else {
                run([half](float b, float s) { return Clamp01(b + 2.0f * (s - half)); });
            }
            return;
        case BlendMode::kPinLight:
            run([](float b, float s) {
                return s <= 0.5f ? std::min(b, 2.0f * s) : std::max(b, 2.0f * s - 1.0f);
            });
            return;
        case BlendMode::kHardMix:
            // Levels 100 and 155 add up to 255 and give 1; 100 and 154 give 0.
            run([](float b, float s) { return b + s >= kOneBelow ? 1.0f : 0.0f; });
            return;
        case BlendMode::kDifference: run([](float b, float s) { return std::fabs(b - s); }); return;
        case BlendMode::kExclusion:
            run([](float b, float s) { return b + s - 2.0f * b * s; });
            return;
        case BlendMode::kSubtract:
            run([](float b, float s) { return std::max(0.0f, b - s); });
            return;
        case BlendMode::kDivide:
            run([](float b, float s) {
                // Tested first, so 0 / 0 gives black; any other backdrop over a black source gives
                // white.
                if (b <= 0.0f) return 0.0f;
                return s <= 0.0f ? 1.0f : std::min(1.0f, b / s);
            });
            return;
        case BlendMode::kDarkerColor:
            PickColor<true>(b0, b1, b2, s0, s1, s2, o0, o1, o2, n);
            return;
        case BlendMode::kLighterColor:
            PickColor<false>(b0, b1, b2, s0, s1, s2, o0, o1, o2, n);
            return;
        case BlendMode::kHue:
            // The source's colour at the backdrop's saturation and luminosity; saturation below
            // swaps the first two roles and still takes the backdrop's luminosity.
            TakeSaturation(s0, s1, s2, b0, b1, b2, b0, b1, b2, o0, o1, o2, n);
            return;
        case BlendMode::kSaturation:
            TakeSaturation(b0, b1, b2, s0, s1, s2, b0, b1, b2, o0, o1, o2, n);
            return;
        case BlendMode::kColor: TakeLuminosity(s0, s1, s2, b0, b1, b2, o0, o1, o2, n); return;
        case BlendMode::kLuminosity: TakeLuminosity(b0, b1, b2, s0, s1, s2, o0, o1, o2, n); return;
    }
}

}  // namespace

void BlendColors(BlendMode mode, BlendStyle style, ConstColorRun backdrop, ConstColorRun source,
                 ColorRun out, std::size_t n)
{
    if (style.model == ColorModel::kRgb || !IsNonSeparable(mode)) {
        BlendColorsClones(mode, style, backdrop, source, out, n);
        return;
    }
    // Darker and lighter colour are left out because they choose all four channels together, with
    // black counted in the lightness; they go on to BlendNonSeparable.
    if (style.model == ColorModel::kCmyk && mode != BlendMode::kDarkerColor &&
        mode != BlendMode::kLighterColor) {
        // Cyan, magenta and yellow as red, green and blue; black from the
        // backdrop, or the source for luminosity.
        BlendStyle rgb = style;
        rgb.model = ColorModel::kRgb;
        ConstColorRun b = backdrop, s = source;
        ColorRun o = out;
        b.channels = s.channels = o.channels = 3;
        BlendColorsClones(mode, rgb, b, s, o, n);
        const float* black = mode == BlendMode::kLuminosity ? source.c[3] : backdrop.c[3];
        // The RGB formulas write planes 0 to 2 only, so out's black has to be filled here.
        std::copy_n(black, n, out.c[3]);
        return;
    }
    // Must match how files store a* and b*: neutral is level 128 in 8 bits, half way otherwise.
    // Only the Lab branch reads it.
    const float neutral = style.eightBit ? 128.0f / 255.0f : 0.5f;
    BlendNonSeparable(mode, style.model, neutral, backdrop, source, out, n);
}

}  // namespace zq::compose
