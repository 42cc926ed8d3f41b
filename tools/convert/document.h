// The open document, through the library's reading interface only.
#pragma once

#include "layer_info.h"
#include "zqpsd.h"
#include "zqpsd_document.h"

#include <cstdint>
#include <string>
#include <vector>

namespace zqtool {

class InputFile;

inline std::int64_t RectWidth(const RECT& r)
{
    return ZqPsd_RectWidth(&r);
}
inline std::int64_t RectHeight(const RECT& r)
{
    return ZqPsd_RectHeight(&r);
}
inline bool RectIsEmpty(const RECT& r)
{
    return RectWidth(r) <= 0 || RectHeight(r) <= 0;
}

// An open document of the library's document API.
class Document {
public:
    // Throws Failure with the file's label, the reason and the status when
    // it cannot open.
    explicit Document(const InputFile& input);
    ~Document();
    Document(const Document&) = delete;
    Document& operator=(const Document&) = delete;

    const InputFile& Input() const { return input_; }
    const std::string& Label() const;
    std::int32_t LayerCount() const { return layerCount_; }
    std::int32_t Width() const { return width_; }
    std::int32_t Height() const { return height_; }
    // False when the file says its merged image is a placeholder.
    bool HasRealComposite() const { return realComposite_; }
    // Version (1 PSD, 2 PSB), colour mode, depth and samples.
    const zqpsd_format& Format() const { return format_; }
    zqpsd_document* Handle() const { return handle_; }

    LayerInfo Info(std::int32_t index) const;

    // Fails, naming the valid range, unless `index` is a layer's.
    void CheckLayerIndex(std::int64_t index) const;

    // Decodes the image of `index` (-1: the merged image) into `pixels`
    // (resized to fit) as 8-bit BGRA and returns its rectangle. An empty
    // rectangle decodes nothing. The merged image's colour is straight.
    RECT Decode(std::int32_t index, std::vector<std::uint8_t>& pixels) const;

    // Renders the whole document (zqpsd_render) into `pixels` as BGRA of
    // the canvas; returns how many visible layers the library left out.
    std::int32_t Render(std::vector<std::uint8_t>& pixels) const;

    // The same as 16-bit RGBA (uint16, host byte order), from the native
    // samples of an RGB, grey or duotone document of 16 or 32 bits; false,
    // with nothing decoded, for other documents, whose 16-bit colour the
    // library does not give. *linear: the samples are a 32-bit document's
    // linear light.
    bool Decode16(std::int32_t index, std::vector<std::uint8_t>& pixels, RECT& rect,
                  bool* linear) const;

private:
    // Resizes buffer to bytes; fails with status 315 when that cannot be had.
    void Allocate(std::int32_t index, std::vector<std::uint8_t>& buffer, std::uint64_t bytes) const;

    const InputFile& input_;
    zqpsd_document* handle_ = nullptr;
    bool realComposite_ = true;
    zqpsd_format format_{};
    std::int32_t layerCount_ = 0;
    std::int32_t width_ = 0;
    std::int32_t height_ = 0;
};

// "layer N" or "composite", for messages.
std::string ImageLabel(std::int32_t index);

}  // namespace zqtool
