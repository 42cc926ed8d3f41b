// The open document, through the library's reading interface only.
#pragma once

#include "zqpsd.h"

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

// Holds the library's one reader slot for its lifetime.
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

    // index < 0: the composite.
    PsdLayerInfo Info(std::int32_t index) const;

    // Fails, naming the valid range, unless `index` is a layer's.
    void CheckLayerIndex(std::int64_t index) const;

    // Decodes the image of `index` into `pixels` (resized to fit) and
    // returns its rectangle. An empty rectangle decodes nothing. The
    // composite's colour is as stored: matted over white where it has alpha.
    RECT Decode(std::int32_t index, std::vector<std::uint8_t>& pixels) const;

private:
    const InputFile& input_;
    std::int32_t layerCount_ = 0;
    std::int32_t width_ = 0;
    std::int32_t height_ = 0;
};

// "layer N" or "composite", for messages.
std::string ImageLabel(std::int32_t index);

}  // namespace zqtool
