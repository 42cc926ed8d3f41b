// A writer of the document API: it collects layers, groups and the merged
// image as copies, and writes the whole document when it is closed, through
// the library's writer, with each layer's Unicode name and the groups'
// section dividers as additional layer information.
#pragma once

#include "document/flatten.h"
#include "zqpsd_document.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zq {

class CZqDocumentWriter {
public:
    CZqDocumentWriter(const char* path, std::int32_t width, std::int32_t height,
                      std::uint32_t flags);

    void AddLayer(const zqpsd_layer_desc& desc, const void* pixels, std::size_t stride,
                  std::size_t size);
    void BeginGroup(const zqpsd_layer_desc& desc);
    void EndGroup();
    void SetComposite(const void* pixels, std::size_t stride, std::size_t size,
                      std::uint32_t flags);
    // Writes the document; the writer is done with afterwards.
    void Write();

private:
    // One layer record, in file order.
    struct Entry {
        std::int32_t kind = ZQPSD_LAYER_PIXEL;
        std::u16string name;
        RECT bounds{};
        char blendMode[4]{};
        std::uint8_t opacity = 255;
        bool visible = true;
        std::int32_t groupId = 0;
        bool maskDisabled = false;
        std::vector<std::uint8_t> bgra;  // packed rows of bounds
        // For a group's end marker: the index of the group's own record,
        // set when the group ends.
        std::size_t groupRecord = 0;
    };

    Entry Describe(const zqpsd_layer_desc& desc, bool group) const;
    void WriteTo(const char* path, bool createNew, const Bitmap& composite);
    Bitmap Flatten() const;

    std::string path_;
    std::int32_t width_;
    std::int32_t height_;
    std::uint32_t flags_;
    std::vector<Entry> entries_;
    std::vector<std::size_t> openGroups_;  // indices of the open groups' end markers
    std::optional<Bitmap> composite_;
};

}  // namespace zq
