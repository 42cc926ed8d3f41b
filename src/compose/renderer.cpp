/*
 * Renders a planned scene into the caller's pixel buffer by cutting the requested area into tiles.
 * Workers draw tile numbers from one shared atomic counter, composite each tile in a tile renderer
 * of their own and write it straight into its place in the target, so tiles must not overlap. A
 * failure is kept as a status code, stops further tiles from being taken and is raised again on
 * the calling thread. Tile renderers go into a mutex-guarded list of spares, from which later
 * renders take those that fit.
 */
#include "compose/renderer.h"

#include "common/error.h"
#include "compose/tile_renderer.h"
#include "compose/vector_clones.h"
#include "platform/workers.h"
#include "zqpsd_status.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <new>

namespace zq::compose {

namespace {

// Floats of working planes a worker may hold: tiles shrink for plans with
// many nested frames.
constexpr std::size_t kWorkerFloats = std::size_t{12} << 20;
// The budget above gives the largest tile up to 1536 floats per pixel (12582912 / 8192); beyond
// that tiles shrink, down to kSmallestTile, where the budget may be exceeded.
constexpr std::size_t kLargestTile = 128 * 64;
constexpr std::size_t kSmallestTile = 64;
constexpr std::int32_t kTileWidth = 128;
constexpr std::int64_t kPixelsForWorkers = 128 * 1024;
constexpr bool kLittleEndian = std::endian::native == std::endian::little;

// 8-bit pixels from planes, colour 0 where alpha is; written so that the
// compiler vectorises it.
ZQPSD_VECTOR_CLONES
void StoreBytes(std::uint8_t* __restrict out, const float* __restrict first,
                const float* __restrict second, const float* __restrict third,
                const float* __restrict alpha, std::size_t n)
{
    // Rounds to nearest by truncation: 0.5 * 255 = 127.5 becomes 128. Nothing is clamped, so
    // inputs must lie in 0..1; a larger value would spill into the next byte of the word.
    const auto byte = [](float v) {
        return static_cast<std::uint32_t>(static_cast<std::int32_t>(v + 0.5f));
    };
    // A pixel's four bytes made in one word, in memory order (the stores
    // then vectorise).
    for (std::size_t i = 0; i < n; ++i) {
        // Scale and mask in one factor, which keeps the loop free of branches.
        const float keep = alpha[i] > 0.0f ? 255.0f : 0.0f;
        const std::uint32_t b0 = byte(first[i] * keep), b1 = byte(second[i] * keep),
                            b2 = byte(third[i] * keep), b3 = byte(alpha[i] * 255.0f);
        const std::uint32_t word =
            kLittleEndian ? b0 | b1 << 8 | b2 << 16 | b3 << 24 : b3 | b2 << 8 | b1 << 16 | b0 << 24;
        // memcpy because out need not be aligned for a 32-bit word.
        std::memcpy(out + 4 * i, &word, 4);
    }
}

// Writes a rendered tile (rows tile width apart) into the target.
void StoreTile(ConstPixelRun result, const Rect& tile, const RenderTarget& target)
{
    // Also the distance between rows in result, so edge tiles narrower than the rest are packed
    // tighter.
    const auto width = static_cast<std::size_t>(tile.right - tile.left);
    const std::size_t pixel = BytesPerPixel(target.format);
    for (std::int32_t y = tile.top; y < tile.bottom; ++y) {
        const std::size_t from = static_cast<std::size_t>(y - tile.top) * width;
        // Target memory starts at the area's corner, not the canvas origin: with an area starting
        // at x = 100, a tile at x = 228 begins 128 pixels into the row.
        auto* row = static_cast<std::uint8_t*>(target.pixels) +
                    static_cast<std::size_t>(y - target.area.top) * target.stride +
                    static_cast<std::size_t>(tile.left - target.area.left) * pixel;
        if (target.store != nullptr) {
            // The callback gets the planes moved to this row, still in the scene's colour model,
            // and takes over the whole conversion, including zeroing colour where alpha is 0.
            ConstPixelRun run = result;
            for (int c = 0; c < run.channels; ++c) run.c[c] += from;
            run.a += from;
            target.store(target.storeContext, run, width, target.format, row);
            continue;
        }
        // Grey in all three.
        const bool grey = result.channels == 1;
        // Without a store callback CheckTarget has let through just one channel or RGB, so the
        // indexes 1 and 2 are used with three channels alone.
        const float* r = result.c[0] + from;
        const float* g = result.c[grey ? 0 : 1] + from;
        const float* b = result.c[grey ? 0 : 2] + from;
        const float* a = result.a + from;
        switch (target.format) {
            case PixelFormat::kRgba8:
            case PixelFormat::kBgra8: {
                const bool bgra = target.format == PixelFormat::kBgra8;
                // StoreBytes writes its planes in argument order, so swapping the first and third
                // gives BGRA.
                StoreBytes(row, bgra ? b : r, g, bgra ? r : b, a, width);
                break;
            }
            case PixelFormat::kRgba16:
                for (std::size_t x = 0; x < width; ++x) {
                    const bool clear = a[x] <= 0.0f;
                    const std::uint16_t v[4] = {
                        static_cast<std::uint16_t>(clear ? 0.0f : r[x] * 65535.0f + 0.5f),
                        static_cast<std::uint16_t>(clear ? 0.0f : g[x] * 65535.0f + 0.5f),
                        static_cast<std::uint16_t>(clear ? 0.0f : b[x] * 65535.0f + 0.5f),
                        static_cast<std::uint16_t>(a[x] * 65535.0f + 0.5f)};
                    std::memcpy(row + 8 * x, v, sizeof v);
                }
                break;
            case PixelFormat::kRgbaFloat:
                for (std::size_t x = 0; x < width; ++x) {
                    const bool clear = a[x] <= 0.0f;
                    const float v[4] = {clear ? 0.0f : r[x], clear ? 0.0f : g[x],
                                        clear ? 0.0f : b[x], a[x]};
                    std::memcpy(row + 16 * x, v, sizeof v);
                }
                break;
        }
    }
}

// For tiles without a result. They must still be written, as the target may hold old data; zero
// bytes mean transparent in all four formats, so the store callback is not needed.
void StoreTransparent(const Rect& tile, const RenderTarget& target)
{
    const std::size_t pixel = BytesPerPixel(target.format);
    const auto bytes = static_cast<std::size_t>(tile.right - tile.left) * pixel;
    for (std::int32_t y = tile.top; y < tile.bottom; ++y) {
        std::memset(static_cast<std::uint8_t*>(target.pixels) +
                        static_cast<std::size_t>(y - target.area.top) * target.stride +
                        static_cast<std::size_t>(tile.left - target.area.left) * pixel,
                    0, bytes);
    }
}

void CheckTarget(const Scene& scene, const RenderTarget& target)
{
    // Relies on kRgbaFloat being the last enumerator; a format added after it would be refused
    // here.
    if (target.format > PixelFormat::kRgbaFloat) Fail(ZQPSD_ERR_ARGUMENT);
    if (target.store == nullptr && ColorChannels(scene.model) > 1 &&
        scene.model != ColorModel::kRgb) {
        Fail(ZQPSD_ERR_ARGUMENT);
    }
    const Rect& area = target.area;
    if (area.right < area.left || area.bottom < area.top) Fail(ZQPSD_ERR_ARGUMENT);
    // With these bounds right - left is at most 2^31 - 2, which fits std::int32_t.
    if (area.left <= -kUnbounded || area.top <= -kUnbounded || area.right >= kUnbounded ||
        area.bottom >= kUnbounded) {
        Fail(ZQPSD_ERR_ARGUMENT);
    }
    // An empty area needs no buffer, so null pixels pass. Below this line row and rows are at
    // least 1, and the stride check then rules out a division by zero.
    if (IsEmpty(area)) return;
    const std::size_t row =
        static_cast<std::size_t>(area.right - area.left) * BytesPerPixel(target.format);
    if (target.pixels == nullptr || target.stride < row) Fail(ZQPSD_ERR_ARGUMENT);
    const auto rows = static_cast<std::size_t>(area.bottom - area.top);
    // stride x (rows - 1) + row, without overflow.
    if ((rows - 1) > (SIZE_MAX - row) / target.stride) Fail(ZQPSD_ERR_BUFFER_TOO_SMALL);
    // The last row needs no padding: 10 rows of 5 RGBA8 pixels at stride 32 take 32 * 9 + 20 = 308
    // bytes.
    if (target.size < target.stride * (rows - 1) + row) Fail(ZQPSD_ERR_BUFFER_TOO_SMALL);
}

}  // namespace

std::size_t BytesPerPixel(PixelFormat format)
{
    switch (format) {
        case PixelFormat::kRgba8:
        case PixelFormat::kBgra8: return 4;
        case PixelFormat::kRgba16: return 8;
        case PixelFormat::kRgbaFloat: return 16;
    }
    return 4;
}

CZqRenderer::CZqRenderer(const Scene& scene, std::int32_t only)
    : scene_(scene), plan_(MakePlan(scene, only))
{
}

// Defined here because the header just declares CZqTileRenderer, and destroying spare_ needs the
// complete type.
CZqRenderer::~CZqRenderer() = default;

std::unique_ptr<CZqTileRenderer> CZqRenderer::TakeTileRenderer(std::size_t pixels,
                                                               std::int32_t width) const
{
    {
        // The lock covers the search alone; a new tile renderer is built outside it, so workers
        // don't wait for each other's allocations.
        const std::lock_guard<std::mutex> lock(spareMutex_);
        for (auto it = spare_.begin(); it != spare_.end(); ++it) {
            if ((*it)->Fits(pixels, width)) {
                std::unique_ptr<CZqTileRenderer> renderer = std::move(*it);
                spare_.erase(it);
                return renderer;
            }
        }
    }
    return std::make_unique<CZqTileRenderer>(scene_, plan_, pixels, width);
}

void CZqRenderer::GiveBack(std::unique_ptr<CZqTileRenderer> renderer) const noexcept
{
    // push_back may run out of memory. Render calls this outside its try block, so nothing may
    // escape; a renderer that isn't kept is simply freed.
    try {
        const std::lock_guard<std::mutex> lock(spareMutex_);
        spare_.push_back(std::move(renderer));
    } catch (...) {
        // Not kept: the next render makes another.
    }
}

void CZqRenderer::Render(const RenderTarget& target) const
{
    CheckTarget(scene_, target);
    const Rect& area = target.area;
    if (IsEmpty(area)) return;
    const std::int32_t areaWidth = area.right - area.left;
    const std::int32_t areaHeight = area.bottom - area.top;
    const std::size_t tilePixels = std::clamp(
        kWorkerFloats / CZqTileRenderer::FloatsPerPixel(plan_), kSmallestTile, kLargestTile);
    // A narrow area gets taller tiles instead: 10 pixels wide with 8192 per tile allows 819 rows,
    // cut to the area's height.
    const std::int32_t tileWidth =
        std::min({areaWidth, kTileWidth, static_cast<std::int32_t>(tilePixels)});
    const std::int32_t tileHeight = std::clamp(
        static_cast<std::int32_t>(tilePixels / static_cast<std::size_t>(tileWidth)), 1, areaHeight);
    // Rounded up: 300 pixels in tiles of 128 make 3 columns, the last 44 wide.
    const std::int64_t across = (areaWidth + tileWidth - 1) / tileWidth;
    const std::int64_t down = (areaHeight + tileHeight - 1) / tileHeight;
    const std::int64_t tiles = across * down;

    std::atomic<std::int64_t> next{0};
    std::atomic<std::int32_t> failure{ZQPSD_OK};
    // Run by each worker until the tiles are used up. Exceptions are turned into a status here so
    // that they don't leave a pool thread.
    const auto work = [&](std::size_t) {
        std::int32_t status = ZQPSD_OK;
        std::unique_ptr<CZqTileRenderer> held;
        try {
            held = TakeTileRenderer(
                static_cast<std::size_t>(tileWidth) * static_cast<std::size_t>(tileHeight),
                tileWidth);
            CZqTileRenderer& renderer = *held;
            for (;;) {
                if (failure.load(std::memory_order_relaxed) != ZQPSD_OK) break;
                // Relaxed order is enough, since the counter hands out distinct numbers and
                // carries no other data. With 3 columns, index 4 is column 1 of row 1.
                const std::int64_t index = next.fetch_add(1, std::memory_order_relaxed);
                if (index >= tiles) break;
                const auto column = static_cast<std::int32_t>(index % across);
                const auto row = static_cast<std::int32_t>(index / across);
                const Rect tile{area.left + column * tileWidth, area.top + row * tileHeight,
                                std::min(area.right, area.left + (column + 1) * tileWidth),
                                std::min(area.bottom, area.top + (row + 1) * tileHeight)};
                if (renderer.Render(tile)) {
                    StoreTile(renderer.Result(), tile, target);
                } else {
                    StoreTransparent(tile, target);
                }
            }
        } catch (const CZqError& error) {
            status = error.Code();
        } catch (const std::bad_alloc&) {
            status = ZQPSD_ERR_NO_MEMORY;
        } catch (...) {
            status = InternalErrorStatus("render worker");
        }
        // Also after a failure; held is null if taking the tile renderer itself threw.
        if (held) GiveBack(std::move(held));
        std::int32_t expected = ZQPSD_OK;
        // Replaces ZQPSD_OK alone, so the first failure stays and a worker that succeeded changes
        // nothing.
        failure.compare_exchange_strong(expected, status);
    };
    // Small areas render faster on the caller's thread than the pool wakes.
    const std::int64_t pixels = std::int64_t{areaWidth} * areaHeight;
    const std::size_t workers =
        pixels < kPixelsForWorkers
            ? 1
            : static_cast<std::size_t>(std::min<std::int64_t>(platform::WorkerCount(), tiles));
    if (workers <= 1) {
        work(0);
    } else {
        // work refers to locals of this call, so RunOnWorkers must not return before the last
        // worker has ended.
        platform::RunOnWorkers(workers, work);
    }
    // Tiles finished before the failure stay in the target, which is then partly written.
    if (failure.load() != ZQPSD_OK) Fail(failure.load());
}

}  // namespace zq::compose
