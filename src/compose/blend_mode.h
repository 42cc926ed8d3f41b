// The blend modes of the format, and their four-byte keys.
#pragma once

#include <cstdint>

namespace zq::compose {

enum class BlendMode : std::uint8_t {
    kNormal,
    kDissolve,
    kDarken,
    kMultiply,
    kColorBurn,
    kLinearBurn,
    kDarkerColor,
    kLighten,
    kScreen,
    kColorDodge,
    kLinearDodge,
    kLighterColor,
    kOverlay,
    kSoftLight,
    kHardLight,
    kVividLight,
    kLinearLight,
    kPinLight,
    kHardMix,
    kDifference,
    kExclusion,
    kSubtract,
    kDivide,
    kHue,
    kSaturation,
    kColor,
    kLuminosity,
    // Groups only: the members blend with what lies under the group.
    kPassThrough,
};

inline constexpr int kBlendModeCount = static_cast<int>(BlendMode::kPassThrough) + 1;

// The mode of a four-byte key such as "mul "; false for a key the format
// does not have.
bool BlendModeFromKey(const char key[4], BlendMode* mode);

// The key of a mode, four bytes without a terminating zero.
const char* BlendModeKey(BlendMode mode);

}  // namespace zq::compose
