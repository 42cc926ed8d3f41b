// Feathered user masks: the mask blurred once before rendering, by a
// Gaussian of the feather radius as standard deviation (three box blurs).
#pragma once

#include "compose/render_plan.h"
#include "compose/scene.h"

namespace zq::compose {

// How far a feathered mask reaches beyond its rectangle, in pixels.
std::int32_t FeatherMargin(float feather);

// The feathered mask over its rectangle widened by the margin, limited to
// extent (outside that, the caller never asks). Raises ZQPSD_ERR_ARGUMENT
// or the fetch's status.
PreparedMask FeatherMask(const UserMask& mask, const Rect& extent);

}  // namespace zq::compose
