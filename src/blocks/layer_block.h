// A layer's tagged block of a given key.
#pragma once

#include "model/document_model.h"

namespace zq::blocks {

// The last block of key the layer has (the one that counts when a writer
// left more than one), or null.
inline const model::TaggedBlock* LayerBlock(const model::Layer& layer, const char (&key)[5])
{
    const model::TaggedBlock* found = nullptr;
    for (const model::TaggedBlock& block : layer.blocks) {
        if (block.Is(key)) found = &block;
    }
    return found;
}

}  // namespace zq::blocks
