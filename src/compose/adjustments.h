// The colour functions of adjustment layers on runs of pixels, colour
// 0..1 in planes. An adjustment is made ready once per plan: the ones that
// map each channel on its own (levels, curves, brightness/contrast,
// exposure, invert, posterize) and the gradient map become tables; the
// others are computed per pixel.
//
// The formulas are those of RGB documents; where a document's own mode
// changes one, the code says so.
#pragma once

#include "compose/adjustment.h"
#include "compose/blend_functions.h"
#include "compose/scene.h"

#include <cstddef>
#include <vector>

namespace zq::compose {

// The colour channels the compositor blends.
inline constexpr int kColorChannels = static_cast<int>(std::size(ColorRun{}.c));

class CZqPreparedAdjustment {
public:
    // For 8-bit documents (Precision::kEightBit) every result is one of the
    // 8-bit levels, as the application's 8-bit tables give it.
    CZqPreparedAdjustment(const AdjustmentSettings& settings, Precision precision);

    // out = the adjustment of in, n pixels; out overlaps neither in nor
    // scratch (three planes of n floats the function may use).
    void Apply(ConstColorRun in, ColorRun out, ColorRun scratch, std::size_t n) const;

private:
    // A table per channel over 0..1: 256 levels, or for float documents
    // kFloatCells cells read with linear interpolation.
    static constexpr int kFloatCells = 4096;
    void BuildChannelTables();
    void BuildGradientTable();
    void LookUp(const float* table, const float* in, float* out, std::size_t n) const;
    void RoundToLevels(ColorRun out, std::size_t n) const;

    const AdjustmentSettings& settings_;
    bool eightBit_;
    // Entries per table: 256, or kFloatCells + 1.
    int entries_;
    bool channelTables_ = false;
    std::vector<float> tables_[kColorChannels];
};

// Whether an adjustment of kind maps each colour channel on its own (a
// table per channel): those draw in scenes of every model; the others are
// formulas of red, green and blue, drawn in RGB scenes only (on other than
// three planes Apply leaves the colour as it is).
bool MapsEachChannel(AdjustmentKind kind);

// Draws an adjustment: target's colour moves towards adjusted by weight
// (coverage x strength, per pixel); its alpha stays as it is. eightBit
// rounds the colour to the 8-bit levels.
void MoveTowardsAdjusted(ColorRun target, ConstColorRun adjusted, const float* weight,
                         std::size_t n, bool eightBit);

// The curve through a curve's points (natural cubic spline), at x, 0..1.
float EvaluateCurve(const Curve& curve, float x);

// A gradient's colour at t (0..1), red, green and blue into rgb.
void EvaluateGradient(const GradientMapSettings& gradient, float t, float rgb[3]);

}  // namespace zq::compose
