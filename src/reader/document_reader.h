// Reads the structure of a document into the model, in one forward pass over
// the file: the header, the colour mode data, the image resources, the layer
// records with their masks and tagged blocks, where every channel's data
// lies, the global layer mask info and blocks, and where the merged image
// lies. Nothing is decoded; the pixels stay in the file until asked for.
//
// Two dialects share the walk. The legacy exports read as they always have:
// PSD version 1, RGB, 8 bits, fewer than 24 channels, raw or RLE layer
// channels, tagged blocks only while they start "8BIM", image resources
// until the first block that does not. The document API reads every PSD and
// PSB as other readers of the format do: lengths checked against the
// sections that hold them, both block signatures, PSB's 8-byte lengths.
#pragma once

#include "model/document_model.h"

#include <cstdint>
#include <memory>

namespace zq::reader {

enum class Dialect { Legacy, Document };

struct ReadOptions {
    Dialect dialect = Dialect::Document;
    // The largest width and height accepted.
    std::uint32_t maxSide = 0;
    // The document dialect: whether PSB is read (else refused with 305).
    bool largeDocuments = true;
};

// Raises the status of the first fault, with its reason: 305 (not a PSD, or
// a header it cannot take), 306 (too large), 307 (colour mode), 308 (depth),
// 303 (a length or position outside the file or its section), 301 (the
// legacy check of resource 1026), 1 (a channel compression it does not
// know).
model::Document ReadDocument(const std::shared_ptr<const model::Source>& source,
                             const ReadOptions& options);

// The rectangle that a plane of channel `id` of layer covers: the layer's,
// the user mask's, or the real user mask's.
Rect PlaneRect(const model::Layer& layer, std::int16_t id);

}  // namespace zq::reader
