// An open document of the document API: the document model read in the
// document dialect, and what the API reports beyond the model, worked out
// once at open: each layer's place in the group tree and its UTF-8 name.
// Nothing changes after the open, so every query may run on several threads
// at once.
#pragma once

#include "model/document_model.h"
#include "reader/image_planes.h"
#include "reader/pixel_target.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zq {

// A layer's kind in the group tree.
enum class LayerKind { Pixel, GroupStart, GroupEnd };

class CZqDocument {
public:
    explicit CZqDocument(const char* path);
    CZqDocument(const std::uint8_t* data, std::size_t size);

    const model::Document& Model() const { return model_; }
    const std::shared_ptr<const model::Source>& Source() const { return source_; }
    std::int32_t LayerCount() const { return static_cast<std::int32_t>(model_.layers.size()); }
    // 311 for an index out of range.
    const model::Layer& Layer(std::int32_t index) const;

    struct Node {
        LayerKind kind = LayerKind::Pixel;
        std::int32_t parent = -1;  // the enclosing group's record; -1 at the top
        std::int32_t depth = 0;    // enclosing groups
    };
    const Node& TreeNode(std::int32_t index) const;
    const std::string& LayerName(std::int32_t index) const;
    // The layer group id (image resource 1026); 0 without.
    std::int32_t GroupId(std::int32_t index) const;

    // Pixels into the caller's buffer (4 bytes a pixel), checked against its
    // stride and size; a negative index is the merged image, straight unless
    // `stored` (as the file holds it, matted with white).
    void ReadImage(std::int32_t index, void* pixels, std::size_t stride, std::size_t size,
                   PixelOrder order, bool applyUserMask, bool stored = false) const;
    // The user mask of layer index (channel -2) over its rectangle, as 8-bit
    // levels; its default colour where the layer stores no plane for it.
    void ReadMask(std::int32_t index, std::uint8_t* plane, std::size_t stride,
                  std::size_t size) const;
    // Native samples of a user mask plane of layer index (channel -2, or
    // -3 the real user mask) over its rectangle; false, with nothing
    // written, when the layer stores no such plane.
    bool ReadMaskSamples(std::int32_t index, std::int16_t channel, void* samples,
                         std::size_t stride, std::size_t size) const;
    // What the compositor draws of layer index (-1: the merged image), a
    // range of rows at a time: native samples of its first colorChannels
    // colour channels, then its transparency (the largest value where it
    // stores none, as for a missing colour channel; the merged image's, or
    // opaque); or with rgba8 its 8-bit RGBA (the merged image's taken back
    // from white).
    std::unique_ptr<reader::CZqImageRows> RenderRows(std::int32_t index, int colorChannels,
                                                     bool rgba8) const;
    // Native samples of layer index or the merged image (negative index).
    void ReadNative(std::int32_t index, void* samples, std::size_t stride, std::size_t size) const;
    // One plane's native samples (reader/image_planes.h).
    void ReadPlane(std::int32_t index, std::int16_t channel, void* samples, std::size_t stride,
                   std::size_t size) const;

    // Bytes of a native sample: 1 (bitmaps too), 2 or 4.
    std::size_t BytesPerSample() const;
    // The extent of a layer: its bounds, or a group's members' union.
    Rect Extent(std::int32_t index) const;
    // The merged image's extra channel names.
    const std::string& ChannelName(std::int32_t channel) const;

private:
    void Index();
    void ReadColorData();

    std::shared_ptr<const model::Source> source_;
    model::Document model_;
    std::vector<Node> nodes_;
    std::vector<std::string> names_;
    std::vector<Rect> extents_;
    std::vector<std::string> channelNames_;
    // What the 8-bit conversion needs: the palette, the transparent index.
    std::vector<std::uint8_t> palette_;
    int transparentIndex_ = -1;
};

// Checks a buffer of rows against an image of width x height with
// bytesPerPixel: 320 for a stride below a row, 321 for a size too small.
void CheckBuffer(const void* pixels, std::int64_t width, std::int64_t height,
                 std::int64_t bytesPerPixel, std::size_t stride, std::size_t size);

}  // namespace zq
