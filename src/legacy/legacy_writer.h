// The writer of the legacy exports, CZqPsdSave: an adapter between the
// legacy records and the document model. It collects the composite and the
// layers as the host gives them (keeping the host's pixel pointers, not
// copies) and, when closed, lays them out as a document of the model
// (writer/new_document.h) and writes it (writer/document_save.h).
#pragma once

#include "platform/file_access.h"
#include "zqpsd.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zq {

class CZqPsdSave {
public:
    // Creates (or truncates) the file; nothing is written until
    // WriteDocument.
    CZqPsdSave(const char* fileName, const PsdSaveOptions* options);
    CZqPsdSave(const CZqPsdSave&) = delete;
    CZqPsdSave& operator=(const CZqPsdSave&) = delete;

    void SetImage(const void* pixels, std::int32_t width, std::int32_t height);
    void SetLayer(const void* pixels, const PsdLayerInfo* info);

    // Writes the document. Raises 316, 317 or 318 before the first byte,
    // 312 when a write fails; after any failure the file is left empty.
    void WriteDocument();

private:
    void Write();

    struct Layer {
        const std::uint8_t* pixels = nullptr;  // the host's, 4 x width x height bytes
        PsdLayerInfo info{};
    };

    CZqFile file_;
    PsdSaveOptions options_{};
    bool transparencyFromAlpha_ = true;
    const std::uint8_t* composite_ = nullptr;
    std::int32_t width_ = 0;
    std::int32_t height_ = 0;
    bool compositeSet_ = false;
    std::vector<Layer> layers_;
};

}  // namespace zq
