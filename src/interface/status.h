// Status codes as the exported functions return them (the public header
// names each one), and the library version.
#pragma once

#include "zqpsd.h"

#include <cstdint>

namespace zq {

inline constexpr std::int32_t kLibraryVersion = 104;

}  // namespace zq
