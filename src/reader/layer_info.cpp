// What the host learns of a layer, or of the composite, before extracting it.
#include "reader/psd_load.h"

#include <algorithm>
#include <cstring>

namespace zq {

std::int32_t CZqPsdLoad::GetImageInfo(PsdLayerInfo* info) const
{
    const std::int32_t index = info->index;
    std::memset(info, 0, sizeof *info);
    info->index = index;

    if (index < 0) {
        info->bounds = Canvas();
        info->groupId = -1;
        info->opacity = 255;
        info->visible = 1;
        return ZQPSD_OK;
    }
    if (static_cast<std::size_t>(index) >= layers_.size()) return ZQPSD_ERR_BAD_INDEX;

    const PsdLayerRecord& record = layers_[static_cast<std::size_t>(index)];
    info->bounds = record.bounds;
    info->groupId = record.groupId;
    std::memcpy(info->blendMode, record.blendKey, sizeof info->blendMode);
    info->opacity = record.opacity;
    info->visible = (record.flags & psd::kLayerHidden) == 0 ? 1 : 0;
    // The name up to and with its terminating zero; the record always has one.
    const char* end = std::find(record.name, record.name + psd::kMaxNameLength, '\0');
    std::copy(record.name, end, info->name);
    info->maskEnabled = (record.maskFlags & psd::kMaskDisabled) == 0 ? 1 : 0;
    return ZQPSD_OK;
}

}  // namespace zq
