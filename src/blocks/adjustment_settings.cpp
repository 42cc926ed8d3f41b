/*
 * Turns the bytes of a layer's adjustment block into an AdjustmentSettings value. ReadAdjustment
 * finds the block through AdjustmentBlock, copies its bytes and those of the descriptor block, and
 * passes both to ReadAdjustmentSettings, where Read picks a reader by the four-byte key. The
 * readers share one convention: fields are taken strictly in stored order, so even an unused field
 * has to be read or skipped to reach the next one. Numbers are mostly clamped to their range,
 * while a wrong version or a short block raises. ReadAdjustmentSettings catches that error and
 * returns default settings, so half-filled ones never reach the caller.
 */
#include "blocks/adjustment_settings.h"

#include "blocks/color_descriptor.h"
#include "blocks/descriptor.h"
#include "blocks/layer_block.h"
#include "common/error.h"
#include "format/byte_cursor.h"
#include "format/psd_format.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <optional>

namespace zq::blocks {

namespace {

using compose::AdjustmentKind;
using compose::AdjustmentSettings;

// The adjustment blocks, CgEd last: it is also a preset's record on other
// adjustments.
constexpr const char* kAdjustmentKeys[] = {
    psd::kLevelsKey,         psd::kCurvesKey,           psd::kBrightnessContrastKey,
    psd::kHueSaturationKey,  psd::kHueSaturationOldKey, psd::kColorBalanceKey,
    psd::kExposureKey,       psd::kInvertKey,           psd::kPosterizeKey,
    psd::kThresholdKey,      psd::kBlackAndWhiteKey,    psd::kChannelMixerKey,
    psd::kGradientMapKey,    psd::kPhotoFilterKey,      psd::kVibranceKey,
    psd::kSelectiveColorKey, psd::kColorLookupKey,
};

// Compares exactly four bytes, so neither side needs a terminating zero, but both need four
// readable bytes.
bool SameKey(const char* a, const char* b)
{
    return std::memcmp(a, b, 4) == 0;
}

// Maps 0..255 to 0..1, clamping first: 51 gives 0.2, -5 gives 0 and 300 gives 1.
float Level(int v)
{
    return std::clamp(v, 0, 255) / 255.0f;
}

// NaN and infinity become 0, not the nearest bound; std::clamp alone would let NaN through. Every
// range passed in this file contains 0, so the result is in range even then.
float Clamped(double v, double low, double high)
{
    return static_cast<float>(std::isfinite(v) ? std::clamp(v, low, high) : 0.0);
}

// Each reader takes the cursor over the block's bytes; a read past their
// end raises, which the caller turns into "not drawn".
void ReadLevels(CZqByteCursor& in, AdjustmentSettings& out)
{
    // Another version raises before anything is stored.
    if (in.U16() != psd::kLevelsVersion) Fail(ZQPSD_ERR_INVALID);
    // The composite, then the channels; records beyond the colour channels
    // (alpha and spot channels) do not change the image.
    for (int record = 0; record <= compose::kAdjustmentChannels; ++record) {
        // A record is five 16-bit values, 10 bytes. With fewer left the channels not yet read keep
        // their defaults. The composite is not covered by this test: a block too short for it
        // raises.
        if (record > 0 && in.Remaining() < 10) break;
        compose::LevelsChannel& channel =
            record == 0 ? out.levels.composite : out.levels.channels[record - 1];
        channel.inputBlack = Level(in.I16());
        channel.inputWhite = Level(in.I16());
        channel.outputBlack = Level(in.I16());
        channel.outputWhite = Level(in.I16());
        // Stored in hundredths, so 100 is a gamma of 1.0 and the result stays within 0.1..9.99. A
        // stored 0 becomes 0.1, never a zero gamma.
        channel.gamma = std::clamp(in.I16(), std::int16_t{10}, std::int16_t{999}) / 100.0f;
    }
}

// Reads one curve as either a table of 256 output bytes or a counted list of points. It moves the
// cursor past the whole curve, so callers also use it to step over curves they do not keep.
compose::Curve ReadCurve(CZqByteCursor& in, bool table)
{
    compose::Curve curve;
    if (table) {
        const std::uint8_t* bytes = in.Take(256);
        curve.table.resize(256);
        for (int i = 0; i < 256; ++i) curve.table[i] = bytes[i] / 255.0f;
        return curve;
    }
    const std::uint16_t count = in.U16();
    if (count > compose::kMaxCurvePoints) Fail(ZQPSD_ERR_INVALID);
    for (std::uint16_t i = 0; i < count; ++i) {
        // The output is stored before the input; the pair is swapped here so that element 0 is the
        // input, which the sort below relies on.
        const float output = Level(in.I16());
        const float input = Level(in.I16());
        curve.points.push_back({input, output});
    }
    // Ascending inputs, one point each (the last one stored wins).
    std::stable_sort(curve.points.begin(), curve.points.end(),
                     [](const auto& a, const auto& b) { return a[0] < b[0]; });
    // The stable sort leaves equal inputs in stored order, so overwriting the last kept point lets
    // the later one win: inputs 10, 0, 10 come out as 0 and the second 10. Exact float comparison
    // works because equal levels go through the same division. Inputs clamped to one value, such
    // as 255 and 300, also merge.
    std::vector<std::array<float, 2>> unique;
    for (const auto& point : curve.points) {
        if (!unique.empty() && unique.back()[0] == point[0]) {
            unique.back() = point;
        } else {
            unique.push_back(point);
        }
    }
    curve.points = std::move(unique);
    return curve;
}

// Index 0 is the composite and 1 upwards the colour channels. Null means a channel that is not
// kept; its curve must still be read so that the next one starts at the right byte.
compose::Curve* CurveOf(AdjustmentSettings& out, std::uint32_t index)
{
    if (index == 0) return &out.curves.composite;
    if (index <= compose::kAdjustmentChannels) return &out.curves.channels[index - 1];
    return nullptr;
}

void ReadCurves(CZqByteCursor& in, AdjustmentSettings& out)
{
    // One flag for the whole block: it sets the form of each curve here, including those in the
    // extra section.
    const bool table = in.U8() != 0;
    const std::uint16_t version = in.U16();
    const std::uint32_t present = in.U32();
    if (version == psd::kCurvesVersionMask) {
        // A bit per channel that has a curve, in channel order.
        for (std::uint32_t i = 0; i < 32; ++i) {
            // Curves are stored back to back without gaps for clear bits. A mask of 5 (bits 0 and
            // 2) means two curves: the composite, then channels[1].
            if ((present & (std::uint32_t{1} << i)) == 0) continue;
            compose::Curve curve = ReadCurve(in, table);
            if (compose::Curve* to = CurveOf(out, i)) *to = std::move(curve);
        }
    } else if (version == psd::kCurvesVersionCount) {
        // In this version the field is a count, not a mask, and the curves are numbered from 0 in
        // the order they come.
        if (present > 64) Fail(ZQPSD_ERR_INVALID);
        for (std::uint32_t i = 0; i < present; ++i) {
            compose::Curve curve = ReadCurve(in, table);
            if (compose::Curve* to = CurveOf(out, i)) *to = std::move(curve);
        }
    } else {
        Fail(ZQPSD_ERR_INVALID);
    }
    // Every curve again, with its channel's index; taken only when whole.
    if (version != psd::kCurvesVersionMask || in.Remaining() < 10) return;
    const char* signature = reinterpret_cast<const char*>(in.Take(4));
    // Other trailing bytes are no error; the curves already read are kept.
    if (!SameKey(signature, psd::kCurvesExtraSignature)) return;
    try {
        in.U16();
        const std::uint32_t count = in.U32();
        // Filled as a copy and moved back only after the last curve is read. A read that raises
        // halfway thus leaves out.curves as it was, and the catch below keeps the failure from
        // dropping the whole adjustment.
        compose::CurvesSettings extra = out.curves;
        for (std::uint32_t i = 0; i < count; ++i) {
            const std::uint16_t channel = in.U16();
            compose::Curve curve = ReadCurve(in, table);
            if (channel == 0) {
                extra.composite = std::move(curve);
            } else if (channel <= compose::kAdjustmentChannels) {
                extra.channels[channel - 1] = std::move(curve);
            }
        }
        out.curves = std::move(extra);
    } catch (const CZqError&) {
        // The curves before it stand.
    }
}

// The legacy form, which Read uses only when the descriptor gives no brightness. The explicit
// float in the clamps lets the 16-bit value and the int bounds share one type.
void ReadBrightnessContrast(CZqByteCursor& in, AdjustmentSettings& out)
{
    compose::BrightnessContrastSettings& s = out.brightnessContrast;
    s.brightness = std::clamp<float>(in.I16(), -150, 150);
    s.contrast = std::clamp<float>(in.I16(), -100, 100);
    in.I16();  // the mean, which the formula does not take
    s.legacy = true;
}

// The later versions' descriptor: brightness, contrast and the legacy flag (absent: a preset's
// record of another adjustment).
bool ReadBrightnessContrastDescriptor(std::span<const std::uint8_t> data, AdjustmentSettings& out)
{
    const std::optional<Descriptor> d = ParseVersionedDescriptor(data);
    // Tested before anything is written, so on false the settings are untouched and the caller can
    // still read the legacy block.
    if (!d || d->Find("Brgh") == nullptr) return false;
    compose::BrightnessContrastSettings& s = out.brightnessContrast;
    s.brightness = Clamped(d->Number("Brgh", 0), -150, 150);
    s.contrast = Clamped(d->Number("Cntr", 0), -100, 100);
    s.legacy = d->Flag("useLegacy", false);
    return true;
}

void ReadHueSaturation(CZqByteCursor& in, AdjustmentSettings& out)
{
    if (in.U16() != 2) Fail(ZQPSD_ERR_INVALID);
    compose::HueSaturationSettings& s = out.hueSaturation;
    s.colorize = in.U8() != 0;
    // One byte follows the flag; without the skip each 16-bit value after it would be read from
    // one byte too early.
    in.Skip(1);
    // The one value of this group that is kept as stored, without a clamp.
    s.colorizeHue = static_cast<float>(in.I16());
    s.colorizeSaturation = std::clamp<float>(in.I16(), 0, 100);
    s.colorizeLightness = std::clamp<float>(in.I16(), -100, 100);
    s.hue = std::clamp<float>(in.I16(), -180, 180);
    s.saturation = std::clamp<float>(in.I16(), -100, 100);
    s.lightness = std::clamp<float>(in.I16(), -100, 100);
    // Seven 16-bit values a range, 14 bytes. The first four are kept as stored and only the last
    // three are clamped. All ranges must be present, since a short block raises.
    for (compose::HueRange& r : s.ranges) {
        r.a = in.I16();
        r.b = in.I16();
        r.c = in.I16();
        r.d = in.I16();
        r.hue = std::clamp<float>(in.I16(), -180, 180);
        r.saturation = std::clamp<float>(in.I16(), -100, 100);
        r.lightness = std::clamp<float>(in.I16(), -100, 100);
    }
}

void ReadColorBalance(CZqByteCursor& in, AdjustmentSettings& out)
{
    compose::ColorBalanceSettings& s = out.colorBalance;
    // The order of this list is the stored order: three values for each range, 18 bytes in all,
    // and then the flag.
    for (float* range : {s.shadows, s.midtones, s.highlights}) {
        for (int c = 0; c < 3; ++c) range[c] = std::clamp<float>(in.I16(), -100, 100);
    }
    s.preserveLuminosity = in.U8() != 0;
}

// Takes the 32 bits as a float without converting: 0x3F800000 is 1.0. The bits can also spell NaN
// or infinity, so callers must check for a finite value.
float F32(CZqByteCursor& in)
{
    return std::bit_cast<float>(in.U32());
}

void ReadExposure(CZqByteCursor& in, AdjustmentSettings& out)
{
    if (in.U16() != 1) Fail(ZQPSD_ERR_INVALID);
    compose::ExposureSettings& s = out.exposure;
    s.exposure = Clamped(F32(in), -20, 20);
    s.offset = Clamped(F32(in), -1, 1);
    const float gamma = F32(in);
    // Not done with Clamped, whose 0 for a non-finite value would lie outside 0.01..9.99; the
    // neutral 1.0 is used instead.
    s.gamma = std::isfinite(gamma) ? std::clamp(gamma, 0.01f, 9.99f) : 1.0f;
}

// Takes the raw bytes and not the cursor, because the whole block is a versioned descriptor.
void ReadBlackAndWhite(std::span<const std::uint8_t> data, AdjustmentSettings& out)
{
    const std::optional<Descriptor> d = ParseVersionedDescriptor(data);
    if (!d) Fail(ZQPSD_ERR_INVALID);
    compose::BlackAndWhiteSettings& s = out.blackAndWhite;
    // In the order of s.weights. The trailing spaces belong to the four-character keys, and yellow
    // is "Yllw" here but "Ylw " in a colour descriptor.
    const char* keys[6] = {"Rd  ", "Yllw", "Grn ", "Cyn ", "Bl  ", "Mgnt"};
    // A missing weight falls back to the default already in the settings, not to 0.
    for (int k = 0; k < 6; ++k) s.weights[k] = Clamped(d->Number(keys[k], s.weights[k]), -200, 300);
    const Descriptor* tint = d->Object("tintColor");
    // The colour is read only when the flag is set and the object exists. A colour that cannot be
    // converted turns the tint off even with the flag set.
    s.tint =
        d->Flag("useTint", false) && tint != nullptr && ReadDescriptorColor(*tint, s.tintColor);
}

void ReadChannelMixer(CZqByteCursor& in, AdjustmentSettings& out)
{
    if (in.U16() != 1) Fail(ZQPSD_ERR_INVALID);
    compose::ChannelMixerSettings& s = out.channelMixer;
    s.monochrome = in.U16() != 0;
    // Monochrome: the grey's mix alone; else one per output channel. Each
    // is four inputs (the fourth for CMYK) and the constant.
    const int records = s.monochrome ? 1 : 3;
    // A monochrome block fills row 0 only; the other rows keep their defaults.
    for (int k = 0; k < records; ++k) {
        for (float& w : s.mix[k]) w = std::clamp<float>(in.I16(), -200, 200);
        s.constant[k] = std::clamp<float>(in.I16(), -200, 200);
    }
}

// Reads all four components whatever the space uses, so the structure always takes 10 bytes and
// the cursor stays in step. An unsupported space raises, which drops the whole adjustment.
void ReadColorStructure(CZqByteCursor& in, float rgb[3])
{
    const std::uint16_t space = in.U16();
    std::uint16_t components[4];
    for (std::uint16_t& c : components) c = in.U16();
    if (!ReadStoredColor(space, components, rgb)) Fail(ZQPSD_ERR_INVALID);
}

void ReadGradientMap(CZqByteCursor& in, AdjustmentSettings& out)
{
    const std::uint16_t version = in.U16();
    if (version != psd::kGradientMapVersion && version != psd::kGradientMapVersionMethod) {
        Fail(ZQPSD_ERR_INVALID);
    }
    compose::GradientMapSettings& s = out.gradientMap;
    s.reverse = in.U8() != 0;
    in.U8();  // dither
    if (version == psd::kGradientMapVersionMethod) {
        // Only this version stores the four-byte method. An unknown one is accepted and leaves the
        // default interpolation.
        const char* method = reinterpret_cast<const char*>(in.Take(4));
        if (SameKey(method, psd::kGradientMethodPerceptual)) {
            s.interpolation = compose::GradientInterpolation::kPerceptual;
        } else if (SameKey(method, psd::kGradientMethodLinear)) {
            s.interpolation = compose::GradientInterpolation::kLinear;
        }
    }
    // The count is of 16-bit units. It is widened to 64 bits before doubling so that a huge count
    // cannot wrap to a small one; Take then raises.
    in.Take(std::int64_t{in.U32()} * 2);  // the gradient's name
    const std::uint16_t stops = in.U16();
    if (stops == 0) Fail(ZQPSD_ERR_INVALID);
    // A stop takes 20 bytes: location 4, midpoint 4, colour 10 and 2 skipped. The reserve is
    // limited by what the rest can hold: a count of 65535 with 100 bytes left reserves 5.
    s.stops.reserve(std::min<std::int64_t>(stops, in.Remaining() / 20));
    for (std::uint16_t i = 0; i < stops; ++i) {
        compose::GradientStop& stop = s.stops.emplace_back();
        // Scaled to 0..1; a location beyond the scale is held at the end.
        stop.location = static_cast<float>(std::min(in.U32() / psd::kGradientScale, 1.0));
        // A percentage: 50 gives 0.5, and anything above 100 gives 1.
        stop.midpoint = std::min(in.U32(), std::uint32_t{100}) / 100.0f;
        ReadColorStructure(in, stop.color);
        in.Skip(2);
    }
    // Transparency stops do not change a gradient map.
    in.Take(std::int64_t{in.U16()} * 10);
    in.U16();                                    // expansion
    in.U16();                                    // smoothness
    in.U16();                                    // length
    if (in.U16() != 0) Fail(ZQPSD_ERR_INVALID);  // a noise gradient
    // Sorted by location for whoever reads the stops. The sort is stable, so two stops at one
    // location, a hard edge, keep their stored order.
    std::stable_sort(s.stops.begin(), s.stops.end(),
                     [](const auto& a, const auto& b) { return a.location < b.location; });
}

void ReadPhotoFilter(CZqByteCursor& in, AdjustmentSettings& out)
{
    compose::PhotoFilterSettings& s = out.photoFilter;
    const std::uint16_t version = in.U16();
    if (version == psd::kPhotoFilterVersionColor) {
        ReadColorStructure(in, s.color);
    } else if (version == psd::kPhotoFilterVersionXyz) {
        // XYZ relative to the D50 white, through Lab.
        double xyz[3];
        // Fixed-point values, held to 0..2 so that the Lab numbers below stay within 16 bits.
        for (double& v : xyz) v = std::clamp(in.I32() / psd::kPhotoFilterXyzOne, 0.0, 2.0);
        // The CIE Lab function: a cube root above 216/24389 (about 0.0089) and a straight line
        // below it. For Y = 1 it gives 1, so L is 116 - 16 = 100.
        const auto f = [](double t) {
            return t > 216.0 / 24389.0 ? std::cbrt(t) : (24389.0 / 27.0 * t + 16.0) / 116.0;
        };
        const double l = std::max(0.0, 116.0 * f(xyz[1]) - 16.0);
        const double a = 500.0 * (f(xyz[0]) - f(xyz[1]));
        const double b = 200.0 * (f(xyz[1]) - f(xyz[2]));
        // Packed as ReadStoredColor expects: L in hundredths, a and b as signed hundredths in
        // two's complement. White's L of 100 becomes 10000, and an a of -5.5 becomes -550, stored
        // as 64986. The clamp before the cast keeps a and b within a signed 16-bit value.
        const std::uint16_t lab[4] = {static_cast<std::uint16_t>(std::lround(l * 100.0)),
                                      static_cast<std::uint16_t>(static_cast<std::int16_t>(
                                          std::lround(std::clamp(a, -128.0, 127.0) * 100.0))),
                                      static_cast<std::uint16_t>(static_cast<std::int16_t>(
                                          std::lround(std::clamp(b, -128.0, 127.0) * 100.0))),
                                      0};
        // The result can be ignored because Lab is a space that ReadStoredColor accepts.
        ReadStoredColor(psd::kColorSpaceLab, lab, s.color);
    } else {
        Fail(ZQPSD_ERR_INVALID);
    }
    // Both versions end alike. The density is a percentage, so 25 gives 0.25.
    s.density = std::min(in.U32(), std::uint32_t{100}) / 100.0f;
    s.preserveLuminosity = in.U8() != 0;
}

void ReadVibrance(std::span<const std::uint8_t> data, AdjustmentSettings& out)
{
    const std::optional<Descriptor> d = ParseVersionedDescriptor(data);
    if (!d) Fail(ZQPSD_ERR_INVALID);
    // A missing value, or one that is not a number, counts as 0. The two keys differ in form:
    // "vibrance" is spelled out while "Strt" is a four-character code.
    out.vibrance.vibrance = Clamped(d->Number("vibrance", 0), -100, 100);
    out.vibrance.saturation = Clamped(d->Number("Strt", 0), -100, 100);
}

void ReadSelectiveColor(CZqByteCursor& in, AdjustmentSettings& out)
{
    if (in.U16() != 1) Fail(ZQPSD_ERR_INVALID);
    compose::SelectiveColorSettings& s = out.selectiveColor;
    s.absolute = in.U16() != 0;
    in.Skip(8);  // a record before the ranges', unused
    // Each range is four 16-bit values, 8 bytes. The record skipped above has the same size, so
    // reading it as a range would shift all the others by one.
    for (float* range : s.adjust) {
        for (int k = 0; k < 4; ++k) range[k] = std::clamp<float>(in.I16(), -100, 100);
    }
}

// Picks the reader by key and returns the kind, which the caller stores only once the reader has
// finished. The cursor covers the block's own data; black & white, vibrance and the brightness
// descriptor parse their bytes separately.
AdjustmentKind Read(const char key[4], std::span<const std::uint8_t> data,
                    std::span<const std::uint8_t> descriptor, AdjustmentSettings& out)
{
    CZqByteCursor in(data.data(), static_cast<std::int64_t>(data.size()));
    if (SameKey(key, psd::kLevelsKey)) {
        ReadLevels(in, out);
        return AdjustmentKind::kLevels;
    }
    if (SameKey(key, psd::kCurvesKey)) {
        ReadCurves(in, out);
        return AdjustmentKind::kCurves;
    }
    if (SameKey(key, psd::kBrightnessContrastKey) || SameKey(key, psd::kAdjustmentDescriptorKey)) {
        // The descriptor, where there is one, holds the settings in full.
        if (!ReadBrightnessContrastDescriptor(descriptor, out)) {
            // A layer found only by its descriptor block has no legacy bytes to fall back on, so a
            // descriptor without brightness is an error here.
            if (!SameKey(key, psd::kBrightnessContrastKey)) Fail(ZQPSD_ERR_INVALID);
            ReadBrightnessContrast(in, out);
        }
        return AdjustmentKind::kBrightnessContrast;
    }
    if (SameKey(key, psd::kHueSaturationKey) || SameKey(key, psd::kHueSaturationOldKey)) {
        ReadHueSaturation(in, out);
        return AdjustmentKind::kHueSaturation;
    }
    if (SameKey(key, psd::kColorBalanceKey)) {
        ReadColorBalance(in, out);
        return AdjustmentKind::kColorBalance;
    }
    if (SameKey(key, psd::kExposureKey)) {
        ReadExposure(in, out);
        return AdjustmentKind::kExposure;
    }
    // Invert has no settings, and its data is not looked at.
    if (SameKey(key, psd::kInvertKey)) return AdjustmentKind::kInvert;
    if (SameKey(key, psd::kPosterizeKey)) {
        // At least two levels: a stored 0 or 1 becomes 2.
        out.posterizeLevels = std::clamp<int>(in.U16(), 2, 255);
        return AdjustmentKind::kPosterize;
    }
    if (SameKey(key, psd::kThresholdKey)) {
        // Stays on the 1..255 scale, unlike the levels above, which are divided down to 0..1.
        out.threshold = static_cast<float>(std::clamp<int>(in.U16(), 1, 255));
        return AdjustmentKind::kThreshold;
    }
    if (SameKey(key, psd::kBlackAndWhiteKey)) {
        ReadBlackAndWhite(data, out);
        return AdjustmentKind::kBlackAndWhite;
    }
    if (SameKey(key, psd::kChannelMixerKey)) {
        ReadChannelMixer(in, out);
        return AdjustmentKind::kChannelMixer;
    }
    if (SameKey(key, psd::kGradientMapKey)) {
        ReadGradientMap(in, out);
        return AdjustmentKind::kGradientMap;
    }
    if (SameKey(key, psd::kPhotoFilterKey)) {
        ReadPhotoFilter(in, out);
        return AdjustmentKind::kPhotoFilter;
    }
    if (SameKey(key, psd::kVibranceKey)) {
        ReadVibrance(data, out);
        return AdjustmentKind::kVibrance;
    }
    if (SameKey(key, psd::kSelectiveColorKey)) {
        ReadSelectiveColor(in, out);
        return AdjustmentKind::kSelectiveColor;
    }
    // A key without a reader, colour lookup among them, is not an error: it yields kNone.
    return AdjustmentKind::kNone;
}

}  // namespace

// The blocks are the outer loop, so the layer's own order decides, not the order of the key table.
// The descriptor is tried only after all blocks have been checked, so one stored before a vibrance
// block does not hide it. A result does not mean the adjustment is drawn: colour lookup is found
// here too. The pointer refers to the layer's block, not to a copy.
const model::TaggedBlock* AdjustmentBlock(const model::Layer& layer)
{
    for (const model::TaggedBlock& block : layer.blocks) {
        for (const char* key : kAdjustmentKeys) {
            if (SameKey(block.key, key)) return &block;
        }
    }
    return LayerBlock(layer, psd::kAdjustmentDescriptorKey);
}

AdjustmentSettings ReadAdjustmentSettings(const char key[4], std::span<const std::uint8_t> data,
                                          std::span<const std::uint8_t> descriptor)
{
    AdjustmentSettings settings;
    try {
        settings.kind = Read(key, data, descriptor, settings);
    } catch (const CZqError&) {
        // Drops the fields a reader filled before it raised. Only CZqError is caught; other
        // exceptions, such as a failed allocation, pass through.
        settings = AdjustmentSettings{};
    }
    return settings;
}

AdjustmentSettings ReadAdjustment(const model::Layer& layer)
{
    const model::TaggedBlock* block = AdjustmentBlock(layer);
    if (block == nullptr) return {};
    const std::vector<std::uint8_t> data = block->data.ToVector();
    // Stays empty without a descriptor block, which then parses as no descriptor. When that block
    // is itself the adjustment block, the same bytes are passed as both arguments.
    std::vector<std::uint8_t> descriptor;
    if (const model::TaggedBlock* d = LayerBlock(layer, psd::kAdjustmentDescriptorKey)) {
        descriptor = d->data.ToVector();
    }
    return ReadAdjustmentSettings(block->key, data, descriptor);
}

}  // namespace zq::blocks
