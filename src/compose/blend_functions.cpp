#include "compose/blend_functions.h"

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

float ClampWide(float v)
{
    return std::min(kUnclampedLimit, std::max(-kUnclampedLimit, v));
}

// The largest 8-bit level at or below v: the 8-bit arithmetic of the
// burns and dodges truncates its quotients. The margin keeps a level that
// float division lands a hair below.
float LevelBelow(float v)
{
    return std::floor(v * 255.0f + 1e-3f) * (1.0f / 255.0f);
}

// How a burn or dodge ends: clamped to 0..1 or to +-kUnclampedLimit, and on
// 8-bit levels or not.
struct Quotient {
    bool wide;
    bool levels;

    float operator()(float v) const
    {
        const float clamped = wide ? ClampWide(v) : Clamp01(v);
        return levels ? LevelBelow(clamped) : clamped;
    }
};

float ColorBurn(float b, float s, Quotient end)
{
    if (b >= kOneBelow) return 1.0f;
    if (s <= 0.0f) return end(-kUnclampedLimit);
    return end(1.0f - (1.0f - b) / s);
}

float ColorDodge(float b, float s, Quotient end)
{
    if (b <= 0.0f) return 0.0f;
    if (s >= kOneBelow) return end(kUnclampedLimit);
    return end(b / (1.0f - s));
}

// half: where the source's upper half starts (0.5, or level 128).
float VividLight(float b, float s, float half, Quotient end)
{
    return s < half ? ColorBurn(b, 2.0f * s, end) : ColorDodge(b, 2.0f * (s - half), end);
}

float Screen(float b, float s)
{
    return b + s - b * s;
}

float HardLight(float b, float s)
{
    return s <= 0.5f ? b * 2.0f * s : Screen(b, 2.0f * s - 1.0f);
}

float SoftLight(float b, float s)
{
    if (s <= 0.5f) return b - (1.0f - 2.0f * s) * b * (1.0f - b);
    return b + (2.0f * s - 1.0f) * (std::sqrt(b) - b);
}

template <typename F>
ZQPSD_VECTOR_LOOP void Separable(ConstColorRun backdrop, ConstColorRun source, ColorRun out,
                                 std::size_t n, F f)
{
    for (int c = 0; c < 3; ++c) {
        const float* b = backdrop.c[c];
        const float* s = source.c[c];
        float* o = out.c[c];
        for (std::size_t i = 0; i < n; ++i) o[i] = f(b[i], s[i]);
    }
}

// The non-separable modes, on one pixel.
struct Rgb {
    float r, g, b;
};

float Lum(const Rgb& c)
{
    return Luminosity(c.r, c.g, c.b);
}

Rgb ClipColor(Rgb c)
{
    const float l = Lum(c);
    const float lo = std::min({c.r, c.g, c.b});
    const float hi = std::max({c.r, c.g, c.b});
    if (lo < 0.0f) {
        const float k = l / (l - lo);
        c = {l + (c.r - l) * k, l + (c.g - l) * k, l + (c.b - l) * k};
    }
    if (hi > 1.0f) {
        const float k = (1.0f - l) / (hi - l);
        c = {l + (c.r - l) * k, l + (c.g - l) * k, l + (c.b - l) * k};
    }
    return {Clamp01(c.r), Clamp01(c.g), Clamp01(c.b)};
}

Rgb SetLum(const Rgb& c, float l)
{
    const float d = l - Lum(c);
    return ClipColor({c.r + d, c.g + d, c.b + d});
}

float Sat(const Rgb& c)
{
    return std::max({c.r, c.g, c.b}) - std::min({c.r, c.g, c.b});
}

Rgb SetSat(const Rgb& c, float s)
{
    // The largest component becomes s, the smallest 0, the middle one keeps
    // its place between them.
    float v[3] = {c.r, c.g, c.b};
    int hi = 0, lo = 0;
    for (int k = 1; k < 3; ++k) {
        if (v[k] > v[hi]) hi = k;
        if (v[k] < v[lo]) lo = k;
    }
    if (hi == lo) return {0.0f, 0.0f, 0.0f};
    const int mid = 3 - hi - lo;
    const float range = v[hi] - v[lo];
    float o[3];
    o[mid] = (v[mid] - v[lo]) * s / range;
    o[hi] = s;
    o[lo] = 0.0f;
    return {o[0], o[1], o[2]};
}

template <typename F>
ZQPSD_VECTOR_LOOP void NonSeparable(ConstColorRun backdrop, ConstColorRun source, ColorRun out,
                                    std::size_t n, F f)
{
    for (std::size_t i = 0; i < n; ++i) {
        const Rgb b{backdrop.c[0][i], backdrop.c[1][i], backdrop.c[2][i]};
        const Rgb s{source.c[0][i], source.c[1][i], source.c[2][i]};
        const Rgb o = f(b, s);
        out.c[0][i] = o.r;
        out.c[1][i] = o.g;
        out.c[2][i] = o.b;
    }
}

}  // namespace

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

ZQPSD_VECTOR_CLONES
void BlendColors(BlendMode mode, BlendStyle style, ConstColorRun backdrop, ConstColorRun source,
                 ColorRun out, std::size_t n)
{
    const bool unclamped = style.unclamped;
    // The upper half of the source from level 128 of 255 in 8-bit documents.
    const float half = style.eightBit ? 128.0f / 255.0f : 0.5f;
    const Quotient end{unclamped, style.eightBit};
    const auto run = [&](auto f) { Separable(backdrop, source, out, n, f); };
    const auto pixel = [&](auto f) { NonSeparable(backdrop, source, out, n, f); };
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
                run([](float b, float s) { return b + s - 1.0f; });
            } else {
                run([](float b, float s) { return std::max(0.0f, b + s - 1.0f); });
            }
            return;
        case BlendMode::kLighten: run([](float b, float s) { return std::max(b, s); }); return;
        case BlendMode::kScreen: run(Screen); return;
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
        case BlendMode::kOverlay: run([](float b, float s) { return HardLight(s, b); }); return;
        case BlendMode::kSoftLight: run(SoftLight); return;
        case BlendMode::kHardLight: run(HardLight); return;
        case BlendMode::kVividLight:
            run([half, end](float b, float s) { return VividLight(b, s, half, end); });
            return;
        case BlendMode::kLinearLight:
            if (unclamped) {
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
                if (b <= 0.0f) return 0.0f;
                return s <= 0.0f ? 1.0f : std::min(1.0f, b / s);
            });
            return;
        case BlendMode::kDarkerColor:
            pixel([](const Rgb& b, const Rgb& s) { return Lum(s) < Lum(b) ? s : b; });
            return;
        case BlendMode::kLighterColor:
            pixel([](const Rgb& b, const Rgb& s) { return Lum(s) > Lum(b) ? s : b; });
            return;
        case BlendMode::kHue:
            pixel([](const Rgb& b, const Rgb& s) { return SetLum(SetSat(s, Sat(b)), Lum(b)); });
            return;
        case BlendMode::kSaturation:
            pixel([](const Rgb& b, const Rgb& s) { return SetLum(SetSat(b, Sat(s)), Lum(b)); });
            return;
        case BlendMode::kColor:
            pixel([](const Rgb& b, const Rgb& s) { return SetLum(s, Lum(b)); });
            return;
        case BlendMode::kLuminosity:
            pixel([](const Rgb& b, const Rgb& s) { return SetLum(b, Lum(s)); });
            return;
    }
}

}  // namespace zq::compose
