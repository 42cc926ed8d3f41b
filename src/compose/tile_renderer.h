// One worker's drawing of tiles: runs a plan's operations over a tile of
// the canvas in planes of float samples it owns, sized once for the plan.
#pragma once

#include "compose/composite_kernels.h"
#include "compose/render_plan.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zq::compose {

class CZqTileRenderer {
public:
    // Room for tiles of up to tilePixels pixels; widths up to tileWidth.
    CZqTileRenderer(const Scene& scene, const Plan& plan, std::size_t tilePixels,
                    std::int32_t tileWidth);

    // Floats the renderer holds per pixel of its tiles, for a plan (of a
    // scene of plan.channels colour channels).
    static std::size_t FloatsPerPixel(const Plan& plan);
    // Whether it has room for tiles of tilePixels pixels, tileWidth wide.
    bool Fits(std::size_t tilePixels, std::int32_t tileWidth) const
    {
        return tilePixels <= tilePixels_ && tileWidth <= tileWidth_;
    }

    // Draws tile; the result, straight RGBA, is Result() with rows the
    // tile's width apart. Returns false, with no result, for a tile that
    // nothing reaches (transparent). Raises a fetch's status.
    bool Render(const Rect& tile);
    ConstPixelRun Result() const;

private:
    // Planes of one frame, each tilePixels floats: the first channels_ of
    // c, and alpha.
    struct Frame {
        float* c[kMaxColorChannels];
        float* a;
    };

    Frame SlotFrame(std::int32_t slot) const;
    float* ShapeSlot(std::int32_t slot) const;
    PixelRun RunOf(const Frame& frame, std::size_t offset) const;
    // The blended colour planes from offset.
    ColorRun BlendedAt(std::size_t offset) const;

    void Draw(const Op& op, const Rect& area);
    // Whether op is the common case drawn from its samples straight into
    // the frame: 8-bit pixels in normal mode without masks or clipping.
    bool DrawsDirectly(const Op& op) const;
    void PopIsolated(const Op& op, const Rect& area);
    void PopCopy(const Op& op, const Rect& area);
    void Push(const Op& op, const Rect& area);

    // Fills source_ with the op's colour and alpha over area.
    void LoadSource(const Op& op, const Rect& area);
    // Multiplies coverage_ by the node's masks over area.
    void ApplyMasks(std::int32_t node, const Rect& area);
    // A prepared (feathered) mask into scratch_ over area.
    void LoadPrepared(const PreparedMask& prepared, const Rect& area);
    // coverage_ x (1 - density x (1 - scratch_)) over area.
    void ScaleCoverage(float density, const Rect& area);
    // Multiplies coverage_ by a shape slot over area.
    void CutByShape(std::int32_t slot, const Rect& area);
    void ApplyBlendIf(const Node& node, const Frame& under, const Rect& area);
    void ApplyInteriorEffects(const Op& op, const Rect& area);
    // Blends source's colour with coverage_ into the top frame as op says.
    void Composite(const Op& op, const Rect& area, const Frame& source);

    std::size_t Offset(std::int32_t x, std::int32_t y) const
    {
        return static_cast<std::size_t>(y - tile_.top) * static_cast<std::size_t>(rowStride_) +
               static_cast<std::size_t>(x - tile_.left);
    }

    const Scene& scene_;
    const Plan& plan_;
    std::size_t tilePixels_;
    std::int32_t tileWidth_;
    int channels_;
    // The current tile, its rows packed in every plane.
    Rect tile_;
    std::int32_t rowStride_ = 0;
    std::vector<float> arena_;
    std::int32_t frameSlots_ = 0;
    Frame source_;
    Frame stage_;
    float* coverage_ = nullptr;
    float* scratch_ = nullptr;
    float* blended_[kMaxColorChannels] = {};
    float* pathRows_ = nullptr;
    std::vector<CZqPathCoverage::Crossing> crossings_;
    std::vector<std::uint32_t> activeEdges_;
    std::vector<std::uint8_t> fetched_;

    // The frame stack: slots in use, bottom first, and whether each is
    // isolated (its knockout reveals transparency) or a copy of the one
    // under it.
    std::vector<std::int32_t> stack_;
    std::vector<bool> isolated_;
    std::vector<std::int32_t> freeSlots_;
    std::int32_t deepSlot_ = -1;
    bool deepKept_ = false;
};

}  // namespace zq::compose
