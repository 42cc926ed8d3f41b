// The image resources that the library interprets, each read and written
// here: the resolution (1005), the layer group ids (1026) and the version
// information (1057). Every other resource is kept as the bytes it was.
#pragma once

#include "model/document_model.h"

#include <cstdint>
#include <vector>

namespace zq::blocks {

// Reads document.properties from document.resources. A resource too short
// for what it should hold is passed over; nothing here fails but a read of a
// file cut short underneath (303).
void ReadDocumentProperties(model::Document& document);

// The resource of `id`: the document's last one, or a new one at the end.
model::Resource& ResourceFor(model::Document& document, std::uint16_t id);

// Sets the layer group ids, one per layer, and their resource.
void SetLayerGroups(model::Document& document, const std::vector<std::uint16_t>& ids);

}  // namespace zq::blocks
