// The compositor: renders a scene, or one node of it alone, into any
// rectangle of the canvas, in tiles, on worker threads when the library
// has them (platform/workers.h); one thread gives the same bytes as many.
#pragma once

#include "compose/composite_kernels.h"
#include "compose/render_plan.h"
#include "compose/scene.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace zq::compose {

class CZqTileRenderer;

// Straight-alpha pixels: 8-bit RGBA or BGRA, 16-bit RGBA (host byte order)
// or 32-bit float RGBA.
enum class PixelFormat : std::uint8_t { kRgba8, kBgra8, kRgba16, kRgbaFloat };

std::size_t BytesPerPixel(PixelFormat format);

// Writes n rendered pixels (colour in the scene's model, straight alpha,
// 0..1) into out, the first of n pixels of format, colour 0 where alpha is.
// Called from worker threads at once when the renderer uses them.
using StoreRow = void (*)(const void* context, ConstPixelRun row, std::size_t n, PixelFormat format,
                          std::uint8_t* out);

struct RenderTarget {
    PixelFormat format = PixelFormat::kRgba8;
    // Canvas pixels to render; any rectangle, also beyond the canvas.
    Rect area;
    // area's top-left pixel, rows stride bytes apart, size bytes in all.
    void* pixels = nullptr;
    std::size_t stride = 0;
    std::size_t size = 0;
    // How the scene's colour becomes the format's RGB: needed for CMYK and
    // Lab; without it RGB goes in as it is and grey in all three channels.
    StoreRow store = nullptr;
    const void* storeContext = nullptr;
};

class CZqRenderer {
public:
    // Prepares scene (which must outlive the renderer, with everything it
    // points at), or with only >= 0 that node alone on transparency, as if
    // visible, with the layers clipped to it. Raises ZQPSD_ERR_ARGUMENT for
    // a scene that breaks its rules, ZQPSD_ERR_INVALID for malformed path
    // records.
    explicit CZqRenderer(const Scene& scene, std::int32_t only = -1);
    ~CZqRenderer();
    CZqRenderer(const CZqRenderer&) = delete;
    CZqRenderer& operator=(const CZqRenderer&) = delete;

    // Renders into target. Raises ZQPSD_ERR_ARGUMENT (an unknown format, an
    // inverted area, null pixels, a stride below the area's row, a CMYK or
    // Lab scene without store),
    // ZQPSD_ERR_BUFFER_TOO_SMALL, ZQPSD_ERR_NO_MEMORY, or the status of a
    // failed fetch. May be called from several threads at once.
    void Render(const RenderTarget& target) const;

    // Visible nodes drawn without what the compositor does not draw yet
    // (gradient and pattern fills, adjustments without settings it draws,
    // effects but colour overlay).
    std::int32_t NotDrawn() const { return plan_.notDrawn; }

private:
    // A worker's tile renderer for tiles of pixels pixels, width wide: one
    // an earlier render left, or a new one; given back after.
    std::unique_ptr<CZqTileRenderer> TakeTileRenderer(std::size_t pixels, std::int32_t width) const;
    void GiveBack(std::unique_ptr<CZqTileRenderer> renderer) const noexcept;

    const Scene& scene_;
    Plan plan_;
    mutable std::mutex spareMutex_;
    mutable std::vector<std::unique_ptr<CZqTileRenderer>> spare_;
};

}  // namespace zq::compose
