// The layer mask data of a layer record, read and written here: its
// rectangle, default colour and flags; the real user mask (from 36 bytes
// on), then the mask parameters when the flags say so.
#pragma once

#include "format/byte_cursor.h"
#include "model/document_model.h"

#include <cstdint>
#include <vector>

namespace zq::blocks {

// Reads the mask data of `length` bytes at the cursor (all of them must be in
// the file: 303 otherwise). Fields that the data does not reach read 0.
void ReadLayerMask(CZqByteCursor data, std::int64_t length, model::LayerMask& mask);

// The mask data as stored, without its length field: the bytes it was read
// from when they are kept, or the fields encoded.
std::vector<std::uint8_t> LayerMaskBytes(const model::LayerMask& mask);

}  // namespace zq::blocks
