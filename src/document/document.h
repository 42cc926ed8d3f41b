// An open document of the document API: the reader, and what the API
// reports beyond the legacy queries, worked out once at open: each layer's
// kind, its place in the group tree and its UTF-8 name. Nothing changes
// after the open, so every query may run on several threads at once.
#pragma once

#include "reader/psd_load.h"
#include "zqpsd_document.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zq {

class CZqDocument {
public:
    CZqDocument(const char* path);
    CZqDocument(const std::uint8_t* data, std::size_t size);

    const CZqPsdLoad& Reader() const { return reader_; }
    zqpsd_document_info Info() const;
    // 311 for an index out of range.
    zqpsd_layer_info LayerInfo(std::int32_t index) const;
    const std::string& LayerName(std::int32_t index) const;

    // Pixels into the caller's buffer, checked against its stride and size.
    void ReadImage(std::int32_t index, void* pixels, std::size_t stride, std::size_t size,
                   std::uint32_t flags) const;
    void ReadMask(std::int32_t index, std::uint8_t* plane, std::size_t stride,
                  std::size_t size) const;

private:
    struct Node {
        std::int32_t kind = ZQPSD_LAYER_PIXEL;
        std::int32_t parent = -1;
        std::int32_t depth = 0;
    };

    void Index();
    // 1 for a merged image stored neither raw nor RLE.
    void CheckCompositeCompression() const;
    const PsdLayerRecord& Record(std::int32_t index) const;

    CZqPsdLoad reader_;
    std::vector<Node> nodes_;
    std::vector<std::string> names_;
};

// The user mask of a record alone, as one byte per pixel of its mask
// rectangle (the first user mask plane; the default colour where the layer
// stores none).
void DecodeUserMask(const CZqPsdLoad& reader, const PsdLayerRecord& record, std::uint8_t* plane,
                    std::int64_t stride);

// Checks a buffer of rows against an image of width x height with
// bytesPerPixel: 320 for a stride below a row, 321 for a size too small.
void CheckBuffer(const void* pixels, std::int64_t width, std::int64_t height,
                 std::int64_t bytesPerPixel, std::size_t stride, std::size_t size);

}  // namespace zq
