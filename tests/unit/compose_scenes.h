// Small scenes for the compositor's tests: layers of one colour or of given
// pixels, kept alive with the scene, and rendering to float or 8-bit RGBA.
#pragma once

#include "compose/renderer.h"

#include <array>
#include <cstdint>
#include <deque>
#include <vector>

namespace zqtest {

using Rgba = std::array<float, 4>;
using Rgba8 = std::array<int, 4>;

// Nodes hold raw pointers to their samples, so the builder owns both: samples go into a deque of
// vectors first, then a node is added that points at them. Growing a deque at its end leaves
// existing elements where they are, so references and pointers handed out earlier stay valid while
// the builder lives. With plain vectors, the next added layer could leave them dangling.
class CSceneBuilder {
public:
    explicit CSceneBuilder(std::int32_t width, std::int32_t height,
                           zq::compose::Precision precision = zq::compose::Precision::kFloat)
    {
        scene_.width = width;
        scene_.height = height;
        scene_.precision = precision;
    }

    // A layer of one straight colour over bounds, in float samples.
    zq::compose::Node& Solid(const zq::compose::Rect& bounds, const Rgba& color,
                             std::int32_t parent = -1)
    {
        // Bounds must not be inverted: the difference is taken as a signed number, and a negative
        // one would turn into a huge count. Bounds 3 wide and 2 high give 6 pixels, so 24 floats.
        const auto count = static_cast<std::size_t>(bounds.right - bounds.left) *
                           static_cast<std::size_t>(bounds.bottom - bounds.top);
        std::vector<float>& samples = floats_.emplace_back();
        for (std::size_t i = 0; i < count; ++i)
            samples.insert(samples.end(), color.begin(), color.end());
        // The data pointer is taken only after the loop, since each insert may move the vector's
        // storage. A row is 16 bytes per pixel, four floats, so 48 bytes for a width of 3.
        return Layer(bounds, zq::compose::SampleFormat::kFloat, samples.data(),
                     static_cast<std::size_t>(bounds.right - bounds.left) * 16, parent);
    }

    // A layer of one straight pixel over bounds in the scene's model: its
    // colour samples then alpha, in float samples.
    zq::compose::Node& SolidSamples(const zq::compose::Rect& bounds,
                                    const std::vector<float>& pixel, std::int32_t parent = -1)
    {
        const auto count = static_cast<std::size_t>(bounds.right - bounds.left) *
                           static_cast<std::size_t>(bounds.bottom - bounds.top);
        std::vector<float>& samples = floats_.emplace_back();
        for (std::size_t i = 0; i < count; ++i)
            samples.insert(samples.end(), pixel.begin(), pixel.end());
        // The stride follows the length of the given pixel: five samples over a width of 2 make
        // rows of 2 * 5 * 4 = 40 bytes. That length has to suit the scene's model, as it isn't
        // checked here.
        return Layer(bounds, zq::compose::SampleFormat::kFloat, samples.data(),
                     static_cast<std::size_t>(bounds.right - bounds.left) * pixel.size() * 4,
                     parent);
    }

    // Stored samples are not converted, so this may come before or after the layers are added, but
    // must come before rendering.
    void Model(zq::compose::ColorModel model) { scene_.model = model; }

    // A layer of 8-bit RGBA pixels, rows packed.
    zq::compose::Node& Pixels(const zq::compose::Rect& bounds, std::vector<std::uint8_t> rgba,
                              std::int32_t parent = -1)
    {
        // The pointer must come from the kept vector, not from the parameter, which is empty or
        // unspecified after the move. The caller supplies four bytes for every pixel of bounds.
        const std::vector<std::uint8_t>& kept = bytes_.emplace_back(std::move(rgba));
        return Layer(bounds, zq::compose::SampleFormat::kUint8, kept.data(),
                     static_cast<std::size_t>(bounds.right - bounds.left) * 4, parent);
    }

    zq::compose::Node& Group(zq::compose::BlendMode blend, std::int32_t parent = -1)
    {
        zq::compose::Node& node = nodes_.emplace_back();
        node.kind = zq::compose::NodeKind::kGroup;
        node.blend = blend;
        node.parent = parent;
        return node;
    }

    // Bytes the scene keeps, such as a mask plane or path records.
    const std::uint8_t* Keep(std::vector<std::uint8_t> bytes)
    {
        return bytes_.emplace_back(std::move(bytes)).data();
    }

    // Compares addresses, not contents: only a reference obtained from this builder is found, and
    // a copy of a node gives -1. The result serves as the parent argument of later calls, so a
    // group added first has index 0.
    std::int32_t IndexOf(const zq::compose::Node& node) const
    {
        for (std::size_t i = 0; i < nodes_.size(); ++i) {
            if (&nodes_[i] == &node) return static_cast<std::int32_t>(i);
        }
        return -1;
    }

    zq::compose::Node& operator[](std::size_t index) { return nodes_[index]; }

    const zq::compose::Scene& Scene()
    {
        // Copies the nodes into one contiguous array. Changes made afterwards through a node
        // reference reach the scene only with another call, which also updates the scene returned
        // earlier, as it is the same object.
        flat_.assign(nodes_.begin(), nodes_.end());
        scene_.nodes = flat_;
        return scene_;
    }

private:
    // Stores the pointer as it comes, so the samples must already be in floats_ or bytes_. Fields
    // not set here keep the defaults of Node.
    zq::compose::Node& Layer(const zq::compose::Rect& bounds, zq::compose::SampleFormat format,
                             const void* data, std::size_t stride, std::int32_t parent)
    {
        zq::compose::Node& node = nodes_.emplace_back();
        node.bounds = bounds;
        node.pixels = {format, data, stride};
        node.parent = parent;
        return node;
    }

    zq::compose::Scene scene_;
    std::deque<zq::compose::Node> nodes_;
    std::vector<zq::compose::Node> flat_;
    std::deque<std::vector<float>> floats_;
    std::deque<std::vector<std::uint8_t>> bytes_;
};

// Renders area in float RGBA.
inline std::vector<Rgba> RenderFloat(const zq::compose::Scene& scene, const zq::compose::Rect& area,
                                     std::int32_t only = -1)
{
    // Rows are packed at 16 bytes per pixel: an area 3 wide and 2 high has a pitch of 48 bytes and
    // a buffer of 96.
    const auto width = static_cast<std::size_t>(area.right - area.left);
    std::vector<Rgba> out(width * static_cast<std::size_t>(area.bottom - area.top));
    zq::compose::CZqRenderer(scene, only)
        .Render(
            {zq::compose::PixelFormat::kRgbaFloat, area, out.data(), width * 16, out.size() * 16});
    return out;
}

// Renders area in the scene's own model: per pixel its colour samples then
// alpha, as the renderer hands them to a target's store.
inline std::vector<float> RenderSamples(const zq::compose::Scene& scene,
                                        const zq::compose::Rect& area)
{
    // Reaches the store callback through an untyped pointer, because the lambda captures nothing.
    // It and the vectors it points to are locals that must outlive the Render call.
    struct Context {
        const std::uint8_t* first;
        std::size_t samples;
        std::vector<float>* out;
    };
    const auto width = static_cast<std::size_t>(area.right - area.left);
    const auto count = width * static_cast<std::size_t>(area.bottom - area.top);
    // One more than the colour channels, for alpha: a model with four colour channels gives five
    // floats per pixel.
    const std::size_t samples =
        static_cast<std::size_t>(zq::compose::ColorChannels(scene.model)) + 1;
    std::vector<float> out(count * samples);
    std::vector<Rgba> pixels(count);
    const Context context{reinterpret_cast<const std::uint8_t*>(pixels.data()), samples, &out};
    zq::compose::RenderTarget target{zq::compose::PixelFormat::kRgbaFloat, area, pixels.data(),
                                     width * 16, count * 16};
    target.storeContext = &context;
    target.store = [](const void* c, zq::compose::ConstPixelRun row, std::size_t n,
                      zq::compose::PixelFormat, std::uint8_t* at) {
        const auto& ctx = *static_cast<const Context*>(c);
        // The RGBA buffer serves here only to tell positions: the distance from its start, divided
        // by 16 bytes per pixel, is the index of the run's first pixel. In an area 3 wide, the
        // second row starts at byte 48, so at pixel 3.
        const auto first = static_cast<std::size_t>(at - ctx.first) / 16;
        for (std::size_t i = 0; i < n; ++i) {
            for (std::size_t k = 0; k < ctx.samples; ++k) {
                (*ctx.out)[(first + i) * ctx.samples + k] =
                    k + 1 < ctx.samples ? row.c[k][i] : row.a[i];
            }
        }
    };
    zq::compose::CZqRenderer(scene).Render(target);
    return out;
}

// Renders an area of one pixel, so every call is a render of its own; for many pixels, call
// RenderFloat once and index its result.
inline Rgba RenderPixel(const zq::compose::Scene& scene, std::int32_t x, std::int32_t y,
                        std::int32_t only = -1)
{
    return RenderFloat(scene, {x, y, x + 1, y + 1}, only)[0];
}

// The buffer and pitch assume four bytes per pixel, so format must be one of that size.
inline std::vector<std::uint8_t> Render8(
    const zq::compose::Scene& scene, const zq::compose::Rect& area,
    zq::compose::PixelFormat format = zq::compose::PixelFormat::kRgba8)
{
    const auto width = static_cast<std::size_t>(area.right - area.left);
    std::vector<std::uint8_t> out(width * static_cast<std::size_t>(area.bottom - area.top) * 4);
    zq::compose::CZqRenderer(scene).Render({format, area, out.data(), width * 4, out.size()});
    return out;
}

// The index counts pixels, not bytes: index 5 reads bytes 20 to 23. In an image w wide, pixel (x,
// y) has index y * w + x.
inline Rgba8 Pixel8(const std::vector<std::uint8_t>& image, std::size_t index)
{
    return {image[4 * index], image[4 * index + 1], image[4 * index + 2], image[4 * index + 3]};
}

}  // namespace zqtest
