// Fuzz target for the compositor. With the first byte's top bit clear, the
// input bytes describe a scene (canvas, precision, colour model, up to 24
// nodes with kinds, parents, modes, opacities, clipping, knockout, masks,
// vector mask records, blend-if, effects, artboards, and pixels in every
// sample format) and an area; adjustments, solid colour fills and
// artboards take their settings from input bytes read as the blocks that
// hold them. With it set, the rest is a document of any mode and depth,
// rendered through zqpsd_render (the first byte's low bits choosing the
// pixels and the layer). Either is rendered whole and in a part. Any status
// is fine; the part must equal the same pixels of the whole, and nothing
// may be written beyond the target.
#include "blocks/adjustment_settings.h"
#include "blocks/artboard.h"
#include "blocks/solid_color_fill.h"
#include "common/error.h"
#include "compose/renderer.h"
#include "fuzz_check.h"
#include "zqpsd_document.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <deque>
#include <vector>

namespace {

using namespace zq::compose;
using zqfuzz::Fail;

// Hands out input bytes, then zeros once they run out.
class Input {
public:
    Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    // The position stops at size_, so reading past the end is harmless and keeps giving 0, which
    // makes a short input describe a complete scene whose remaining choices take their lowest
    // value.
    std::uint8_t Byte() { return pos_ < size_ ? data_[pos_++] : 0; }
    // Both ends are included, and one byte is spent even when low equals high. Range(-8, 40) with
    // byte 100 gives -8 + 100 % 49 = -6. The span must be from 1 to 256: a high below low - 1
    // makes no sense, and one byte cannot reach past 256 values.
    int Range(int low, int high) { return low + Byte() % (high - low + 1); }
    float Unit() { return Byte() / 255.0f; }
    bool Flag() { return (Byte() & 1) != 0; }
    // Up to count bytes from the input, as they are.
    std::vector<std::uint8_t> Take(std::size_t count)
    {
        // Unlike Byte, this does not pad with zeros: asking for 100 bytes with 30 left returns 30,
        // so callers must use the size of the result.
        count = std::min(count, size_ - std::min(pos_, size_));
        std::vector<std::uint8_t> out(data_ + pos_, data_ + pos_ + count);
        pos_ += count;
        return out;
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
};

Rect SmallRect(Input& in)
{
    // Left and top are drawn first because right and bottom are offsets from them. The rectangle
    // is therefore never inverted, but it may be empty, start at -8 or reach 80, well outside a
    // canvas of at most 48.
    const int left = in.Range(-8, 40), top = in.Range(-8, 40);
    return {left, top, left + in.Range(0, 40), top + in.Range(0, 40)};
}

// Samples for a rectangle in a format, made from the input, kept alive.
ImageSource Samples(Input& in, const Rect& bounds, std::size_t channels,
                    std::deque<std::vector<std::uint8_t>>& keep)
{
    const SampleFormat format = static_cast<SampleFormat>(in.Range(0, 2));
    const std::size_t bytes = format == SampleFormat::kUint8    ? 1
                              : format == SampleFormat::kUint16 ? 2
                                                                : 4;
    const auto width = static_cast<std::size_t>(std::max(0, bounds.right - bounds.left));
    const auto height = static_cast<std::size_t>(std::max(0, bounds.bottom - bounds.top));
    // Up to three spare bytes end each row, so rows of wider samples can start at unaligned
    // addresses: 5 pixels of 4 channels in 16 bits with 3 spare bytes make a stride of 43.
    const std::size_t stride = width * channels * bytes + in.Range(0, 3);
    // A deque keeps its elements in place while it grows at the end, so pointers handed out for
    // earlier nodes stay valid. The minimum of one byte gives even an empty rectangle a real
    // address.
    std::vector<std::uint8_t>& data = keep.emplace_back(std::max<std::size_t>(stride * height, 1));
    const std::uint8_t seed = in.Byte();
    for (std::size_t i = 0; i < data.size(); ++i) {
        // One input byte fills the whole buffer, which keeps inputs small. With seed 10, byte 0 is
        // 10 and byte 8 is 10 * 9 + 1 = 91; with seed 0 the values still climb by one every eight
        // bytes.
        data[i] = static_cast<std::uint8_t>(seed * (i + 1) + (i >> 3));
    }
    if (format == SampleFormat::kFloat) {
        // Floats of every kind: in range, beyond it, infinite, not numbers.
        for (std::size_t i = 0; i + 4 <= data.size(); i += 4) {
            // The low three bits of the byte already there choose the value that replaces it. The
            // steps of four run from the start of the buffer and ignore rows, so with a stride
            // that is no multiple of 4 later rows read floats that straddle two table values.
            const float values[] = {0.0f, 0.5f, 1.0f, -3.0f, 7.0f, 1.0f / 0.0f, 0.0f / 0.0f, 0.25f};
            std::memcpy(data.data() + i, &values[data[i] & 7], 4);
        }
    }
    return {format, data.data(), stride};
}

// A store for scenes of any model: each of the format's four components
// from a colour channel (the last one again where there are fewer) or alpha.
void StoreAny(const void*, ConstPixelRun row, std::size_t n, PixelFormat format, std::uint8_t* out)
{
    for (std::size_t i = 0; i < n; ++i) {
        for (int k = 0; k < 4; ++k) {
            // Component 3 is alpha. For a row with one colour channel, components 0, 1 and 2 all
            // read channel 0.
            const float v = k == 3 ? row.a[i] : row.c[std::min(k, row.channels - 1)][i];
            // Both comparisons are false for a value that is not a number, so it ends up as 0.
            // Without the clamp, the integer conversions below would be undefined for such values
            // and for large ones.
            const float clamped = v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f;
            if (format == PixelFormat::kRgbaFloat) {
                std::memcpy(out + 16 * i + 4 * k, &clamped, 4);
            } else if (format == PixelFormat::kRgba16) {
                // Adding a half before the cut rounds to nearest: 0.5 becomes 32767.5 + 0.5 =
                // 32768.
                const auto wide = static_cast<std::uint16_t>(clamped * 65535.0f + 0.5f);
                std::memcpy(out + 8 * i + 2 * k, &wide, 2);
            } else {
                out[4 * i + k] = static_cast<std::uint8_t>(clamped * 255.0f + 0.5f);
            }
        }
    }
}

// A document: rendered whole, and without its first row and column.
void RenderDocument(std::uint8_t choice, const std::uint8_t* data, std::size_t size)
{
    zqpsd_document* doc = nullptr;
    // Most arbitrary bytes are no document, so a refusal ends the run quietly. Once a document has
    // opened, failing to give its information counts as an error.
    if (zqpsd_open_memory(data, size, &doc) != ZQPSD_OK) return;
    zqpsd_document_info info{};
    if (zqpsd_get_document_info(doc, &info) != ZQPSD_OK) Fail("document info");
    // The two tables run in parallel and share the index format: the first two entries store 4
    // bytes per pixel, the 16-bit one 8 and the float one 16.
    const std::uint32_t flags[] = {0, ZQPSD_PIXELS_RGBA, ZQPSD_RENDER_16BIT, ZQPSD_RENDER_FLOAT};
    const std::size_t pixel[] = {4, 4, 8, 16};
    const int format = choice & 3;
    // Bits 2 to 4 pick the layer: 0 means -1, and 1 to 7 mean layers 0 to 6. For 0x8D the format
    // is 1, the three bits are 3 and the layer is 2.
    const std::int32_t layer = (choice >> 2 & 7) == 0 ? -1 : (choice >> 2 & 7) - 1;
    const auto width = static_cast<std::size_t>(info.width);
    const auto height = static_cast<std::size_t>(info.height);
    // The cap of 4,194,304 pixels bounds the buffer at 64 MiB in the widest format. A layer index
    // the document does not have skips rendering, while -1 passes the comparison.
    if (width * height <= (std::size_t{1} << 22) && layer < info.layer_count) {
        constexpr std::uint8_t kGuard = 0xA5;
        constexpr std::size_t kGuardBytes = 64;
        const std::size_t stride = width * pixel[format];
        const std::size_t used = stride * height;
        // The guard bytes follow the usable part, and the call is told only about used bytes. They
        // are checked whatever status comes back, since a failing render must not overrun either.
        std::vector<std::uint8_t> whole(used + kGuardBytes, kGuard);
        zqpsd_render_options options{};
        options.struct_size = sizeof options;
        options.layer = layer;
        options.flags = flags[format];
        const std::int32_t status = zqpsd_render(doc, &options, whole.data(), stride, used);
        for (std::size_t i = used; i < whole.size(); ++i) {
            if (whole[i] != kGuard)
                Fail("render wrote beyond its target", static_cast<long long>(i));
        }
        if (status == ZQPSD_OK && width > 1 && height > 1) {
            // The piece keeps the stride of the whole although its rows are one pixel shorter, so
            // the last pixel of each row is slack and is left out of the comparison.
            std::vector<std::uint8_t> piece(stride * (height - 1));
            options.area = {1, 1, info.width, info.height};
            if (zqpsd_render(doc, &options, piece.data(), stride, piece.size()) != ZQPSD_OK) {
                Fail("a part of the canvas fails where the whole renders");
            }
            for (std::size_t y = 0; y + 1 < height; ++y) {
                // Pixel (0, y) of the piece is pixel (1, y + 1) of the whole. At 10 pixels of 8
                // bytes the stride is 80, and 72 bytes are compared from offset 80 * (y + 1) + 8.
                if (std::memcmp(piece.data() + y * stride,
                                whole.data() + (y + 1) * stride + pixel[format],
                                (width - 1) * pixel[format]) != 0) {
                    Fail("a part of the canvas renders differently", static_cast<long long>(y));
                }
            }
        }
    }
    zqpsd_close(doc);
}

// A layer holding one block of key, its data taken from the input.
zq::model::Layer LayerWithBlock(Input& in, const char* key)
{
    zq::model::Layer layer;
    zq::model::TaggedBlock& block = layer.blocks.emplace_back();
    // Exactly four bytes are copied and no terminator, so a key needs four characters, with a
    // trailing space where the name is shorter, as in "hue ".
    std::memcpy(block.key, key, 4);
    // Asks for 0 to 511 bytes and takes what the input still has, so blocks that are empty or stop
    // in the middle of a field are ordinary cases for the block readers.
    block.data = zq::model::Bytes::Own(in.Take(in.Range(0, 255) + (in.Flag() ? 256 : 0)));
    return layer;
}

// The index is drawn with a modulo over the table's length, so adding or reordering keys changes
// what saved inputs mean.
constexpr const char* kSettingsKeys[] = {"levl", "curv", "brit", "CgEd", "hue2", "hue ",
                                         "blnc", "expA", "nvrt", "post", "thrs", "blwh",
                                         "mixr", "grdm", "phfl", "vibA", "selc", "clrL"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The first byte is spent on choices here and is not part of the document. In the scene branch
    // it is read again as the width; its range of 0 to 127 still reaches every width from 0 to 48.
    if (size > 0 && (data[0] & 0x80) != 0) {
        RenderDocument(data[0], data + 1, size - 1);
        return 0;
    }
    Input in(data, size);
    Scene scene;
    scene.width = in.Range(0, 48);
    scene.height = in.Range(0, 48);
    scene.precision = in.Flag() ? Precision::kFloat : Precision::kEightBit;
    scene.model = static_cast<ColorModel>(in.Range(0, 3));
    const auto channels = static_cast<std::size_t>(ColorChannels(scene.model));
    const int count = in.Range(0, 24);
    // The nodes get their final number at once and are then filled in place.
    std::vector<Node> nodes(static_cast<std::size_t>(count));
    std::deque<std::vector<std::uint8_t>> keep;
    std::deque<std::vector<Effect>> effects;
    // Nodes hold addresses of these settings, so the container must not move elements as it grows,
    // and it must outlive the renderer.
    std::deque<AdjustmentSettings> adjustments;
    for (Node& node : nodes) {
        node.kind = static_cast<NodeKind>(in.Range(0, 5));
        // The parent may be the node itself, a later node or one that is not a group, so broken
        // and circular trees are part of the test.
        node.parent = in.Range(-1, count - 1);
        node.blend = static_cast<BlendMode>(in.Range(0, kBlendModeCount - 1));
        node.opacity = in.Unit();
        node.fill = in.Unit();
        node.visible = in.Range(0, 7) != 0;
        node.clipped = in.Flag();
        node.blendClippedAsGroup = in.Flag();
        node.blendInteriorEffectsAsGroup = in.Flag();
        node.knockout = static_cast<Knockout>(in.Range(0, 2));
        node.bounds = SmallRect(in);
        // The extra channel is alpha, on top of the colour channels of the scene's model.
        node.pixels = Samples(in, node.bounds, channels + 1, keep);
        for (float& c : node.color) c = in.Unit();
        if (in.Flag()) {
            node.mask.present = true;
            node.mask.enabled = in.Range(0, 3) != 0;
            node.mask.bounds = SmallRect(in);
            node.mask.plane = Samples(in, node.mask.bounds, 1, keep);
            node.mask.defaultColor = in.Byte();
            node.mask.density = in.Unit();
            node.mask.feather = in.Range(0, 3) == 0 ? in.Byte() / 8.0f : 0.0f;
        }
        if (in.Flag()) {
            // Gives 0 to 8 records of 26 bytes and up to three stray bytes, so the size need not
            // be a whole number of records: 2 * 26 + 3 = 55. The bytes live in keep because the
            // node stores a bare pointer.
            std::vector<std::uint8_t>& records =
                keep.emplace_back(in.Take(in.Range(0, 8) * 26 + in.Range(0, 3)));
            node.vectorMask = {true,           in.Range(0, 3) != 0, in.Flag(), records.data(),
                               records.size(), in.Unit(),           0.0f};
        }
        if (in.Flag()) {
            node.blendIf.present = true;
            // Gray and channels 0 and 3 get ranges from the input; the other channels keep their
            // defaults. The four values are not sorted, so limits may be out of order.
            for (ChannelBlendRanges* r :
                 {&node.blendIf.gray, &node.blendIf.channels[0], &node.blendIf.channels[3]}) {
                r->self = {in.Unit(), in.Unit(), in.Unit(), in.Unit()};
                r->under = {in.Unit(), in.Unit(), in.Unit(), in.Unit()};
            }
        }
        std::vector<Effect>& list = effects.emplace_back(static_cast<std::size_t>(in.Range(0, 2)));
        for (Effect& e : list) {
            e.kind = static_cast<EffectKind>(in.Range(0, 9));
            e.enabled = in.Flag();
            e.blend = static_cast<BlendMode>(in.Range(0, kBlendModeCount - 1));
            e.opacity = in.Unit();
            for (float& c : e.color) c = in.Unit();
        }
        node.effects = list;
        // The kind is tested first, so nodes of other kinds spend no byte here. Changing a node's
        // kind in an input therefore shifts the meaning of all bytes after it.
        if (node.kind == NodeKind::kGroup && in.Range(0, 3) == 0) {
            node.artboard = {true, SmallRect(in), in.Flag(), {in.Unit(), in.Unit(), in.Unit()}};
            if (in.Flag()) {
                // A block that can be read replaces the artboard set above; otherwise the plain
                // one stays.
                if (const auto board = zq::blocks::ReadArtboard(LayerWithBlock(in, "artb"))) {
                    node.artboard = {true,
                                     board->rect,
                                     board->transparent,
                                     {board->color[0], board->color[1], board->color[2]}};
                }
            }
        }
        if (node.kind == NodeKind::kSolidFill && in.Flag()) {
            zq::blocks::ReadSolidColorFill(LayerWithBlock(in, "SoCo"), node.color);
        }
        if (node.kind == NodeKind::kAdjustment) {
            const char* key =
                kSettingsKeys[in.Range(0, static_cast<int>(std::size(kSettingsKeys)) - 1)];
            zq::model::Layer layer = LayerWithBlock(in, key);
            // One time in four a second block joins the first, so the settings reader also meets
            // layers with two blocks, possibly of the same key.
            if (in.Range(0, 3) == 0) {
                zq::model::Layer descriptor = LayerWithBlock(in, "CgEd");
                layer.blocks.push_back(descriptor.blocks.front());
            }
            AdjustmentSettings& settings =
                adjustments.emplace_back(zq::blocks::ReadAdjustment(layer));
            // One adjustment in eight gets no settings at all, though its block has been read all
            // the same.
            node.adjustment.settings = in.Range(0, 7) == 0 ? nullptr : &settings;
        }
    }
    scene.nodes = nodes;
    scene.background = in.Range(-1, count - 1);
    // The upper end is count, one past the last node, so an index that does not exist is tried
    // too.
    const std::int32_t only = in.Range(0, 3) == 0 ? in.Range(-1, count) : -1;
    const PixelFormat format = static_cast<PixelFormat>(in.Range(0, 3));
    // The area is drawn without regard to the canvas, so it may lie partly or wholly outside it.
    const Rect area = SmallRect(in);
    const std::size_t pixel = BytesPerPixel(format);
    const auto width = static_cast<std::size_t>(std::max(0, area.right - area.left));
    const auto height = static_cast<std::size_t>(std::max(0, area.bottom - area.top));
    const std::size_t stride = width * pixel + in.Range(0, 5);
    constexpr std::uint8_t kGuard = 0xA5;
    constexpr std::size_t kGuardBytes = 64;
    // The last row needs no padding: 3 pixels of 4 bytes in 2 rows with stride 17 use 17 + 12 = 29
    // bytes. Height 0 is handled apart because height - 1 would wrap around.
    const std::size_t used = height == 0 ? 0 : stride * (height - 1) + width * pixel;

    try {
        // One renderer draws both the whole and the part, so a first render that changed the
        // outcome of the second would show up as a difference.
        const CZqRenderer renderer(scene, only);
        std::vector<std::uint8_t> whole(used + kGuardBytes, kGuard);
        RenderTarget target{format, area, whole.data(), stride, used};
        if (in.Flag()) target.store = &StoreAny;
        renderer.Render(target);
        for (std::size_t i = used; i < whole.size(); ++i) {
            if (whole[i] != kGuard)
                Fail("render wrote beyond its target", static_cast<long long>(i));
        }
        // A part of the area, rendered alone, gives the same pixels.
        if (width > 1 && height > 1) {
            const Rect part{area.left + 1, area.top + 1, area.right, area.bottom};
            std::vector<std::uint8_t> piece(stride * (height - 1));
            // Copying the target keeps its format, stride and store function, without which the
            // bytes could not be compared. Area, pixels and size belong together and are all
            // replaced.
            RenderTarget pieceTarget = target;
            pieceTarget.area = part;
            pieceTarget.pixels = piece.data();
            pieceTarget.size = piece.size();
            renderer.Render(pieceTarget);
            for (std::size_t y = 0; y + 1 < height; ++y) {
                if (std::memcmp(piece.data() + y * stride, whole.data() + (y + 1) * stride + pixel,
                                (width - 1) * pixel) != 0) {
                    Fail("a part of the area renders differently", static_cast<long long>(y));
                }
            }
        }
    } catch (const zq::CZqError&) {
        // A scene or target the compositor refuses.
    }
    return 0;
}
