// Fuzz target for the document API. The first input byte picks the pixel
// flags (bit 0 RGBA, bit 1 no mask) and a row padding; the rest is the
// document, opened from memory. Every layer's information and name are
// checked against each other and the tree, and every image that fits the
// target's budget is decoded with a padded stride, compared with the legacy
// decoder where the two must agree, and so is every user mask.
#include "document/document.h"
#include "fuzz_check.h"
#include "interface/guard.h"
#include "legacy/legacy_reader.h"
#include "zqpsd.h"
#include "zqpsd_document.h"

#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

namespace {

using zqfuzz::Fail;

constexpr std::uint64_t kMaxBuffer = std::uint64_t{16} << 20;

// Whether an image of w x h pixels of pixelBytes each has pixels and fits
// the largest buffer (the sides checked first: their product may not fit
// in 64 bits).
bool Fits(std::int64_t w, std::int64_t h, std::int64_t pixelBytes)
{
    const auto most = static_cast<std::int64_t>(kMaxBuffer);
    return w > 0 && h > 0 && w <= most && h <= most &&
           static_cast<std::uint64_t>(w * h) * static_cast<std::uint64_t>(pixelBytes) <= kMaxBuffer;
}

bool StatusIn(std::int32_t status, std::initializer_list<std::int32_t> allowed)
{
    for (std::int32_t a : allowed) {
        if (status == a) return true;
    }
    return false;
}

bool ValidUtf8(const char* text, std::size_t size)
{
    for (std::size_t i = 0; i < size;) {
        const auto c = static_cast<unsigned char>(text[i]);
        const std::size_t length = c < 0x80         ? 1
                                   : (c >> 5) == 6  ? 2
                                   : (c >> 4) == 14 ? 3
                                   : (c >> 3) == 30 ? 4
                                                    : 0;
        if (length == 0 || c == 0 || i + length > size) return false;
        for (std::size_t k = 1; k < length; ++k) {
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
        }
        i += length;
    }
    return true;
}

// What a decode may give: success, or a fault of the file.
const std::initializer_list<std::int32_t> kDecodeStatuses = {
    ZQPSD_OK,          ZQPSD_ERR_COMPRESSION_OR_SIZE, ZQPSD_ERR_INVALID, ZQPSD_ERR_OUT_OF_BOUNDS,
    ZQPSD_ERR_BAD_RLE, ZQPSD_ERR_NO_MEMORY,           ZQPSD_ERR_BAD_ZIP, ZQPSD_ERR_NOT_RGB};

// Native samples of an image, and every plane of it, into exact buffers.
void CheckNative(const zqpsd_document* doc, std::int32_t index, const RECT& rect,
                 std::int32_t samples, std::int32_t bytes)
{
    const std::int64_t w = ZqPsd_RectWidth(&rect);
    const std::int64_t h = ZqPsd_RectHeight(&rect);
    if (!Fits(w, h, std::int64_t{samples} * bytes)) return;
    const auto stride = static_cast<std::size_t>(w * samples * bytes);
    std::vector<std::uint8_t> pixels(stride * static_cast<std::size_t>(h));
    const std::int32_t status =
        index < 0 ? zqpsd_read_composite_native(doc, pixels.data(), stride, pixels.size())
                  : zqpsd_read_layer_native(doc, index, pixels.data(), stride, pixels.size());
    if (!StatusIn(status, kDecodeStatuses)) Fail("native status", status, index);
}

// Whether both dialects found the same layers: bounds, masks and channels
// where they lie.
bool SameLayers(const zq::model::Document& a, const zq::model::Document& b)
{
    if (a.layers.size() != b.layers.size()) return false;
    for (std::size_t i = 0; i < a.layers.size(); ++i) {
        const zq::model::Layer& x = a.layers[i];
        const zq::model::Layer& y = b.layers[i];
        if (!(x.bounds == y.bounds) || x.channels.size() != y.channels.size() ||
            x.mask.has_value() != y.mask.has_value()) {
            return false;
        }
        if (x.mask && (!(x.mask->rect == y.mask->rect) || x.mask->flags != y.mask->flags ||
                       x.mask->defaultColor != y.mask->defaultColor ||
                       x.mask->hasRealMask != y.mask->hasRealMask ||
                       !(x.mask->realRect == y.mask->realRect))) {
            return false;
        }
        for (std::size_t k = 0; k < x.channels.size(); ++k) {
            if (x.channels[k].id != y.channels[k].id ||
                x.channels[k].stored.Offset() != y.channels[k].stored.Offset()) {
                return false;
            }
        }
    }
    return a.merged.stored.Offset() == b.merged.stored.Offset() &&
           a.header.channels == b.header.channels;
}

// Decodes one image both ways; with the legacy layout the two must agree.
void CheckImage(const zqpsd_document* doc, const zq::CZqPsdLoad* legacy, std::int32_t index,
                const RECT& rect, std::uint32_t flags, std::size_t padding)
{
    const std::int64_t w = ZqPsd_RectWidth(&rect);
    const std::int64_t h = ZqPsd_RectHeight(&rect);
    if (!Fits(w, h, 4)) return;
    const std::size_t stride = static_cast<std::size_t>(4 * w) + padding;
    std::vector<std::uint8_t> pixels(stride * static_cast<std::size_t>(h), 0x5A);
    const std::int32_t status =
        index < 0 ? zqpsd_read_composite(doc, pixels.data(), stride, pixels.size(), flags)
                  : zqpsd_read_layer(doc, index, pixels.data(), stride, pixels.size(), flags);
    if (!StatusIn(status, kDecodeStatuses)) Fail("read status", status, index);
    for (std::int64_t y = 0; y < h && padding > 0; ++y) {
        for (std::size_t k = 0; k < padding; ++k) {
            if (pixels[static_cast<std::size_t>(y) * stride + 4 * w + k] != 0x5A) {
                Fail("wrote past the row", index, y);
            }
        }
    }
    // The legacy decoder's merged image takes every extra plane for its
    // transparency and keeps the stored colour: only layers compare.
    if (flags != 0 || status != ZQPSD_OK || legacy == nullptr || index < 0) return;
    std::vector<std::uint8_t> reference(static_cast<std::size_t>(4 * w * h));
    RECT got;
    const std::int32_t legacyStatus = zq::Guard([&] {
        legacy->GetImage(index, reference.data(), static_cast<std::uint32_t>(reference.size()),
                         &got);
        return ZQPSD_OK;
    });
    if (legacyStatus != ZQPSD_OK) Fail("legacy decode fails where the document API does", index);
    for (std::int64_t y = 0; y < h; ++y) {
        if (std::memcmp(&pixels[static_cast<std::size_t>(y) * stride],
                        &reference[static_cast<std::size_t>(4 * w * y)],
                        static_cast<std::size_t>(4 * w)) != 0) {
            Fail("pixels differ from the legacy decoder", index, y);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1) return 0;
    const std::uint32_t flags = data[0] & 3u;
    const std::size_t padding = (data[0] >> 2) & 7u;
    zqpsd_document* doc = nullptr;
    const std::int32_t status = zqpsd_open_memory(data + 1, size - 1, &doc);
    if (!StatusIn(status, {ZQPSD_OK, ZQPSD_ERR_COMPRESSION_OR_SIZE, ZQPSD_ERR_FILE,
                           ZQPSD_ERR_INVALID, ZQPSD_ERR_OUT_OF_BOUNDS, ZQPSD_ERR_NOT_PSD,
                           ZQPSD_ERR_TOO_LARGE, ZQPSD_ERR_NOT_RGB, ZQPSD_ERR_NOT_8BIT,
                           ZQPSD_ERR_NO_MEMORY, ZQPSD_ERR_BAD_RLE})) {
        Fail("open status", status);
    }
    if (status != ZQPSD_OK) {
        if (doc != nullptr) Fail("a handle after a failed open");
        return 0;
    }
    // The legacy reader reads the same file in its own dialect; where it
    // finds the same layers, both must decode the same pixels.
    std::optional<zq::CZqPsdLoad> legacyReader;
    std::optional<zq::CZqDocument> model;
    zq::Guard([&] {
        model.emplace(data + 1, size - 1);
        legacyReader.emplace(data + 1, size - 1, ZQPSD_READER_MAX_SIDE);
        return ZQPSD_OK;
    });
    const zq::CZqPsdLoad* legacy = legacyReader ? &*legacyReader : nullptr;
    if (legacy != nullptr && !SameLayers(model->Model(), legacy->Document())) legacy = nullptr;

    zqpsd_document_info info;
    if (zqpsd_get_document_info(doc, &info) != ZQPSD_OK) Fail("document info");
    zqpsd_format format{};
    format.struct_size = sizeof format;
    if (zqpsd_get_format(doc, &format) != ZQPSD_OK) Fail("format");
    std::vector<zqpsd_layer_info> layers(static_cast<std::size_t>(info.layer_count));
    for (std::int32_t i = 0; i < info.layer_count; ++i) {
        zqpsd_layer_info& layer = layers[static_cast<std::size_t>(i)];
        if (zqpsd_get_layer_info(doc, i, &layer) != ZQPSD_OK) Fail("layer info", i);
        std::size_t nameSize = 0;
        if (zqpsd_get_layer_name(doc, i, nullptr, 0, &nameSize) != ZQPSD_ERR_BUFFER_TOO_SMALL ||
            nameSize != static_cast<std::size_t>(layer.name_size)) {
            Fail("name size", i, layer.name_size);
        }
        std::vector<char> name(nameSize + 1, '\x7F');
        if (zqpsd_get_layer_name(doc, i, name.data(), name.size(), nullptr) != ZQPSD_OK ||
            name[nameSize] != '\0' || !ValidUtf8(name.data(), nameSize)) {
            Fail("name", i);
        }
        if (layer.parent < -1 || layer.parent >= info.layer_count || layer.parent == i) {
            Fail("parent", i, layer.parent);
        }
    }
    for (std::int32_t i = 0; i < info.layer_count; ++i) {
        const zqpsd_layer_info& layer = layers[static_cast<std::size_t>(i)];
        if (layer.parent < 0 && layer.depth != 0) Fail("depth at the top", i, layer.depth);
        if (layer.parent >= 0) {
            const zqpsd_layer_info& parent = layers[static_cast<std::size_t>(layer.parent)];
            if (parent.kind != ZQPSD_LAYER_GROUP_START || layer.depth != parent.depth + 1) {
                Fail("tree", i, layer.parent);
            }
        }
        CheckImage(doc, legacy, i, layer.bounds, flags, padding);
        zqpsd_layer_details details{};
        details.struct_size = sizeof details;
        if (zqpsd_get_layer_details(doc, i, &details) != ZQPSD_OK) Fail("details", i);
        CheckNative(doc, i, layer.bounds, details.native_samples, format.bytes_per_sample);
        if (layer.has_mask == 0) continue;
        const std::int64_t mw = ZqPsd_RectWidth(&layer.mask_bounds);
        const std::int64_t mh = ZqPsd_RectHeight(&layer.mask_bounds);
        if (!Fits(mw, mh, 1)) continue;
        std::vector<std::uint8_t> plane(static_cast<std::size_t>(mw * mh));
        const std::int32_t maskStatus =
            zqpsd_read_layer_mask(doc, i, plane.data(), static_cast<std::size_t>(mw), plane.size());
        if (!StatusIn(maskStatus, kDecodeStatuses)) Fail("mask status", maskStatus, i);
    }
    CheckImage(doc, legacy, -1, RECT{0, 0, info.width, info.height}, flags, padding);
    CheckNative(doc, -1, RECT{0, 0, info.width, info.height},
                format.color_channels + format.composite_has_alpha, format.bytes_per_sample);
    // Every plane of the merged image.
    const std::int64_t planeBytes =
        std::int64_t{info.width} * info.height * format.bytes_per_sample;
    if (info.width > 0 && info.height > 0 && static_cast<std::uint64_t>(planeBytes) <= kMaxBuffer) {
        std::vector<std::uint8_t> plane(static_cast<std::size_t>(planeBytes));
        for (std::int32_t c = 0; c < info.channels; ++c) {
            const std::int32_t s = zqpsd_read_plane(
                doc, -1, c, plane.data(),
                static_cast<std::size_t>(info.width * format.bytes_per_sample), plane.size());
            if (!StatusIn(s, kDecodeStatuses)) Fail("plane status", s, c);
        }
    }
    zqpsd_close(doc);
    return 0;
}
