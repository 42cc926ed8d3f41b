/*
 * Turns rows of native document samples, interleaved by pixel at 8, 16 or 32 bits, into 8-bit
 * straight RGBA. ToRgba8 checks the description, then picks a row function by mode and depth; each
 * of these hands one shared loop a small function that works out a pixel's red, green and blue,
 * while the loop itself steps over the samples and writes alpha. AlphaToRgba8 runs the same loop
 * with the colour step empty, for callers that get the colour elsewhere. SamplesToLevels is a
 * separate path for single planes, without the check. No state is kept between calls.
 */
#include "convert/to_rgba8.h"

#include "common/error.h"
#include "convert/lab.h"
#include "convert/srgb.h"
#include "format/psd_format.h"
#include "zqpsd_status.h"

#include <cstddef>

namespace zq {

namespace {

// ---- One sample to 8 bits --------------------------------------------------

// round(v x 255 / 65535): 257 is odd, so no value lies halfway.
inline std::uint8_t Level(std::uint16_t v)
{
    // Adding 128, half of 257 rounded down, turns the truncating division into rounding: 128 gives
    // 256 / 257 = 0, and 129 gives 257 / 257 = 1. At the top, 65535 gives 65663 / 257 = 255, so
    // the cast loses nothing.
    return static_cast<std::uint8_t>((static_cast<std::uint32_t>(v) + 128) / 257);
}
// The identity overload lets Grey, Rgb and the alpha step be written once and choose their scaling
// by sample type.
inline std::uint8_t Level(std::uint8_t v)
{
    return v;
}
// Clamping has to come before the casts below, since converting a float outside the integer type's
// range is undefined behaviour.
inline float Clamp01(float v)
{
    return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f;  // NaN to 0
}
// Transparency is coverage, never gamma-encoded: round(v x 255).
inline std::uint8_t Level(float v)
{
    // The cast truncates, so the added half makes it round: 0.5 gives 127.5 + 0.5 = 128, and 1
    // gives 255.5, cut to 255.
    return static_cast<std::uint8_t>(Clamp01(v) * 255.0f + 0.5f);
}
// A float sample of a mode that has no 32-bit form of its own, taken as the
// 16-bit sample round(v x 65535).
inline std::uint16_t Wide(float v)
{
    return static_cast<std::uint16_t>(Clamp01(v) * 65535.0f + 0.5f);
}
inline std::uint16_t Wide(std::uint16_t v)
{
    return v;
}

// ---- The row loops -------------------------------------------------------

// Colour(pixel, out) writes red, green and blue; the transparency sample
// follows the colour samples, or the pixel is opaque.
template <typename Sample, typename Colour>
void Convert(const ColorInfo& info, const Sample* in, std::int64_t count, std::uint8_t* rgba,
             Colour&& colour)
{
    // colorChannels may exceed what the mode itself uses. RGB with one further channel and
    // transparency has color = 4 and stride = 5: the colour function reads samples 0 to 2, sample
    // 3 is skipped, and alpha is sample 4.
    const std::ptrdiff_t color = info.colorChannels;
    const std::ptrdiff_t stride = color + (info.hasAlpha ? 1 : 0);
    for (std::int64_t k = 0; k < count; ++k) {
        const Sample* pixel = in + k * stride;
        std::uint8_t* out = rgba + 4 * k;
        colour(pixel, out);
        // Alpha is chosen by the sample's own type, so float transparency is scaled linearly even
        // where the colour went through the sRGB encoder.
        out[3] = info.hasAlpha ? Level(pixel[color]) : 255;
    }
}

template <typename Sample>
void Grey(const ColorInfo& info, const Sample* in, std::int64_t count, std::uint8_t* rgba)
{
    Convert(info, in, count, rgba,
            [](const Sample* p, std::uint8_t* out) { out[0] = out[1] = out[2] = Level(p[0]); });
}

template <typename Sample>
void Rgb(const ColorInfo& info, const Sample* in, std::int64_t count, std::uint8_t* rgba)
{
    Convert(info, in, count, rgba, [](const Sample* p, std::uint8_t* out) {
        out[0] = Level(p[0]);
        out[1] = Level(p[1]);
        out[2] = Level(p[2]);
    });
}

// 32-bit grey and RGB hold linear light: encoded to sRGB.
void GreyLinear(const ColorInfo& info, const float* in, std::int64_t count, std::uint8_t* rgba)
{
    // Fetched once for the row, so the loop does not go through the static's access for every
    // pixel.
    const CZqSrgbEncoder& srgb = CZqSrgbEncoder::Get();
    Convert(info, in, count, rgba,
            [&srgb](const float* p, std::uint8_t* out) { out[0] = out[1] = out[2] = srgb(p[0]); });
}

void RgbLinear(const ColorInfo& info, const float* in, std::int64_t count, std::uint8_t* rgba)
{
    const CZqSrgbEncoder& srgb = CZqSrgbEncoder::Get();
    Convert(info, in, count, rgba, [&srgb](const float* p, std::uint8_t* out) {
        out[0] = srgb(p[0]);
        out[1] = srgb(p[1]);
        out[2] = srgb(p[2]);
    });
}

void Bitmap(const ColorInfo& info, const std::uint8_t* in, std::int64_t count, std::uint8_t* rgba)
{
    // One byte holds one pixel here, not eight packed bits. Zero is white and any other value
    // black.
    Convert(info, in, count, rgba, [](const std::uint8_t* p, std::uint8_t* out) {
        out[0] = out[1] = out[2] = p[0] != 0 ? 0 : 255;
    });
}

void Indexed(const ColorInfo& info, const std::uint8_t* in, std::int64_t count, std::uint8_t* rgba)
{
    const std::uint8_t* palette = info.palette;
    Convert(info, in, count, rgba, [palette](const std::uint8_t* p, std::uint8_t* out) {
        // The palette is planar: 256 reds, then 256 greens, then 256 blues, so index 5 reads bytes
        // 5, 261 and 517. A byte index cannot run past the 768.
        out[0] = palette[p[0]];
        out[1] = palette[256 + p[0]];
        out[2] = palette[512 + p[0]];
    });
    // A negative index means that no palette entry is transparent.
    if (info.transparentIndex < 0) return;
    const std::ptrdiff_t stride = info.colorChannels + (info.hasAlpha ? 1 : 0);
    for (std::int64_t k = 0; k < count; ++k) {
        // This second pass must follow Convert, which has already written an alpha for every
        // pixel; the transparent index overrides even a stored transparency sample.
        if (in[k * stride] == info.transparentIndex) rgba[4 * k + 3] = 0;
    }
}

// CMYK samples are 255 - ink (0 full ink): red = (1 - C)(1 - K), and so on,
// is the product of the stored cyan and black.
void Cmyk(const ColorInfo& info, const std::uint8_t* in, std::int64_t count, std::uint8_t* rgba)
{
    Convert(info, in, count, rgba, [](const std::uint8_t* p, std::uint8_t* out) {
        const std::uint32_t black = p[3];
        // Adding 127 rounds to nearest, with no ties because 255 is odd: 200 x 100 = 20000 gives
        // 20127 / 255 = 78. No ink at all, 255 x 255, gives 255.
        for (int c = 0; c < 3; ++c) out[c] = static_cast<std::uint8_t>((p[c] * black + 127) / 255);
    });
}

template <typename Sample>
void CmykWide(const ColorInfo& info, const Sample* in, std::int64_t count, std::uint8_t* rgba)
{
    // round(c x k x 255 / 65535^2), in 64 bits; the divisor is odd.
    constexpr std::uint64_t kSquare = 65535ull * 65535ull;
    Convert(info, in, count, rgba, [](const Sample* p, std::uint8_t* out) {
        // Being 64 bits wide, black carries the whole product into 64 bits; it can reach about
        // 1.1e12, far past 32 bits.
        const std::uint64_t black = Wide(p[3]);
        for (int c = 0; c < 3; ++c) {
            out[c] = static_cast<std::uint8_t>((Wide(p[c]) * black * 255 + kSquare / 2) / kSquare);
        }
    });
}

// Lab samples: L* = v x 100 / 255, a* and b* = v - 128 at 8 bits;
// L* = v x 100 / 65535, a* and b* = (v - 32768) / 256 at 16.
void Lab(const ColorInfo& info, const std::uint8_t* in, std::int64_t count, std::uint8_t* rgba)
{
    const CZqSrgbEncoder& srgb = CZqSrgbEncoder::Get();
    Convert(info, in, count, rgba, [&srgb](const std::uint8_t* p, std::uint8_t* out) {
        LabToSrgb8(p[0] * (100.0f / 255.0f), p[1] - 128.0f, p[2] - 128.0f, srgb, out);
    });
}

template <typename Sample>
void LabWide(const ColorInfo& info, const Sample* in, std::int64_t count, std::uint8_t* rgba)
{
    const CZqSrgbEncoder& srgb = CZqSrgbEncoder::Get();
    Convert(info, in, count, rgba, [&srgb](const Sample* p, std::uint8_t* out) {
        // Float samples pass through Wide first, so 0.5 becomes 32768, which is a neutral a* or b*
        // of 0, and 0 becomes -128.
        LabToSrgb8(Wide(p[0]) * (100.0f / 65535.0f), (Wide(p[1]) - 32768.0f) / 256.0f,
                   (Wide(p[2]) - 32768.0f) / 256.0f, srgb, out);
    });
}

template <typename Sample>
void Alpha(const ColorInfo& info, const Sample* in, std::int64_t count, std::uint8_t* rgba)
{
    // The empty colour function leaves the first three bytes of each pixel as they were; only the
    // fourth is written.
    Convert(info, in, count, rgba, [](const Sample*, std::uint8_t*) {});
}

// The fewest colour channels a pixel of the mode must have, as its row function reads that many
// without checking. Zero marks a mode with no conversion.
int OwnColorChannels(std::uint16_t mode)
{
    switch (mode) {
        case psd::kModeRgb:
        case psd::kModeLab: return 3;
        case psd::kModeCmyk: return 4;
        case psd::kModeBitmap:
        case psd::kModeGrayscale:
        case psd::kModeIndexed:
        case psd::kModeMultichannel:
        case psd::kModeDuotone: return 1;
        default: return 0;
    }
}

}  // namespace

bool CanConvertToRgba8(const ColorInfo& info)
{
    const int own = OwnColorChannels(info.mode);
    if (own == 0 || info.colorChannels < own) return false;
    switch (info.mode) {
        case psd::kModeBitmap: return info.depth == psd::kDepth1;
        // Indexed reads the palette unchecked, so a null one has to be refused here.
        case psd::kModeIndexed: return info.depth == psd::kDepth8 && info.palette != nullptr;
        default:
            return info.depth == psd::kDepth8 || info.depth == psd::kDepth16 ||
                   info.depth == psd::kDepth32;
    }
}

void ToRgba8(const ColorInfo& info, const void* native, std::int64_t count, std::uint8_t* rgba)
{
    // Checked before count, so an unsupported description raises even for an empty row. The check
    // also limits the depths, which lets the last return of each case below take 32 bits for
    // granted.
    if (!CanConvertToRgba8(info)) Fail(ZQPSD_ERR_INVALID);
    if (count <= 0) return;
    const auto* u8 = static_cast<const std::uint8_t*>(native);
    const auto* u16 = static_cast<const std::uint16_t*>(native);
    const auto* f32 = static_cast<const float*>(native);
    switch (info.mode) {
        case psd::kModeBitmap: return Bitmap(info, u8, count, rgba);
        case psd::kModeIndexed: return Indexed(info, u8, count, rgba);
        case psd::kModeRgb:
            if (info.depth == psd::kDepth8) return Rgb(info, u8, count, rgba);
            if (info.depth == psd::kDepth16) return Rgb(info, u16, count, rgba);
            return RgbLinear(info, f32, count, rgba);
        case psd::kModeCmyk:
            if (info.depth == psd::kDepth8) return Cmyk(info, u8, count, rgba);
            if (info.depth == psd::kDepth16) return CmykWide(info, u16, count, rgba);
            return CmykWide(info, f32, count, rgba);
        case psd::kModeLab:
            if (info.depth == psd::kDepth8) return Lab(info, u8, count, rgba);
            if (info.depth == psd::kDepth16) return LabWide(info, u16, count, rgba);
            return LabWide(info, f32, count, rgba);
        default:  // grey, duotone (its grey image) and multichannel (its first channel)
            if (info.depth == psd::kDepth8) return Grey(info, u8, count, rgba);
            if (info.depth == psd::kDepth16) return Grey(info, u16, count, rgba);
            return GreyLinear(info, f32, count, rgba);
    }
}

void SamplesToLevels(std::uint16_t depth, const void* native, std::int64_t count,
                     std::uint8_t* levels)
{
    const auto* u16 = static_cast<const std::uint16_t*>(native);
    const auto* f32 = static_cast<const float*>(native);
    const auto* u8 = static_cast<const std::uint8_t*>(native);
    for (std::int64_t k = 0; k < count; ++k) {
        // Any depth other than 16 or 32 is read as bytes. Float samples are scaled linearly, not
        // sRGB-encoded.
        levels[k] = depth == psd::kDepth16   ? Level(u16[k])
                    : depth == psd::kDepth32 ? Level(f32[k])
                                             : Level(u8[k]);
    }
}

void AlphaToRgba8(const ColorInfo& info, const void* native, std::int64_t count, std::uint8_t* rgba)
{
    if (!CanConvertToRgba8(info)) Fail(ZQPSD_ERR_INVALID);
    if (count <= 0) return;
    switch (info.depth) {
        case psd::kDepth16:
            return Alpha(info, static_cast<const std::uint16_t*>(native), count, rgba);
        case psd::kDepth32: return Alpha(info, static_cast<const float*>(native), count, rgba);
        // Besides 8 bits this takes 1-bit documents, whose samples are also a byte each.
        default: return Alpha(info, static_cast<const std::uint8_t*>(native), count, rgba);
    }
}

}  // namespace zq
