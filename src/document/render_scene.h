// The compositor's scene of an open document: one node per layer record but
// the markers that close groups, in file order, with what the model says of
// each (blend mode, opacity, fill opacity, visibility, clipping, masks,
// vector masks, blend-if, knockout), its pixels decoded, and the settings
// of adjustments, solid colour fills and artboards read. Layers hidden
// themselves or by a group are not decoded. The scene owns what its nodes
// point at, so it renders as long as it lives.
//
// Layers are decoded a band of rows at a time as they are drawn, so that
// what is held at once stays about kBandBytes whatever the document's size
// (ZIP planes are inflated whole).
//
// It is drawn in the document's own colour mode and depth: RGB, grey
// (duotone and multichannel documents by their first channel), CMYK and
// Lab from their native samples, 8-bit documents on the 8-bit grid and 16-
// and 32-bit ones in float; indexed and bitmap documents as the RGB of
// their palette or bits. The colour becomes RGB once, at the end
// (render_output.h). With ZQPSD_THREADS the layers decode on the library's
// workers, with the same result.
#pragma once

#include "compose/renderer.h"
#include "compose/scene.h"
#include "document/document.h"
#include "document/render_output.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace zq {

class CZqRenderScene {
public:
    // The document's scene; with only >= 0 (a layer or group index) that
    // one alone, as psd-tools' layer.composite() renders it.
    CZqRenderScene(const CZqDocument& document, std::int32_t only);
    CZqRenderScene(const CZqRenderScene&) = delete;
    CZqRenderScene& operator=(const CZqRenderScene&) = delete;

    // Renders into target, its colour converted from the document's mode,
    // a band of rows at a time: the layers' rows there decoded, then drawn.
    // One render at a time.
    void Render(compose::RenderTarget target);
    // Visible layers drawn without what the compositor does not draw yet.
    std::int32_t NotDrawn() const { return renderer_->NotDrawn(); }

    // The rows of a layer (or of the merged image) of the band being drawn.
    struct LayerBand {
        std::int32_t layer = 0;
        Rect bounds;
        std::size_t pixel = 0;  // bytes
        // Canvas rows [top, bottom) of the layer, rows stride bytes apart.
        std::int32_t top = 0;
        std::int32_t bottom = 0;
        std::size_t stride = 0;
        // Room for them, not cleared: every byte is decoded before it is read.
        std::unique_ptr<std::uint8_t[]> samples;
        std::size_t room = 0;
        std::unique_ptr<reader::CZqImageRows> reader;
    };

private:
    void DecodeBand(LayerBand& band, std::int32_t top, std::int32_t bottom) const;

    const CZqDocument* document_ = nullptr;
    struct {
        int channels = 3;
        bool rgba8 = true;
    } form_;
    RenderOutput output_;
    std::vector<compose::Node> nodes_;
    std::vector<LayerBand> bands_;
    std::int32_t bandRows_ = 1;
    std::vector<std::vector<std::uint8_t>> masks_;
    std::vector<std::vector<std::uint8_t>> paths_;
    std::vector<std::unique_ptr<compose::AdjustmentSettings>> adjustments_;
    compose::Scene scene_;
    std::unique_ptr<compose::CZqRenderer> renderer_;
};

}  // namespace zq
