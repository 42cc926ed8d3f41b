/*
 * Translates between the format's four-byte blend keys and BlendMode through one table, searched
 * in one direction and indexed in the other. The table's order must follow the enum's, so a new
 * mode needs its key at the same position in both.
 */
#include "compose/blend_mode.h"

#include "format/psd_format.h"

#include <cstring>

namespace zq::compose {

namespace {

// Indexed by BlendMode.
constexpr const char* kKeys[kBlendModeCount] = {
    psd::kBlendNormalKey,      psd::kBlendDissolveKey,    psd::kBlendDarkenKey,
    psd::kBlendMultiplyKey,    psd::kBlendColorBurnKey,   psd::kBlendLinearBurnKey,
    psd::kBlendDarkerColorKey, psd::kBlendLightenKey,     psd::kBlendScreenKey,
    psd::kBlendColorDodgeKey,  psd::kBlendLinearDodgeKey, psd::kBlendLighterColorKey,
    psd::kBlendOverlayKey,     psd::kBlendSoftLightKey,   psd::kBlendHardLightKey,
    psd::kBlendVividLightKey,  psd::kBlendLinearLightKey, psd::kBlendPinLightKey,
    psd::kBlendHardMixKey,     psd::kBlendDifferenceKey,  psd::kBlendExclusionKey,
    psd::kBlendSubtractKey,    psd::kBlendDivideKey,      psd::kBlendHueKey,
    psd::kBlendSaturationKey,  psd::kBlendColorKey,       psd::kBlendLuminosityKey,
    psd::kBlendPassThroughKey,
};

}  // namespace

bool BlendModeFromKey(const char key[4], BlendMode* mode)
{
    for (int i = 0; i < kBlendModeCount; ++i) {
        // Compares exactly four bytes, since keys carry no terminating zero.
        if (std::memcmp(key, kKeys[i], 4) == 0) {
            *mode = static_cast<BlendMode>(i);
            return true;
        }
    }
    // *mode is left untouched for an unknown key.
    return false;
}

const char* BlendModeKey(BlendMode mode)
{
    const int index = static_cast<int>(mode);
    // A value outside the enum gets the key of normal.
    return index >= 0 && index < kBlendModeCount ? kKeys[index] : psd::kBlendNormalKey;
}

}  // namespace zq::compose
