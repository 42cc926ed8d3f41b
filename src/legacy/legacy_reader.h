// The reader of the legacy exports, CZqPsdLoad: an adapter between the
// document model and the legacy records. It reads the document in the
// legacy dialect (PSD version 1, RGB, 8 bits; reader/document_reader.h) and
// answers the legacy queries from the model: PsdLayerInfo, and images
// decoded into buffers of the legacy contract.
#pragma once

#include "model/document_model.h"
#include "reader/pixel_target.h"
#include "zqpsd.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace zq {

class CZqPsdLoad {
public:
    // Opens and maps the file and reads the whole structure of the document.
    CZqPsdLoad(const char* fileName, std::uint32_t maxSize);
    // Reads a document held in memory, which must outlive the reader.
    CZqPsdLoad(const std::uint8_t* data, std::size_t size, std::uint32_t maxSize);
    CZqPsdLoad(const CZqPsdLoad&) = delete;
    CZqPsdLoad& operator=(const CZqPsdLoad&) = delete;

    std::int32_t LayerCount() const { return static_cast<std::int32_t>(document_.layers.size()); }
    const model::Document& Document() const { return document_; }

    // The legacy queries, as the exported functions answer them.
    std::int32_t GetImageInfo(PsdLayerInfo* info) const;
    void GetImage(std::int32_t index, void* pixels, std::uint32_t size, RECT* rect) const;

    // The rectangle of layer index, or of the composite for a negative
    // index; 311 past the last layer.
    RECT ImageRect(std::int32_t index) const;
    // Decodes layer index (negative: the composite) into target, which holds
    // ImageRect(index).
    void DecodeImage(std::int32_t index, const PixelTarget& target) const;

private:
    void Read(std::uint32_t maxSize);

    struct Name {
        char text[psd::kMaxNameLength + 1] = {};
    };

    std::shared_ptr<const model::Source> source_;
    model::Document document_;
    std::vector<Name> names_;
};

// The legacy records' rectangle and the model's.
inline RECT ToRECT(const Rect& r)
{
    return RECT{r.left, r.top, r.right, r.bottom};
}
inline Rect FromRECT(const RECT& r)
{
    return Rect{r.left, r.top, r.right, r.bottom};
}

}  // namespace zq
