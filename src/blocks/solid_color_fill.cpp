/*
 * Follows a layer's fill colour from its tagged block through the block's parsed descriptor to the
 * "Clr " object inside, and returns false as soon as one of these steps yields nothing.
 */
#include "blocks/solid_color_fill.h"

#include "blocks/color_descriptor.h"
#include "blocks/descriptor.h"
#include "blocks/layer_block.h"
#include "format/psd_format.h"

namespace zq::blocks {

bool ReadSolidColorFill(const model::Layer& layer, float rgb[3])
{
    const model::TaggedBlock* block = LayerBlock(layer, psd::kSolidColorKey);
    if (block == nullptr) return false;
    const std::vector<std::uint8_t> data = block->data.ToVector();
    const std::optional<Descriptor> settings = ParseVersionedDescriptor(data);
    if (!settings) return false;
    const Descriptor* color = settings->Object("Clr ");
    return color != nullptr && ReadDescriptorColor(*color, rgb);
}

}  // namespace zq::blocks
