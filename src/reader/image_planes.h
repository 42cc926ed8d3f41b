// Decoding an image of any document: a layer or the merged image, of every
// colour mode, depth, compression (raw, RLE, ZIP, ZIP with prediction) and
// version, into its native samples (per pixel the colour samples, then the
// transparency sample when there is one) or into 8-bit RGBA or BGRA. The
// planes are read side by side, a row of each at a time; a ZIP plane is
// inflated whole first, which its stream bounds (codec/inflate.h). The
// legacy layout rules of image_decode.h do not apply here: each channel id
// takes its last plane, and an enabled user mask its first.
#pragma once

#include "convert/to_rgba8.h"
#include "model/document_model.h"
#include "reader/pixel_target.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace zq::reader {

// What each pixel of an image holds natively: the planes that give its
// samples, in order. A slot without a plane (a layer that stores no plane
// of a colour channel) reads as the largest value (255, 65535 or 1.0).
struct NativeLayout {
    std::uint16_t depth = psd::kDepth8;
    std::size_t bytesPerSample = 1;  // 1 (bitmaps too: one byte a pixel), 2 or 4
    // Layers: the channel id of each slot. The merged image: the index of
    // each slot's plane among the header's channels.
    std::vector<std::int16_t> slots;
    int colorChannels = 0;
    bool hasAlpha = false;

    std::size_t Samples() const { return slots.size(); }
    std::size_t PixelBytes() const { return slots.size() * bytesPerSample; }
};

// The colour channels of a mode: bitmap, grey, duotone and indexed 1, RGB
// and Lab 3, CMYK 4; multichannel all of the header's.
int ModeChannels(const model::Header& header);
// Whether the merged image's plane after the colour planes is its
// transparency: a negative layer count, a merged-transparency block, or
// the alpha identifiers resource naming it.
bool MergedHasTransparency(const model::Document& document);

NativeLayout LayerLayout(const model::Document& document, const model::Layer& layer);
NativeLayout MergedLayout(const model::Document& document);

// Where the decoded pixels go.
struct ImageOutput {
    enum class Form { Native, Rgba8 };
    Form form = Form::Native;
    std::uint8_t* pixels = nullptr;  // the first pixel of the top row
    std::int64_t stride = 0;
    // Rgba8 only.
    PixelOrder order = PixelOrder::Rgba;
    ColorInfo color{};          // colorChannels and hasAlpha are the layout's
    bool applyUserMask = true;  // a layer's enabled user mask scales the alpha
    bool unmatte = false;       // the merged image's colour taken back from white
    // Native only: the slots to decode instead of the image's own (a slot
    // whose channel the layer does not store reads as the largest value).
    const NativeLayout* layout = nullptr;
};

// Decodes layer index (negative: the merged image) into out, an image of
// its rectangle. Raises the decoders' statuses (301, 303, 310, 323, 315).
void DecodeAnyImage(const model::Source& source, const model::Document& document,
                    std::int32_t index, const ImageOutput& out);

// The rows of an image decoded a range at a time, as DecodeAnyImage decodes
// them all (out.pixels and out.stride are not used): its planes found and
// prepared (ZIP planes inflated) once, then read on from where the last
// range ended (or from anywhere, at the cost of finding the row). Not for
// several threads at once.
class CZqImageRows {
public:
    CZqImageRows(const model::Source& source, const model::Document& document, std::int32_t index,
                 const ImageOutput& form);
    ~CZqImageRows();
    CZqImageRows(const CZqImageRows&) = delete;
    CZqImageRows& operator=(const CZqImageRows&) = delete;

    std::int64_t Height() const;
    // Rows [first, first + count) of the image (from its top) into out,
    // rows stride bytes apart. Raises the decoders' statuses.
    void Read(std::int64_t first, std::int64_t count, std::uint8_t* out, std::int64_t stride);

private:
    struct State;
    const model::Source& source_;
    std::unique_ptr<State> state_;
};

// Decodes one plane natively into out (rows stride bytes apart): a layer's
// channel of id `channel` (its rectangle: the layer's, or the mask's), or
// for index -1 the merged image's plane `channel`. 322 when there is no such
// plane.
void DecodePlaneSamples(const model::Source& source, const model::Document& document,
                        std::int32_t index, std::int16_t channel, std::uint8_t* out,
                        std::int64_t stride);

}  // namespace zq::reader
