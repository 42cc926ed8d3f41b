// A writer of the document API: it collects layers, groups and the merged
// image, as copies of the caller's pixels or as layers of open documents,
// and writes the whole document when it is closed, through the library's
// writer (writer/document_save.h). A layer copied from a document keeps
// everything it had (records, masks, every tagged block, its channels as
// stored); a writer started from a document keeps that document's header,
// resources, global information and merged image.
#pragma once

#include "document/document.h"
#include "model/document_model.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zq {

// How a layer or group is to be written, from the API's descriptions.
struct LayerSpec {
    std::u16string name;
    char blendKey[4] = {};  // all zero: "norm" ("pass" for a group)
    std::uint8_t opacity = 255;
    bool visible = true;
    std::int32_t groupId = 0;
    bool clipping = false;
    std::optional<std::uint8_t> fillOpacity;
    // With the writer's alpha-as-mask flag: the mask stored disabled.
    bool alphaMaskDisabled = false;
    // A pixel layer's bounds and packed BGRA rows.
    Rect bounds;
    std::vector<std::uint8_t> bgra;
    // A user mask of its own: one byte a pixel of its rectangle, packed.
    bool hasMask = false;
    Rect maskRect;
    std::vector<std::uint8_t> mask;
    std::uint8_t maskDefaultColor = 255;
    bool maskEnabled = true;
};

// What changes when a layer is copied from a document; unset fields stay.
struct LayerChanges {
    std::optional<std::u16string> name;
    std::optional<std::array<char, 4>> blendKey;
    std::optional<std::uint8_t> opacity;
    std::optional<bool> visible;
    std::optional<bool> clipping;
    std::optional<std::uint8_t> fillOpacity;
    std::optional<std::int32_t> groupId;
    // New pixels: bounds and packed BGRA rows.
    bool pixels = false;
    Rect bounds;
    std::vector<std::uint8_t> bgra;
};

// How the document goes to its file.
struct WriteMode {
    // To a new temporary file beside the path, renamed over it once
    // complete.
    bool atomic = false;
    // New pixel layers' alpha as a user mask over an opaque transparency
    // channel (for layers with an alpha below 255).
    bool alphaAsMask = false;
};

class CZqDocumentWriter {
public:
    // A new document of width x height pixels.
    CZqDocumentWriter(const char* path, std::int32_t width, std::int32_t height, WriteMode mode);
    // A document that starts as source: its header, resources, global
    // information and merged image; no layers until they are added.
    CZqDocumentWriter(const char* path, const CZqDocument& source, WriteMode mode);

    void AddLayer(LayerSpec layer);
    void BeginGroup(LayerSpec group);
    void EndGroup();
    void CopyLayer(const CZqDocument& source, std::int32_t index, LayerChanges changes);
    // The canvas's size.
    void Size(std::int32_t* width, std::int32_t* height) const
    {
        *width = static_cast<std::int32_t>(base_.header.width);
        *height = static_cast<std::int32_t>(base_.header.height);
    }
    // Straight-alpha BGRA pixels of the canvas, packed.
    void SetComposite(std::vector<std::uint8_t> bgra);
    // Writes the document; the writer is done with afterwards.
    void Write();

private:
    enum class Kind { Pixel, GroupStart, GroupEnd, Copied };
    // One layer record, in file order.
    struct Entry {
        Kind kind = Kind::Pixel;
        LayerSpec spec;
        // A copied layer as it was, with what changed applied; new pixels
        // of it in spec.bounds and spec.bgra.
        model::Layer copied;
        bool newPixels = false;
        // For a group's end marker: the index of the group's own record,
        // set when the group ends.
        std::size_t groupRecord = 0;
    };

    // New samples are RGBA and masks 8-bit: a document of another colour
    // mode or depth (one from a source) cannot take them as they are.
    void RequireRgba8(const char* what) const;
    void RequireDepth8(const char* what) const;
    model::Layer LayerOf(const Entry& entry) const;
    // The layers rendered, straight BGRA of the canvas.
    std::vector<std::uint8_t> Flatten() const;
    void WriteTo(const char* path, bool createNew);

    std::string path_;
    WriteMode mode_;
    // The document as it starts: a new one, or the source's parts.
    model::Document base_;
    bool fromSource_ = false;
    std::vector<Entry> entries_;
    std::vector<std::size_t> openGroups_;                 // indices of the open groups' end markers
    std::optional<std::vector<std::uint8_t>> composite_;  // straight BGRA
};

}  // namespace zq
