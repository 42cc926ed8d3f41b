/*
 * Mixes runs of n pixels held as separate float planes: a source over a backdrop, one run faded
 * into another, 8-bit sources, rounding, clipping-group alpha and dissolve noise. The public
 * functions choose a loop by plane count, by whether the output is the backdrop itself and by
 * eightBit, which reaches the mixing loops as a template constant. Colour is straight on both
 * sides, so each mix weights it by alpha and divides by the resulting alpha. Nothing is kept
 * between calls. Callers test AllOpaque before CopyBytes, and pair AlphaToShapeUnits with a later
 * AlphaFromShapeUnits.
 */
#include "compose/composite_kernels.h"

#include "compose/vector_clones.h"

#include <algorithm>
#include <cmath>

namespace zq::compose {

namespace {

// The order of the arguments matters for NaN: it compares false against 0, so max returns 0 and
// the result stays in range.
float Clamp01(float v)
{
    return std::min(1.0f, std::max(0.0f, v));
}

// A 32-bit hash of a pixel position, the same on every platform and thread.
std::uint32_t PositionHash(std::uint32_t x, std::uint32_t y)
{
    // The offset on y keeps position (0, 0) from giving 0 here, a value that the steps below would
    // leave at 0.
    std::uint32_t h = x * 0x9E3779B1u ^ (y + 0x7F4A7C15u) * 0x85EBCA77u;
    // Each shift-xor and each multiplication by an odd number can be undone, so two different
    // values of h never merge; the steps only spread the high bits into the low ones and back.
    h ^= h >> 16;
    h *= 0x7FEB352Du;
    h ^= h >> 15;
    h *= 0x846CA68Bu;
    h ^= h >> 16;
    return h;
}

// The loops take each plane through a restrict pointer, so that the
// compiler vectorises them; a run written in place is read only through
// the pointers that write it.
// Divisors are at least this, finite and above 0.
constexpr float kTiny = 1e-30f;

// Adding 0.5 and truncating rounds to nearest only for v of at least 0, so colours are clamped
// before they come here. For example 0.5 gives 127.5 + 0.5 = 128, returned as 128 / 255, about
// 0.502.
ZQPSD_VECTOR_LOOP float RoundedToEightBit(float v)
{
    return static_cast<float>(static_cast<std::int32_t>(v * 255.0f + 0.5f)) * (1.0f / 255.0f);
}

// One pixel of CompositeOver.
struct Over {
    float r, g, b, a;
};
// Splits the covered area into backdrop alone, source alone and both, and gives each part its own
// colour: cb, cs and the blended m. The alphas must lie in 0..1, because ar itself is not clamped.
ZQPSD_VECTOR_LOOP Over OverPixel(float cb0, float cb1, float cb2, float ab, float cs0, float cs1,
                                 float cs2, float as, float m0, float m1, float m2, bool eightBit)
{
    const float ar = as + ab - as * ab;
    // Where ar is 0, so are the weights: no test needed.
    const float inverse = 1.0f / std::max(ar, kTiny);
    // The three weights add up to 1 wherever ar is above 0. With as = ab = 0.5, ar is 0.75 and
    // each weight is 0.25 / 0.75, a third.
    const float wb = (1.0f - as) * ab * inverse;
    const float ws = as * (1.0f - ab) * inverse;
    const float wm = as * ab * inverse;
    Over o{Clamp01(wb * cb0 + ws * cs0 + wm * m0), Clamp01(wb * cb1 + ws * cs1 + wm * m1),
           Clamp01(wb * cb2 + ws * cs2 + wm * m2), ar};
    if (eightBit) {
        o = {RoundedToEightBit(o.r), RoundedToEightBit(o.g), RoundedToEightBit(o.b),
             RoundedToEightBit(o.a)};
    }
    return o;
}

// The planes r, g, b and a are backdrop and result at once. OverPixel takes its inputs by value
// and returns the whole pixel, so all four old values are read before the first is overwritten.
template <bool kEightBit>
ZQPSD_VECTOR_LOOP void OverInPlace(float* __restrict r, float* __restrict g, float* __restrict b,
                                   float* __restrict a, const float* __restrict s0,
                                   const float* __restrict s1, const float* __restrict s2,
                                   const float* __restrict as, const float* __restrict m0,
                                   const float* __restrict m1, const float* __restrict m2,
                                   std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i) {
        const Over o = OverPixel(r[i], g[i], b[i], a[i], s0[i], s1[i], s2[i], as[i], m0[i], m1[i],
                                 m2[i], kEightBit);
        r[i] = o.r;
        g[i] = o.g;
        b[i] = o.b;
        a[i] = o.a;
    }
}

// The result planes must not overlap a plane that is read, since restrict promises this to the
// compiler; a shared backdrop goes to OverInPlace instead. Source and blended planes may be the
// same ones, as neither is written.
template <bool kEightBit>
ZQPSD_VECTOR_LOOP void OverInto(const float* __restrict cb0, const float* __restrict cb1,
                                const float* __restrict cb2, const float* __restrict ab,
                                const float* __restrict s0, const float* __restrict s1,
                                const float* __restrict s2, const float* __restrict as,
                                const float* __restrict m0, const float* __restrict m1,
                                const float* __restrict m2, float* __restrict r,
                                float* __restrict g, float* __restrict b, float* __restrict a,
                                std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i) {
        const Over o = OverPixel(cb0[i], cb1[i], cb2[i], ab[i], s0[i], s1[i], s2[i], as[i], m0[i],
                                 m1[i], m2[i], kEightBit);
        r[i] = o.r;
        g[i] = o.g;
        b[i] = o.b;
        a[i] = o.a;
    }
}

template <bool kEightBit>
ZQPSD_VECTOR_LOOP void BytesOverInPlace(float* __restrict r, float* __restrict g,
                                        float* __restrict b, float* __restrict a,
                                        const std::uint8_t* __restrict rgba, float strength,
                                        std::size_t n)
{
    constexpr float scale = 1.0f / 255.0f;
    // Strength is folded into the byte scale once, before the loop: alpha byte 255 at strength 0.5
    // becomes 0.5.
    const float alphaScale = strength * scale;
    for (std::size_t i = 0; i < n; ++i) {
        const float s0 = static_cast<float>(rgba[4 * i]) * scale;
        const float s1 = static_cast<float>(rgba[4 * i + 1]) * scale;
        const float s2 = static_cast<float>(rgba[4 * i + 2]) * scale;
        const float as = static_cast<float>(rgba[4 * i + 3]) * alphaScale;
        // In normal mode the blended colour is the source colour, so s0..s2 are passed twice and
        // their weights ws and wm add up to as / ar.
        const Over o = OverPixel(r[i], g[i], b[i], a[i], s0, s1, s2, as, s0, s1, s2, kEightBit);
        r[i] = o.r;
        g[i] = o.g;
        b[i] = o.b;
        a[i] = o.a;
    }
}

// Moves alpha and premultiplied colour linearly towards the top by f, then divides to get straight
// colour back. With kWeighted false the weight pointer is never read, so it may be null.
template <bool kEightBit, bool kWeighted>
ZQPSD_VECTOR_LOOP void Fade(float* __restrict r, float* __restrict g, float* __restrict b,
                            float* __restrict a, const float* __restrict t0,
                            const float* __restrict t1, const float* __restrict t2,
                            const float* __restrict ta, float amount,
                            const float* __restrict weight, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i) {
        const float f = kWeighted ? amount * weight[i] : amount;
        const float ab = a[i], at = ta[i];
        const float ar = Clamp01(ab + f * (at - ab));
        const float inverse = 1.0f / std::max(ar, kTiny);
        // Premultiplying keeps a transparent top from tinting the result. Backdrop 0.2 at alpha 1,
        // faded by 0.5 towards alpha 0, gives ar = 0.5 and colour (0.2 - 0.1) / 0.5 = 0.2: only
        // the alpha has changed.
        const float pr = ab * r[i], pg = ab * g[i], pb = ab * b[i];
        float cr = Clamp01((pr + f * (at * t0[i] - pr)) * inverse);
        float cg = Clamp01((pg + f * (at * t1[i] - pg)) * inverse);
        float cb = Clamp01((pb + f * (at * t2[i] - pb)) * inverse);
        float ca = ar;
        if (kEightBit) {
            cr = RoundedToEightBit(cr);
            cg = RoundedToEightBit(cg);
            cb = RoundedToEightBit(cb);
            ca = RoundedToEightBit(ca);
        }
        r[i] = cr;
        g[i] = cg;
        b[i] = cb;
        a[i] = ca;
    }
}

// Runs of other than three colour planes (grey, CMYK): the same
// arithmetic, a pixel at a time.
template <int kChannels, bool kEightBit>
ZQPSD_VECTOR_LOOP void OverAny(ConstPixelRun backdrop, ConstColorRun s, const float* alpha,
                               ConstColorRun m, PixelRun out, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i) {
        const float ab = backdrop.a[i], as = alpha[i];
        const float ar = as + ab - as * ab;
        const float inverse = 1.0f / std::max(ar, kTiny);
        const float wb = (1.0f - as) * ab * inverse;
        const float ws = as * (1.0f - ab) * inverse;
        const float wm = as * ab * inverse;
        // The pixel is collected here and stored after its last channel is computed, and both
        // alphas are read at the top, so the loop never reads a value it has just written for this
        // pixel.
        float v[kChannels];
        for (int c = 0; c < kChannels; ++c) {
            v[c] = Clamp01(wb * backdrop.c[c][i] + ws * s.c[c][i] + wm * m.c[c][i]);
            if (kEightBit) v[c] = RoundedToEightBit(v[c]);
        }
        for (int c = 0; c < kChannels; ++c) out.c[c][i] = v[c];
        out.a[i] = kEightBit ? RoundedToEightBit(ar) : ar;
    }
}

// Same arithmetic as Fade, but the null test on weight is made for each pixel. Alpha is taken into
// ab first, because every channel needs the old value and base.a is overwritten last.
template <int kChannels, bool kEightBit>
void FadeAny(PixelRun base, ConstPixelRun top, float amount, const float* weight, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i) {
        const float f = weight != nullptr ? amount * weight[i] : amount;
        const float ab = base.a[i], at = top.a[i];
        const float ar = Clamp01(ab + f * (at - ab));
        const float inverse = 1.0f / std::max(ar, kTiny);
        for (int c = 0; c < kChannels; ++c) {
            const float p = ab * base.c[c][i];
            const float v = Clamp01((p + f * (at * top.c[c][i] - p)) * inverse);
            base.c[c][i] = kEightBit ? RoundedToEightBit(v) : v;
        }
        base.a[i] = kEightBit ? RoundedToEightBit(ar) : ar;
    }
}

// The common case in place, one and four planes, written as the three
// planes' loops are so that they vectorise.
template <bool kEightBit>
ZQPSD_VECTOR_LOOP void OverInPlace1(float* __restrict c0, float* __restrict a,
                                    const float* __restrict s0, const float* __restrict as,
                                    const float* __restrict m0, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i) {
        const float ab = a[i];
        const float ar = as[i] + ab - as[i] * ab;
        const float inverse = 1.0f / std::max(ar, kTiny);
        const float wb = (1.0f - as[i]) * ab * inverse;
        const float ws = as[i] * (1.0f - ab) * inverse;
        const float wm = as[i] * ab * inverse;
        const float v = Clamp01(wb * c0[i] + ws * s0[i] + wm * m0[i]);
        c0[i] = kEightBit ? RoundedToEightBit(v) : v;
        a[i] = kEightBit ? RoundedToEightBit(ar) : ar;
    }
}

// The old alpha is held in ab and the new colours in v0..v3 until all are computed, since these
// planes are both input and output.
template <bool kEightBit>
ZQPSD_VECTOR_LOOP void OverInPlace4(float* __restrict c0, float* __restrict c1,
                                    float* __restrict c2, float* __restrict c3, float* __restrict a,
                                    const float* __restrict s0, const float* __restrict s1,
                                    const float* __restrict s2, const float* __restrict s3,
                                    const float* __restrict as, const float* __restrict m0,
                                    const float* __restrict m1, const float* __restrict m2,
                                    const float* __restrict m3, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i) {
        const float ab = a[i];
        const float ar = as[i] + ab - as[i] * ab;
        const float inverse = 1.0f / std::max(ar, kTiny);
        const float wb = (1.0f - as[i]) * ab * inverse;
        const float ws = as[i] * (1.0f - ab) * inverse;
        const float wm = as[i] * ab * inverse;
        float v0 = Clamp01(wb * c0[i] + ws * s0[i] + wm * m0[i]);
        float v1 = Clamp01(wb * c1[i] + ws * s1[i] + wm * m1[i]);
        float v2 = Clamp01(wb * c2[i] + ws * s2[i] + wm * m2[i]);
        float v3 = Clamp01(wb * c3[i] + ws * s3[i] + wm * m3[i]);
        float va = ar;
        if (kEightBit) {
            v0 = RoundedToEightBit(v0);
            v1 = RoundedToEightBit(v1);
            v2 = RoundedToEightBit(v2);
            v3 = RoundedToEightBit(v3);
            va = RoundedToEightBit(va);
        }
        c0[i] = v0;
        c1[i] = v1;
        c2[i] = v2;
        c3[i] = v3;
        a[i] = va;
    }
}

template <bool kEightBit>
ZQPSD_VECTOR_LOOP void OverAnyCount(ConstPixelRun backdrop, ConstColorRun s, const float* alpha,
                                    ConstColorRun m, PixelRun out, std::size_t n)
{
    // Sharing the alpha plane is taken to mean that the colour planes are shared too: the in-place
    // loops never look at backdrop.c. A channel count other than 1 is handled as four planes, so
    // three-plane runs must not come here.
    if (out.a == backdrop.a && out.channels == 1) {
        OverInPlace1<kEightBit>(out.c[0], out.a, s.c[0], alpha, m.c[0], n);
    } else if (out.a == backdrop.a) {
        OverInPlace4<kEightBit>(out.c[0], out.c[1], out.c[2], out.c[3], out.a, s.c[0], s.c[1],
                                s.c[2], s.c[3], alpha, m.c[0], m.c[1], m.c[2], m.c[3], n);
    } else if (out.channels == 1) {
        OverAny<1, kEightBit>(backdrop, s, alpha, m, out, n);
    } else {
        OverAny<kMaxColorChannels, kEightBit>(backdrop, s, alpha, m, out, n);
    }
}

template <bool kEightBit>
void FadeAnyCount(PixelRun base, ConstPixelRun top, float amount, const float* weight,
                  std::size_t n)
{
    if (base.channels == 1) {
        FadeAny<1, kEightBit>(base, top, amount, weight, n);
    } else {
        FadeAny<kMaxColorChannels, kEightBit>(base, top, amount, weight, n);
    }
}

}  // namespace

namespace {

// Handles three-plane runs. Only the alpha pointers are compared to detect work in place, so a
// caller that passes the backdrop's alpha as output must pass its colour planes as well. Planes
// that overlap only in part fit neither loop, because both rely on restrict.
ZQPSD_VECTOR_CLONES
void CompositeOverClones(ConstPixelRun backdrop, ConstColorRun sourceColor, const float* alpha,
                         ConstColorRun blended, PixelRun out, std::size_t n, bool eightBit)
{
    const ConstColorRun& s = sourceColor;
    const ConstColorRun& m = blended;
    // Direct calls, so that each clone inlines its loops.
    if (out.a == backdrop.a) {
        if (eightBit) {
            OverInPlace<true>(out.c[0], out.c[1], out.c[2], out.a, s.c[0], s.c[1], s.c[2], alpha,
                              m.c[0], m.c[1], m.c[2], n);
        } else {
            OverInPlace<false>(out.c[0], out.c[1], out.c[2], out.a, s.c[0], s.c[1], s.c[2], alpha,
                               m.c[0], m.c[1], m.c[2], n);
        }
        return;
    }
    if (eightBit) {
        OverInto<true>(backdrop.c[0], backdrop.c[1], backdrop.c[2], backdrop.a, s.c[0], s.c[1],
                       s.c[2], alpha, m.c[0], m.c[1], m.c[2], out.c[0], out.c[1], out.c[2], out.a,
                       n);
    } else {
        OverInto<false>(backdrop.c[0], backdrop.c[1], backdrop.c[2], backdrop.a, s.c[0], s.c[1],
                        s.c[2], alpha, m.c[0], m.c[1], m.c[2], out.c[0], out.c[1], out.c[2], out.a,
                        n);
    }
}

}  // namespace

namespace {

ZQPSD_VECTOR_CLONES
void CompositeOverAnyClones(ConstPixelRun backdrop, ConstColorRun sourceColor, const float* alpha,
                            ConstColorRun blended, PixelRun out, std::size_t n, bool eightBit)
{
    if (eightBit) {
        OverAnyCount<true>(backdrop, sourceColor, alpha, blended, out, n);
    } else {
        OverAnyCount<false>(backdrop, sourceColor, alpha, blended, out, n);
    }
}

}  // namespace

// Only out.channels decides the path, so backdrop, source and blended colours must hold at least
// as many planes as out.
void CompositeOver(ConstPixelRun backdrop, ConstColorRun sourceColor, const float* alpha,
                   ConstColorRun blended, PixelRun out, std::size_t n, bool eightBit)
{
    if (out.channels != 3) {
        CompositeOverAnyClones(backdrop, sourceColor, alpha, blended, out, n, eightBit);
        return;
    }
    CompositeOverClones(backdrop, sourceColor, alpha, blended, out, n, eightBit);
}

namespace {

ZQPSD_VECTOR_CLONES
void CompositeBytesOverClones(PixelRun target, const std::uint8_t* rgba, float strength,
                              std::size_t n, bool eightBit)
{
    if (eightBit) {
        BytesOverInPlace<true>(target.c[0], target.c[1], target.c[2], target.a, rgba, strength, n);
    } else {
        BytesOverInPlace<false>(target.c[0], target.c[1], target.c[2], target.a, rgba, strength, n);
    }
}

}  // namespace

// The target's channel count is not checked: c[0], c[1] and c[2] are written whatever it says. The
// source holds four bytes a pixel, without gaps, alpha last.
void CompositeBytesOver(PixelRun target, const std::uint8_t* rgba, float strength, std::size_t n,
                        bool eightBit)
{
    CompositeBytesOverClones(target, rgba, strength, n, eightBit);
}

namespace {

ZQPSD_VECTOR_CLONES
bool AllOpaqueClones(const std::uint8_t* rgba, std::size_t n)
{
    // ANDing keeps 255 only if every alpha byte is 255; a single 254 clears the lowest bit for
    // good. The loop has no early exit, which leaves it simple to vectorise. An empty run counts
    // as opaque.
    std::uint8_t all = 255;
    for (std::size_t i = 0; i < n; ++i) all &= rgba[4 * i + 3];
    return all == 255;
}

}  // namespace

bool AllOpaque(const std::uint8_t* rgba, std::size_t n)
{
    return AllOpaqueClones(rgba, n);
}

namespace {

// Alpha is set to 1 without reading the alpha byte, so this is right only for pixels that
// AllOpaque has accepted. The colours are k times 1 / 255, just what RoundedToEightBit returns, so
// they need no eightBit flag.
ZQPSD_VECTOR_CLONES
void CopyBytesClones(PixelRun target, const std::uint8_t* rgba, std::size_t n)
{
    float* __restrict r = target.c[0];
    float* __restrict g = target.c[1];
    float* __restrict b = target.c[2];
    float* __restrict a = target.a;
    const std::uint8_t* __restrict p = rgba;
    for (std::size_t i = 0; i < n; ++i) {
        r[i] = static_cast<float>(p[4 * i]) * (1.0f / 255.0f);
        g[i] = static_cast<float>(p[4 * i + 1]) * (1.0f / 255.0f);
        b[i] = static_cast<float>(p[4 * i + 2]) * (1.0f / 255.0f);
        a[i] = 1.0f;
    }
}

}  // namespace

void CopyBytes(PixelRun target, const std::uint8_t* rgba, std::size_t n)
{
    CopyBytesClones(target, rgba, n);
}

namespace {

ZQPSD_VECTOR_CLONES
void FadeTowardsClones(PixelRun base, ConstPixelRun top, float amount, const float* weight,
                       std::size_t n, bool eightBit)
{
    float* const r = base.c[0];
    float* const g = base.c[1];
    float* const b = base.c[2];
    // The null test is made once here, not in the loop. The unweighted forms still receive the
    // null pointer but do not follow it.
    if (weight != nullptr) {
        if (eightBit) {
            Fade<true, true>(r, g, b, base.a, top.c[0], top.c[1], top.c[2], top.a, amount, weight,
                             n);
        } else {
            Fade<false, true>(r, g, b, base.a, top.c[0], top.c[1], top.c[2], top.a, amount, weight,
                              n);
        }
    } else if (eightBit) {
        Fade<true, false>(r, g, b, base.a, top.c[0], top.c[1], top.c[2], top.a, amount, weight, n);
    } else {
        Fade<false, false>(r, g, b, base.a, top.c[0], top.c[1], top.c[2], top.a, amount, weight, n);
    }
}

}  // namespace

// The base is both input and output, and its channel count alone picks the path, so top must have
// as many planes. An amount of 0 leaves the base's alpha as it was, and 1 without a weight takes
// over the top's.
void FadeTowards(PixelRun base, ConstPixelRun top, float amount, const float* weight, std::size_t n,
                 bool eightBit)
{
    if (base.channels != 3) {
        if (eightBit) {
            FadeAnyCount<true>(base, top, amount, weight, n);
        } else {
            FadeAnyCount<false>(base, top, amount, weight, n);
        }
        return;
    }
    FadeTowardsClones(base, top, amount, weight, n, eightBit);
}

namespace {

ZQPSD_VECTOR_CLONES
void RoundToEightBitClones(PixelRun run, std::size_t n)
{
    // The extra turn, c == run.channels, handles alpha; the choice below keeps it from reading a
    // colour plane that is not there.
    for (int c = 0; c <= run.channels; ++c) {
        float* plane = c < run.channels ? run.c[c] : run.a;
        for (std::size_t i = 0; i < n; ++i) plane[i] = RoundedToEightBit(plane[i]);
    }
}

}  // namespace

void RoundToEightBit(PixelRun run, std::size_t n)
{
    RoundToEightBitClones(run, n);
}

namespace {

ZQPSD_VECTOR_CLONES
void AlphaToShapeUnitsClones(float* alpha, const float* shape, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i) {
        // Alpha 0.3 in a shape of 0.6 becomes 0.5, and multiplying by the shape later restores
        // 0.3. Alpha above the shape is cut to 1 and comes back as the shape's own value. Where
        // the shape is 0, kTiny keeps the quotient finite, and any visible alpha becomes 1.
        alpha[i] = std::min(1.0f, alpha[i] / std::max(shape[i], kTiny));
    }
}

}  // namespace

void AlphaToShapeUnits(float* alpha, const float* shape, std::size_t n)
{
    AlphaToShapeUnitsClones(alpha, shape, n);
}

void AlphaFromShapeUnits(float* alpha, const float* shape, std::size_t n)
{
    // Needs the same shape values that AlphaToShapeUnits divided by. A shape of 0 gives alpha 0
    // here, whatever the members left.
    for (std::size_t i = 0; i < n; ++i) alpha[i] *= shape[i];
}

void Dissolve(float* alpha, std::size_t n, std::int32_t x, std::int32_t y)
{
    for (std::size_t i = 0; i < n; ++i) {
        // The sum is made in unsigned arithmetic, where wrapping is defined, so negative positions
        // work: x = -2 with i = 2 hashes column 0. A run cut in two gives the same noise if the
        // second call starts at the right x.
        const std::uint32_t h =
            PositionHash(static_cast<std::uint32_t>(x) + static_cast<std::uint32_t>(i),
                         static_cast<std::uint32_t>(y));
        // The top 24 bits fit a float exactly, so chance runs from 0 to just below 1. With the
        // strict comparison, alpha 0 is never drawn and alpha 1 always is.
        const float chance = static_cast<float>(h >> 8) * (1.0f / 16777216.0f);
        alpha[i] = chance < alpha[i] ? 1.0f : 0.0f;
    }
}

}  // namespace zq::compose
