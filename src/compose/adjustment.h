// What an adjustment layer does to the image under it, in the compositor's
// terms: its kind and its settings as the application's dialog shows them
// (levels 0..255 become 0..1, percentages stay percentages), with nothing
// of how a file stores them (blocks/adjustment_settings reads them).
//
// Settings are per colour channel where the adjustment has them per
// channel: channel k is the document's k-th colour channel (red, green,
// blue; cyan, magenta, yellow, black; grey).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace zq::compose {

// Colour channels an adjustment keeps settings for: the most a document
// mode has (CMYK).
inline constexpr int kAdjustmentChannels = 4;

enum class AdjustmentKind : std::uint8_t {
    // Settings that could not be read, or an adjustment the compositor does
    // not draw: counted as not drawn.
    kNone,
    kLevels,
    kCurves,
    kBrightnessContrast,
    kHueSaturation,
    kColorBalance,
    kExposure,
    kInvert,
    kPosterize,
    kThreshold,
    kBlackAndWhite,
    kChannelMixer,
    kGradientMap,
    kPhotoFilter,
    kVibrance,
    kSelectiveColor,
};

// Levels of one channel, 0..1: values from input black to input white are
// stretched over the whole range, raised to 1 / gamma, then mapped onto
// output black to output white.
struct LevelsChannel {
    float inputBlack = 0;
    float inputWhite = 1;
    float gamma = 1;
    float outputBlack = 0;
    float outputWhite = 1;
};

struct LevelsSettings {
    // Applied after each channel's own.
    LevelsChannel composite;
    LevelsChannel channels[kAdjustmentChannels];
};

// A curve: points (input, output), 0..1, inputs ascending (at most
// kMaxCurvePoints; the format stores up to 19), joined by a
// natural cubic spline and level beyond the first and last; or, drawn with
// the pencil, a table of 256 outputs. Neither: the identity.
inline constexpr std::size_t kMaxCurvePoints = 32;
struct Curve {
    std::vector<std::array<float, 2>> points;
    std::vector<float> table;
};

struct CurvesSettings {
    // Applied after each channel's own.
    Curve composite;
    Curve channels[kAdjustmentChannels];
};

struct BrightnessContrastSettings {
    // -150..150 levels (legacy: -100..100), -100..100 (modern: -50..100).
    float brightness = 0;
    float contrast = 0;
    // The linear form of older versions, instead of the curves of later
    // ones.
    bool legacy = false;
};

// A colour range of hue/saturation, in degrees: fully affected from b to
// c, fading out towards a and d (each may lie beyond 0..360).
struct HueRange {
    float a = 0, b = 0, c = 0, d = 0;
    float hue = 0;         // degrees
    float saturation = 0;  // -100..100
    float lightness = 0;   // -100..100
};

struct HueSaturationSettings {
    // Colorize: every pixel takes this hue and saturation (0..100) at its
    // own lightness, then the lightness change.
    bool colorize = false;
    float colorizeHue = 0;
    float colorizeSaturation = 25;
    float colorizeLightness = 0;
    float hue = 0;
    float saturation = 0;
    float lightness = 0;
    // Reds, yellows, greens, cyans, blues, magentas.
    HueRange ranges[6];
};

struct ColorBalanceSettings {
    // Per tonal range, cyan-red, magenta-green, yellow-blue, -100..100.
    float shadows[3] = {};
    float midtones[3] = {};
    float highlights[3] = {};
    bool preserveLuminosity = true;
};

struct ExposureSettings {
    float exposure = 0;  // stops
    float offset = 0;
    float gamma = 1;
    // The samples are linear light (32-bit documents): no gamma of 2.2 to
    // undo first.
    bool linear = false;
};

struct BlackAndWhiteSettings {
    // Percent of each hue's part in the grey: reds, yellows, greens, cyans,
    // blues, magentas.
    float weights[6] = {40, 60, 40, 60, 20, 80};
    bool tint = false;
    float tintColor[3] = {};  // 0..1
};

struct ChannelMixerSettings {
    // Every output channel the first row's mix (the grey) instead of its
    // own.
    bool monochrome = false;
    // Per output channel, the percent of each input channel, and a constant
    // in percent of the whole range.
    float mix[kAdjustmentChannels][kAdjustmentChannels] = {
        {100, 0, 0, 0}, {0, 100, 0, 0}, {0, 0, 100, 0}, {0, 0, 0, 100}};
    float constant[kAdjustmentChannels] = {};
};

// A colour stop of a gradient: location 0..1; midpoint 0..1 of the way to
// the next stop where their colours mix half and half.
struct GradientStop {
    float location = 0;
    float midpoint = 0.5f;
    float color[3] = {};  // 0..1
};

// How a gradient's colours are mixed between stops: in the stored values
// (classic), in a perceptually even space (perceptual), or in linear light.
enum class GradientInterpolation : std::uint8_t { kClassic, kPerceptual, kLinear };

struct GradientMapSettings {
    // In ascending location; at least one.
    std::vector<GradientStop> stops;
    bool reverse = false;
    GradientInterpolation interpolation = GradientInterpolation::kClassic;
};

struct PhotoFilterSettings {
    float color[3] = {};  // 0..1
    float density = 0.25f;
    bool preserveLuminosity = true;
};

struct VibranceSettings {
    float vibrance = 0;    // -100..100
    float saturation = 0;  // -100..100
};

// The ranges selective colour adjusts, in the order the format stores them.
enum SelectiveRange : std::uint8_t {
    kSelectiveReds,
    kSelectiveYellows,
    kSelectiveGreens,
    kSelectiveCyans,
    kSelectiveBlues,
    kSelectiveMagentas,
    kSelectiveWhites,
    kSelectiveNeutrals,
    kSelectiveBlacks,
    kSelectiveRangeCount,
};

struct SelectiveColorSettings {
    // Changes in percent of each range's cyan, magenta, yellow and black:
    // of the ink there is (relative) or of the whole (absolute).
    bool absolute = false;
    float adjust[kSelectiveRangeCount][4] = {};
};

struct AdjustmentSettings {
    AdjustmentKind kind = AdjustmentKind::kNone;
    LevelsSettings levels;
    CurvesSettings curves;
    BrightnessContrastSettings brightnessContrast;
    HueSaturationSettings hueSaturation;
    ColorBalanceSettings colorBalance;
    ExposureSettings exposure;
    // Posterize: levels per channel, 2..255.
    int posterizeLevels = 4;
    // Threshold: the luminosity (1..255) from which a pixel turns white.
    float threshold = 128;
    BlackAndWhiteSettings blackAndWhite;
    ChannelMixerSettings channelMixer;
    GradientMapSettings gradientMap;
    PhotoFilterSettings photoFilter;
    VibranceSettings vibrance;
    SelectiveColorSettings selectiveColor;
};

}  // namespace zq::compose
