/*
 * Converts the compositor's float planes, held in the document's own colour model, to the caller's
 * pixels, and sRGB colours the other way into scene samples. UseRenderOutput installs Store with
 * the RenderOutput as its context. Store then picks a path by pixel format: 8-bit pixels are
 * packed to native samples and go through ToRgba8, while 16-bit and float pixels are computed one
 * by one in Rgb. SceneColor is independent of that path, but its channel encodings have to match
 * what Rgb reads.
 */
#include "document/render_output.h"

#include "convert/lab.h"
#include "convert/srgb.h"
#include "convert/to_rgba8.h"
#include "format/psd_format.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace zq {

namespace {

using compose::ColorModel;
using compose::ConstPixelRun;
using compose::PixelFormat;

// Pixels converted at a time, through buffers on the stack.
constexpr std::size_t kChunk = 64;

// The comparisons are ordered so that NaN fails the first one and becomes 0, which keeps the later
// casts to integers defined.
float Clamp01(float v)
{
    return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f;
}

// One plane's n values as native samples (every samples-th) of Sample.
template <typename Sample>
void PlaneToNative(const float* __restrict plane, std::size_t n, std::size_t samples,
                   std::uint8_t* __restrict native)
{
    for (std::size_t i = 0; i < n; ++i) {
        Sample v;
        if constexpr (sizeof(Sample) == 1) {
            // Adding a half before truncation rounds to nearest: 0.5 gives 127.5 + 0.5 = 128.
            v = static_cast<Sample>(Clamp01(plane[i]) * 255.0f + 0.5f);
        } else if constexpr (sizeof(Sample) == 2) {
            v = static_cast<Sample>(Clamp01(plane[i]) * 65535.0f + 0.5f);
        } else {
            // Float samples pass unclamped, so values above 1 reach the conversion as they are.
            v = plane[i];
        }
        // The target is a plain byte buffer with no alignment promised for Sample, hence the copy
        // instead of a typed store.
        std::memcpy(native + i * samples * sizeof(Sample), &v, sizeof(Sample));
    }
}

// The pixels' native samples at the document's depth, colour then alpha.
void ToNative(const RenderOutput& output, ConstPixelRun row, std::size_t first, std::size_t n,
              std::uint8_t* native)
{
    // Planes become interleaved pixels: each plane c starts c samples in and steps over a whole
    // pixel, with alpha as the last sample.
    const auto samples = static_cast<std::size_t>(row.channels + 1);
    for (std::size_t c = 0; c < samples; ++c) {
        const float* plane = (c < samples - 1 ? row.c[c] : row.a) + first;
        if (output.depth == psd::kDepth16) {
            PlaneToNative<std::uint16_t>(plane, n, samples, native + 2 * c);
        } else if (output.depth == psd::kDepth32) {
            PlaneToNative<float>(plane, n, samples, native + 4 * c);
        } else {
            PlaneToNative<std::uint8_t>(plane, n, samples, native + c);
        }
    }
}

// 8-bit RGBA or BGRA through the library's conversion of the mode.
void StoreBytes(const RenderOutput& output, ConstPixelRun row, std::size_t n, bool bgra,
                std::uint8_t* out)
{
    const ColorInfo info{output.mode, output.depth, row.channels, true, nullptr, -1};
    // Sized for the worst case: a full chunk with the most colour channels plus alpha, at four
    // bytes a sample.
    std::uint8_t native[kChunk * (compose::kMaxColorChannels + 1) * 4];
    for (std::size_t first = 0; first < n; first += kChunk) {
        const std::size_t count = std::min(kChunk, n - first);
        ToNative(output, row, first, count, native);
        std::uint8_t* rgba = out + 4 * first;
        ToRgba8(info, native, static_cast<std::int64_t>(count), rgba);
        for (std::size_t i = 0; i < count; ++i) {
            std::uint8_t* p = rgba + 4 * i;
            // The test is on the float alpha, not the rounded byte: an alpha of 0.001 is stored as
            // 0 yet keeps its colour.
            if (row.a[first + i] <= 0.0f) p[0] = p[1] = p[2] = 0;
            // ToRgba8 writes RGBA, so red and blue change places only after it has run.
            if (bgra) std::swap(p[0], p[2]);
        }
    }
}

// Linear and encoded RGB of one pixel of the model.
void Rgb(const RenderOutput& output, ConstPixelRun row, std::size_t i, bool linearOut, float rgb[3])
{
    // Results lie in 0..1, which the 16-bit caller relies on when it scales without clamping.
    // linearOut matters only for 32-bit grey and RGB; CMYK and Lab come out the same either way.
    switch (output.model) {
        case ColorModel::kCmyk:
            // 1 - ink of each, times 1 - black.
            for (int c = 0; c < 3; ++c) rgb[c] = Clamp01(row.c[c][i]) * Clamp01(row.c[3][i]);
            return;
        case ColorModel::kLab: {
            // As the 16-bit conversion takes L*, a* and b*.
            const float wide[3] = {Clamp01(row.c[0][i]) * 65535.0f, Clamp01(row.c[1][i]) * 65535.0f,
                                   Clamp01(row.c[2][i]) * 65535.0f};
            // L* spans the whole range, 65535 being 100; a* and b* are centred on 32768 in steps
            // of 1/256, so 33024 means 1.
            LabToLinearSrgb(wide[0] * (100.0f / 65535.0f), (wide[1] - 32768.0f) / 256.0f,
                            (wide[2] - 32768.0f) / 256.0f, rgb);
            for (int c = 0; c < 3; ++c) {
                // Lab reaches colours outside sRGB, so the linear values are clamped before they
                // are encoded.
                rgb[c] = static_cast<float>(EncodeSrgb(Clamp01(rgb[c])));
            }
            return;
        }
        case ColorModel::kGray:
        case ColorModel::kRgb: {
            const bool grey = output.model == ColorModel::kGray;
            for (int c = 0; c < 3; ++c) rgb[c] = Clamp01(row.c[grey ? 0 : c][i]);
            // Only 32-bit samples are linear light; those of 8 and 16 bits are encoded already and
            // must not be encoded twice.
            if (output.depth == psd::kDepth32 && !linearOut) {
                for (int c = 0; c < 3; ++c) rgb[c] = static_cast<float>(EncodeSrgb(rgb[c]));
            }
            return;
        }
    }
}

// The compositor's store callback: context has to be the RenderOutput that UseRenderOutput set,
// and out receives n packed pixels.
void Store(const void* context, ConstPixelRun row, std::size_t n, PixelFormat format,
           std::uint8_t* out)
{
    const auto& output = *static_cast<const RenderOutput*>(context);
    switch (format) {
        case PixelFormat::kRgba8:
        case PixelFormat::kBgra8:
            StoreBytes(output, row, n, format == PixelFormat::kBgra8, out);
            return;
        case PixelFormat::kRgba16:
            for (std::size_t i = 0; i < n; ++i) {
                float rgb[3];
                Rgb(output, row, i, false, rgb);
                // Fully transparent pixels get zero colour, as in the 8-bit path.
                const bool clear = row.a[i] <= 0.0f;
                const std::uint16_t v[4] = {
                    static_cast<std::uint16_t>(clear ? 0.0f : rgb[0] * 65535.0f + 0.5f),
                    static_cast<std::uint16_t>(clear ? 0.0f : rgb[1] * 65535.0f + 0.5f),
                    static_cast<std::uint16_t>(clear ? 0.0f : rgb[2] * 65535.0f + 0.5f),
                    static_cast<std::uint16_t>(Clamp01(row.a[i]) * 65535.0f + 0.5f)};
                std::memcpy(out + 8 * i, v, sizeof v);
            }
            return;
        case PixelFormat::kRgbaFloat:
            for (std::size_t i = 0; i < n; ++i) {
                float rgb[3];
                Rgb(output, row, i, true, rgb);
                const bool clear = row.a[i] <= 0.0f;
                // Colour was clamped by Rgb, but alpha is passed on as the compositor left it.
                const float v[4] = {clear ? 0.0f : rgb[0], clear ? 0.0f : rgb[1],
                                    clear ? 0.0f : rgb[2], row.a[i]};
                std::memcpy(out + 16 * i, v, sizeof v);
            }
            return;
    }
}

// The CIE Lab curve: a cube root with a straight segment near black. The two meet at t = (6/29)^3,
// where the line gives 2/29 + 4/29 = 6/29, the same as the root.
float LabF(float t)
{
    constexpr float kEdge = 6.0f / 29.0f;
    return t > kEdge * kEdge * kEdge ? std::cbrt(t) : t / (3.0f * kEdge * kEdge) + 4.0f / 29.0f;
}

}  // namespace

void SceneColor(const RenderOutput& output, const float srgb[3],
                float color[compose::kMaxColorChannels])
{
    float linear[3];
    for (int c = 0; c < 3; ++c) linear[c] = static_cast<float>(DecodeSrgb(Clamp01(srgb[c])));
    const bool deep = output.depth == psd::kDepth32;
    switch (output.model) {
        case ColorModel::kRgb:
            for (int c = 0; c < 3; ++c) color[c] = deep ? linear[c] : Clamp01(srgb[c]);
            // Channels the model does not use are zeroed, so color is filled whole whatever the
            // model.
            color[3] = 0;
            return;
        case ColorModel::kGray: {
            // Luminosity is taken from the encoded values, and only the resulting grey is decoded
            // for 32-bit documents.
            const float grey = compose::Luminosity(srgb[0], srgb[1], srgb[2]);
            color[0] = deep ? static_cast<float>(DecodeSrgb(Clamp01(grey))) : Clamp01(grey);
            color[1] = color[2] = color[3] = 0;
            return;
        }
        case ColorModel::kCmyk: {
            const float black = std::max({srgb[0], srgb[1], srgb[2]});
            // Colour (0.5, 0.25, 0) gives black 0.5 and shares 1, 0.5, 0, which Rgb multiplies
            // back to the same colour. Pure black would divide by zero, so it is stored as no
            // coloured ink under full black.
            for (int c = 0; c < 3; ++c) color[c] = black > 0.0f ? Clamp01(srgb[c] / black) : 1.0f;
            color[3] = Clamp01(black);
            return;
        }
        case ColorModel::kLab: {
            // sRGB primaries adapted to D50, as ICC profiles hold them.
            const float x =
                0.4360747f * linear[0] + 0.3850649f * linear[1] + 0.1430804f * linear[2];
            const float y =
                0.2225045f * linear[0] + 0.7168786f * linear[1] + 0.0606169f * linear[2];
            const float z =
                0.0139322f * linear[0] + 0.0971045f * linear[1] + 0.7141733f * linear[2];
            // y needs no division because the white point's Y is 1: the middle row's factors add
            // up to 1. White thus gives L* 100 with a* and b* at 0.
            const float fx = LabF(x / kD50X), fy = LabF(y), fz = LabF(z / kD50Z);
            const float l = 116.0f * fy - 16.0f, a = 500.0f * (fx - fy), b = 200.0f * (fy - fz);
            // As the samples store them (render_output's inverse).
            const bool eight = output.depth == psd::kDepth8;
            color[0] = Clamp01(l / 100.0f);
            // Neutral a* is stored as 128/255 at 8 bits and as 32768/65535 at the other depths.
            color[1] = Clamp01(eight ? (a + 128.0f) / 255.0f : (a * 256.0f + 32768.0f) / 65535.0f);
            color[2] = Clamp01(eight ? (b + 128.0f) / 255.0f : (b * 256.0f + 32768.0f) / 65535.0f);
            color[3] = 0;
            return;
        }
    }
}

void UseRenderOutput(const RenderOutput& output, compose::RenderTarget& target)
{
    // 32-bit RGB and grey need Store, since their linear samples must be encoded for 8- and 16-bit
    // pixels.
    const bool own = (output.model == ColorModel::kRgb || output.model == ColorModel::kGray) &&
                     output.depth != psd::kDepth32;
    // Both fields are set in either case, so a store left in the target from earlier use does not
    // survive.
    target.store = own ? nullptr : &Store;
    target.storeContext = own ? nullptr : &output;
}

}  // namespace zq
