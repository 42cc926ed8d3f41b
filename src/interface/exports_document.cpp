// The document API's exports: handles over the library's documents and
// writers, and the translation between the API's records and the model.
// Every function runs through the guard, which turns failures into status
// codes; a handle holds no state but its object's, so calls on different
// handles never meet.
#include "blocks/layer_content.h"
#include "common/text.h"
#include "compose/matte.h"
#include "document/document.h"
#include "document/document_writer.h"
#include "document/render_scene.h"
#include "interface/guard.h"
#include "legacy/legacy_reader.h"
#include "reader/image_planes.h"
#include "zqpsd_document.h"

#include <algorithm>
#include <cstring>
#include <memory>

// The handle owns its document by value, so deleting the handle ends the document with it. The
// forwarding constructor passes its arguments straight to the CZqDocument constructor: a path from
// zqpsd_open_file, a byte pointer and size from zqpsd_open_memory.
struct zqpsd_document {
    template <typename... Args>
    explicit zqpsd_document(Args&&... args) : document(std::forward<Args>(args)...)
    {
    }
    zq::CZqDocument document;
};

// Built like the document handle. The arguments forwarded are either a path, a width, a height and
// a mode, or a path, a source document and a mode.
struct zqpsd_writer {
    template <typename... Args>
    explicit zqpsd_writer(Args&&... args) : writer(std::forward<Args>(args)...)
    {
    }
    zq::CZqDocumentWriter writer;
};

namespace {

using zq::Fail;

// The flags ReadImage accepts for a layer and the merged image alike. The placeholder flag is left
// out because ReadImage adds it for the merged image only.
constexpr std::uint32_t kPixelFlags =
    ZQPSD_PIXELS_RGBA | ZQPSD_PIXELS_NO_MASK | ZQPSD_PIXELS_STORED;
// Both sample formats are known flags here, but RenderFormat refuses them when they are set
// together.
constexpr std::uint32_t kRenderFlags = ZQPSD_PIXELS_RGBA | ZQPSD_RENDER_16BIT | ZQPSD_RENDER_FLOAT;
constexpr std::uint32_t kWriterFlags = ZQPSD_WRITE_ATOMIC | ZQPSD_WRITE_ALPHA_AS_MASK;

// Turns a handle into the document it holds. ZQ_FAIL must leave the function, since the next line
// dereferences the pointer, so call this only inside a Guard body.
const zq::CZqDocument& Document(const zqpsd_document* document)
{
    if (document == nullptr) ZQ_FAIL(ZQPSD_ERR_ARGUMENT, "a null document");
    return document->document;
}

zq::CZqDocumentWriter& Writer(zqpsd_writer* writer)
{
    if (writer == nullptr) ZQ_FAIL(ZQPSD_ERR_ARGUMENT, "a null writer");
    return writer->writer;
}

// Serves required input records, such as a layer description, as well as output pointers. It
// checks for null only; records that carry a struct_size go through Sized instead.
template <typename T>
T& Out(T* pointer)
{
    if (pointer == nullptr) ZQ_FAIL(ZQPSD_ERR_ARGUMENT, "a null pointer argument");
    return *pointer;
}

// Reduces the tree's kinds to the API's three. A kind that is neither end of a group is reported
// as a pixel layer; the finer distinctions come from ContentOf.
std::int32_t LayerKindOf(zq::LayerKind kind)
{
    switch (kind) {
        case zq::LayerKind::GroupStart: return ZQPSD_LAYER_GROUP_START;
        case zq::LayerKind::GroupEnd: return ZQPSD_LAYER_GROUP_END;
        default: return ZQPSD_LAYER_PIXEL;
    }
}

// Only the right and bottom edges move, so the top left corner is kept. A rectangle with left 10
// and right 4 comes back with right 10, which is zero wide, and an upright one is unchanged.
zq::Rect Upright(zq::Rect r)
{
    r.right = std::max(r.right, r.left);
    r.bottom = std::max(r.bottom, r.top);
    return r;
}

zqpsd_document_info DocumentInfo(const zq::CZqDocument& doc)
{
    const zq::model::Document& model = doc.Model();
    // Zeroed first, so a document with no stored resolution reports has_resolution 0 and both
    // resolutions 0.
    zqpsd_document_info info{};
    info.width = static_cast<std::int32_t>(model.header.width);
    info.height = static_cast<std::int32_t>(model.header.height);
    info.layer_count = doc.LayerCount();
    info.channels = model.header.channels;
    // A document that doesn't say whether its merged image is real counts as having one. ReadImage
    // takes the same default, so the two must change together.
    info.has_real_composite = model.properties.realMergedImage.value_or(true) ? 1 : 0;
    if (model.properties.resolution) {
        // The stored resolution is fixed point with 16 fraction bits: a raw 4718592 divided by
        // 65536 gives 72.0.
        constexpr double kFixedOne = 65536.0;
        info.has_resolution = 1;
        info.horizontal_resolution = model.properties.resolution->horizontal / kFixedOne;
        info.vertical_resolution = model.properties.resolution->vertical / kFixedOne;
    }
    return info;
}

zqpsd_layer_info LayerInfo(const zq::CZqDocument& doc, std::int32_t index)
{
    const zq::model::Layer& layer = doc.Layer(index);
    const zq::CZqDocument::Node& node = doc.TreeNode(index);
    const zq::model::LayerProperties& properties = layer.properties;
    // Fields not set below stay zero; for a layer with no mask, that includes the mask bounds,
    // default colour and enabled flag.
    zqpsd_layer_info info{};
    info.kind = LayerKindOf(node.kind);
    info.parent = node.parent;
    info.depth = node.depth;
    // A layer of no pixels may be stored with its right or bottom edge
    // before its left or top; it is given as the empty rectangle it is,
    // which the writer takes back.
    info.bounds = zq::ToRECT(Upright(layer.bounds));
    info.visible = layer.Visible() ? 1 : 0;
    info.opacity = layer.opacity;
    // The pair lets a caller tell a stored fill opacity of 255 from an absent one, which also
    // reads as 255 but with has_fill_opacity 0.
    info.has_fill_opacity = properties.fillOpacity ? 1 : 0;
    info.fill_opacity = properties.fillOpacity.value_or(255);
    info.clipping = layer.clipping != zq::psd::kClippingBase ? 1 : 0;
    // A group's blend mode is its section divider's, when that has one.
    const bool groupKey =
        node.kind != zq::LayerKind::Pixel && properties.section && properties.section->hasBlendKey;
    // Copies exactly the four key bytes and adds no closing zero, so a reader must not treat them
    // as a C string unless it adds one.
    std::memcpy(info.blend_mode, groupKey ? properties.section->blendKey : layer.blendKey, 4);
    // Gives 1 only for a section of the closed folder type; an open group and a layer with no
    // section both give 0.
    info.group_closed =
        properties.section && properties.section->type == zq::psd::kSectionClosedFolder ? 1 : 0;
    if (layer.mask) {
        info.has_mask = 1;
        info.mask_bounds = zq::ToRECT(Upright(layer.mask->rect));
        info.mask_default_color = layer.mask->defaultColor;
        info.mask_enabled = layer.mask->Enabled() ? 1 : 0;
    }
    // Counts bytes without the closing zero, so the buffer for zqpsd_get_layer_name needs
    // name_size + 1 bytes.
    info.name_size = static_cast<std::int32_t>(doc.LayerName(index).size());
    info.group_id = doc.GroupId(index);
    return info;
}

// A name into the caller's buffer, with its zero; *size (when given) its
// length in bytes whether it fits or not.
void CopyName(const std::string& text, char* name, size_t capacity, size_t* size)
{
    // Set before the checks below, so the length reaches the caller even when the call fails.
    // Passing a null name and capacity 0 is therefore a way to ask for it: the status is
    // ZQPSD_ERR_BUFFER_TOO_SMALL and *size is filled.
    if (size != nullptr) *size = text.size();
    if (name == nullptr && capacity != 0) ZQ_FAIL(ZQPSD_ERR_ARGUMENT, "a null name buffer");
    // The longest name that fits is capacity - 1 bytes: "abc" needs a capacity of 4. A null name
    // with capacity 0 also stops here, since at least one byte is needed, so the copy below never
    // sees a null pointer. Names are not cut short to fit.
    if (capacity < text.size() + 1) {
        ZQ_FAIL(ZQPSD_ERR_BUFFER_TOO_SMALL, "the name needs %zu bytes", text.size() + 1);
    }
    std::memcpy(name, text.c_str(), text.size() + 1);
}

// The pixel format of render flags (ZQPSD_PIXELS_RGBA, ZQPSD_RENDER_16BIT,
// ZQPSD_RENDER_FLOAT).
zq::compose::PixelFormat RenderFormat(std::uint32_t flags)
{
    using zq::compose::PixelFormat;
    if ((flags & ~kRenderFlags) != 0) ZQ_FAIL(ZQPSD_ERR_ARGUMENT, "unknown render flags");
    if ((flags & ZQPSD_RENDER_16BIT) != 0 && (flags & ZQPSD_RENDER_FLOAT) != 0) {
        ZQ_FAIL(ZQPSD_ERR_ARGUMENT, "16-bit and float pixels at once");
    }
    if ((flags & ZQPSD_RENDER_16BIT) != 0) return PixelFormat::kRgba16;
    if ((flags & ZQPSD_RENDER_FLOAT) != 0) return PixelFormat::kRgbaFloat;
    // The RGBA flag chooses the order of 8-bit pixels only. The 16-bit and float formats have
    // returned above and are RGBA with or without it.
    return (flags & ZQPSD_PIXELS_RGBA) != 0 ? PixelFormat::kRgba8 : PixelFormat::kBgra8;
}

// Draws one layer, or the merged picture when layer is -1, into the caller's buffer. The marker,
// area and buffer checks come before the scene is built, so a bad call fails before any drawing.
// notDrawn may be null, as ReadImage passes it.
void Render(const zq::CZqDocument& doc, std::int32_t layer, const zq::Rect& area,
            zq::compose::PixelFormat format, void* pixels, size_t stride, size_t size,
            std::int32_t* notDrawn)
{
    // The tree is looked up only for a real index, because -1 has no node.
    if (layer >= 0 && doc.TreeNode(layer).kind == zq::LayerKind::GroupEnd) {
        ZQ_FAIL(ZQPSD_ERR_ARGUMENT, "layer %d is the marker that ends a group: nothing to render",
                layer);
    }
    if (!area.Upright()) ZQ_FAIL(ZQPSD_ERR_ARGUMENT, "an inverted area");
    zq::CheckBuffer(pixels, area.Width(), area.Height(),
                    static_cast<std::int64_t>(zq::compose::BytesPerPixel(format)), stride, size);
    zq::CZqRenderScene scene(doc, layer);
    zq::compose::RenderTarget target;
    target.format = format;
    target.area = area;
    target.pixels = pixels;
    target.stride = stride;
    target.size = size;
    // An empty area draws nothing, yet the scene is still built and its NotDrawn count still
    // reported.
    if (area.HasPixels()) scene.Render(target);
    if (notDrawn != nullptr) *notDrawn = scene.NotDrawn();
}

// A negative index means the merged image. Normally this reads stored pixels, but a merged image
// that the file marks as not real is rendered from the layers when the caller asks for that with
// ZQPSD_PIXELS_RENDER_PLACEHOLDER.
void ReadImage(const zq::CZqDocument& doc, std::int32_t index, void* pixels, size_t stride,
               size_t size, uint32_t flags)
{
    // Rendering a placeholder is the merged image's alone.
    const std::uint32_t known = kPixelFlags | (index < 0 ? ZQPSD_PIXELS_RENDER_PLACEHOLDER : 0u);
    if ((flags & ~known) != 0) ZQ_FAIL(ZQPSD_ERR_ARGUMENT, "unknown pixel flags");
    // All three conditions are needed: without the flag the stored placeholder is returned as it
    // is, and a real merged image is read from the file even when the flag is set.
    if (index < 0 && (flags & ZQPSD_PIXELS_RENDER_PLACEHOLDER) != 0 &&
        !doc.Model().properties.realMergedImage.value_or(true)) {
        // Only the RGBA bit is handed on, because RenderFormat refuses the other pixel flags as
        // unknown. The result is thus 8-bit, in RGBA or BGRA order.
        const zq::compose::PixelFormat format = RenderFormat(flags & ZQPSD_PIXELS_RGBA);
        const zq::Rect canvas = doc.Model().header.Canvas();
        Render(doc, -1, canvas, format, pixels, stride, size, nullptr);
        // As a file stores it: matted with white.
        if ((flags & ZQPSD_PIXELS_STORED) != 0 && canvas.HasPixels()) {
            zq::compose::MatteWithWhite(pixels, stride, canvas.Width(), canvas.Height(), format);
        }
        return;
    }
    // ZQPSD_PIXELS_NO_MASK is passed the other way round: the argument after the pixel order is
    // true when the flag is absent.
    doc.ReadImage(index, pixels, stride, size,
                  (flags & ZQPSD_PIXELS_RGBA) != 0 ? zq::PixelOrder::Rgba : zq::PixelOrder::Bgra,
                  (flags & ZQPSD_PIXELS_NO_MASK) == 0, (flags & ZQPSD_PIXELS_STORED) != 0);
}

// Checks a record whose struct_size the caller must fill in before the call. A larger size is
// accepted, so a caller built with a longer record still works, and only the part known here is
// written.
template <typename Record>
Record& Sized(Record* record)
{
    Record& out = Out(record);
    if (out.struct_size < sizeof(Record)) {
        ZQ_FAIL(ZQPSD_ERR_ARGUMENT, "struct_size %u is below %zu", out.struct_size, sizeof(Record));
    }
    return out;
}

// A content kind with no case of its own is reported as a pixel layer, so a new LayerContent value
// needs a case here before callers can tell it apart.
std::int32_t ContentOf(zq::blocks::LayerContent content)
{
    using zq::blocks::LayerContent;
    switch (content) {
        case LayerContent::kGroup: return ZQPSD_CONTENT_GROUP;
        case LayerContent::kGroupEnd: return ZQPSD_CONTENT_GROUP_END;
        case LayerContent::kArtboard: return ZQPSD_CONTENT_ARTBOARD;
        case LayerContent::kText: return ZQPSD_CONTENT_TEXT;
        case LayerContent::kShape: return ZQPSD_CONTENT_SHAPE;
        case LayerContent::kSmartObject: return ZQPSD_CONTENT_SMART_OBJECT;
        case LayerContent::kSolidFill: return ZQPSD_CONTENT_SOLID_FILL;
        case LayerContent::kGradientFill: return ZQPSD_CONTENT_GRADIENT_FILL;
        case LayerContent::kPatternFill: return ZQPSD_CONTENT_PATTERN_FILL;
        case LayerContent::kAdjustment: return ZQPSD_CONTENT_ADJUSTMENT;
        default: return ZQPSD_CONTENT_PIXEL;
    }
}

// Unknown bits are refused rather than ignored. The two values fill WriteMode by position, atomic
// first and alpha as mask second, so their order must follow that of its members.
zq::WriteMode ModeOf(std::uint32_t flags)
{
    if ((flags & ~kWriterFlags) != 0) ZQ_FAIL(ZQPSD_ERR_ARGUMENT, "unknown writer flags");
    return zq::WriteMode{(flags & ZQPSD_WRITE_ATOMIC) != 0,
                         (flags & ZQPSD_WRITE_ALPHA_AS_MASK) != 0};
}

// Copies an image of width x height from the host's rows into packed BGRA.
std::vector<std::uint8_t> CopyPixels(const void* pixels, std::int64_t width, std::int64_t height,
                                     std::size_t stride, std::size_t size, std::uint32_t flags)
{
    // Only the RGBA flag has a meaning for pixels coming in; the mask and stored flags used for
    // reading are refused.
    if ((flags & ~ZQPSD_PIXELS_RGBA) != 0) ZQ_FAIL(ZQPSD_ERR_ARGUMENT, "unknown pixel flags");
    zq::CheckBuffer(pixels, width, height, 4, stride, size);
    std::vector<std::uint8_t> bgra;
    // An empty image gives an empty vector. Returning here also keeps a negative size from being
    // turned into a huge unsigned one below.
    if (width <= 0 || height <= 0) return bgra;
    const auto row = static_cast<std::size_t>(width) * 4;
    bgra.resize(row * static_cast<std::size_t>(height));
    const auto* from = static_cast<const std::uint8_t*>(pixels);
    const bool rgba = (flags & ZQPSD_PIXELS_RGBA) != 0;
    for (std::int64_t y = 0; y < height; ++y) {
        std::uint8_t* target = bgra.data() + static_cast<std::size_t>(y) * row;
        // Drops the padding between the host's rows. With a width of 3 and a stride of 16, a row
        // is 12 bytes, so row 2 is read from byte 32 and lands at byte 24.
        std::memcpy(target, from + static_cast<std::size_t>(y) * stride, row);
        if (rgba) {
            // Exchanges the first and third byte of each pixel, so RGBA 10, 20, 30, 40 becomes
            // BGRA 30, 20, 10, 40. It works on the copy and leaves the host's pixels as they were.
            for (std::size_t k = 0; k < row; k += 4) std::swap(target[k], target[k + 2]);
        }
    }
    return bgra;
}

// Fails on a value out of range instead of letting the cast wrap it: 256 would otherwise become 0.
// The text in what names the field in the message.
std::uint8_t ByteValue(std::int32_t value, const char* what)
{
    if (value < 0 || value > 255)
        ZQ_FAIL(ZQPSD_ERR_ARGUMENT, "%s %d is outside 0..255", what, value);
    return static_cast<std::uint8_t>(value);
}

// A layer or group as the writer takes it, from the API's descriptions.
zq::LayerSpec SpecOf(const zqpsd_layer_desc& desc, const zqpsd_layer_extra* extra)
{
    zq::LayerSpec spec;
    // The bounds, pixels and pixel_flags of the description are not read here. AddLayer takes them
    // afterwards, while the begin group functions use the spec without them.
    spec.opacity = ByteValue(desc.opacity, "opacity");
    spec.name = zq::text::Utf8ToUtf16(desc.name != nullptr ? desc.name : "");
    std::memcpy(spec.blendKey, desc.blend_mode, 4);
    spec.visible = desc.visible != 0;
    spec.groupId = desc.group_id;
    spec.alphaMaskDisabled = desc.mask_disabled != 0;
    // Without the extra record, clipping, fill opacity and the mask keep the defaults of
    // LayerSpec.
    if (extra == nullptr) return spec;
    if (extra->struct_size < sizeof(zqpsd_layer_extra)) {
        ZQ_FAIL(ZQPSD_ERR_ARGUMENT, "zqpsd_layer_extra.struct_size %u is too small",
                extra->struct_size);
    }
    spec.clipping = extra->clipping != 0;
    // A fill opacity of -1 means none is given and the field stays as LayerSpec leaves it. Other
    // values outside 0..255, such as -2, fail.
    if (extra->fill_opacity != -1)
        spec.fillOpacity = ByteValue(extra->fill_opacity, "fill opacity");
    // The pixel pointer alone decides whether there is a mask; when it is null, the mask's bounds,
    // default colour and enabled flag are ignored. A non-null pointer with empty bounds still
    // gives a mask, of no pixels.
    if (extra->mask_pixels != nullptr) {
        const zq::Rect rect = zq::FromRECT(extra->mask_bounds);
        if (!rect.Upright()) ZQ_FAIL(ZQPSD_ERR_UNREPRESENTABLE, "inverted mask bounds");
        // A mask has one byte per pixel. The check comes before the resize and the copy, which
        // rely on the stride and size it has accepted.
        zq::CheckBuffer(extra->mask_pixels, rect.Width(), rect.Height(), 1, extra->mask_stride,
                        extra->mask_size);
        spec.hasMask = true;
        spec.maskRect = rect;
        spec.maskDefaultColor = ByteValue(extra->mask_default_color, "mask default colour");
        spec.maskEnabled = extra->mask_enabled != 0;
        const auto width = static_cast<std::size_t>(rect.Width());
        spec.mask.resize(width * static_cast<std::size_t>(rect.Height()));
        for (std::int64_t y = 0; y < rect.Height(); ++y) {
            // Packs the rows as CopyPixels does, at one byte per pixel: with a width of 5 and a
            // stride of 8, row 2 is read from byte 16 and lands at byte 10.
            std::memcpy(spec.mask.data() + static_cast<std::size_t>(y) * width,
                        extra->mask_pixels + static_cast<std::size_t>(y) * extra->mask_stride,
                        width);
        }
    }
    return spec;
}

// Completes the spec with what a group doesn't have, its bounds and pixels, then hands it to the
// writer. The pixels are copied into the spec, so the writer never holds the host's buffer.
void AddLayer(zq::CZqDocumentWriter& writer, const zqpsd_layer_desc& desc,
              const zqpsd_layer_extra* extra, const void* pixels, size_t stride, size_t size)
{
    zq::LayerSpec spec = SpecOf(desc, extra);
    spec.bounds = zq::FromRECT(desc.bounds);
    // Inverted bounds are refused here, not straightened. Bounds taken from zqpsd_get_layer_info
    // pass, because LayerInfo has already made them upright.
    if (!spec.bounds.Upright()) ZQ_FAIL(ZQPSD_ERR_UNREPRESENTABLE, "inverted layer bounds");
    spec.bgra = CopyPixels(pixels, spec.bounds.Width(), spec.bounds.Height(), stride, size,
                           desc.pixel_flags);
    writer.AddLayer(std::move(spec));
}

// Builds the set of changes for a copied layer. Only fields whose bit is set are read from the
// record; the others stay unset in the result, as they all do when changes is null.
zq::LayerChanges ChangesOf(const zqpsd_layer_changes* changes)
{
    zq::LayerChanges out;
    if (changes == nullptr) return out;
    if (changes->struct_size < sizeof(zqpsd_layer_changes)) {
        ZQ_FAIL(ZQPSD_ERR_ARGUMENT, "zqpsd_layer_changes.struct_size %u is too small",
                changes->struct_size);
    }
    const std::uint32_t fields = changes->fields;
    // Accepts values below twice ZQPSD_CHANGE_PIXELS, which relies on that being the highest
    // change bit. A new bit above it must be reflected here or it will be refused.
    if (fields >= (ZQPSD_CHANGE_PIXELS << 1)) ZQ_FAIL(ZQPSD_ERR_ARGUMENT, "unknown change fields");
    if ((fields & ZQPSD_CHANGE_NAME) != 0) {
        // With the name bit set, a null name means an empty name. Leaving the bit clear is how a
        // caller asks for no change of name.
        out.name = zq::text::Utf8ToUtf16(changes->name != nullptr ? changes->name : "");
    }
    if ((fields & ZQPSD_CHANGE_BLEND_MODE) != 0) {
        std::array<char, 4> key{};
        std::memcpy(key.data(), changes->blend_mode, 4);
        out.blendKey = key;
    }
    if ((fields & ZQPSD_CHANGE_OPACITY) != 0) out.opacity = ByteValue(changes->opacity, "opacity");
    if ((fields & ZQPSD_CHANGE_VISIBLE) != 0) out.visible = changes->visible != 0;
    if ((fields & ZQPSD_CHANGE_CLIPPING) != 0) out.clipping = changes->clipping != 0;
    if ((fields & ZQPSD_CHANGE_FILL_OPACITY) != 0) {
        // Here -1 is out of range and fails, unlike in SpecOf: a caller leaves the fill opacity
        // alone by leaving its bit clear.
        out.fillOpacity = ByteValue(changes->fill_opacity, "fill opacity");
    }
    if ((fields & ZQPSD_CHANGE_GROUP_ID) != 0) out.groupId = changes->group_id;
    // Bounds and pixels change together under one bit, since the bounds give the width and height
    // by which the pixels are copied. The record's bounds are ignored when the bit is clear.
    if ((fields & ZQPSD_CHANGE_PIXELS) != 0) {
        out.pixels = true;
        out.bounds = zq::FromRECT(changes->bounds);
        if (!out.bounds.Upright()) ZQ_FAIL(ZQPSD_ERR_UNREPRESENTABLE, "inverted layer bounds");
        out.bgra = CopyPixels(changes->pixels, out.bounds.Width(), out.bounds.Height(),
                              changes->stride, changes->size, changes->pixel_flags);
    }
    return out;
}

}  // namespace

extern "C" {

// The version number packs one decimal digit each for minor and patch.
static_assert(ZQPSD_VERSION_MINOR < 10 && ZQPSD_VERSION_PATCH < 10,
              "the version number has one digit for minor and for patch");

ZQPSD_API int32_t ZQPSD_CALL zqpsd_get_version(void)
{
    return ZQPSD_VERSION;
}

// Stands outside the guard and hands back the result of LastFailure directly.
ZQPSD_API int32_t ZQPSD_CALL zqpsd_last_error(char* text, size_t capacity)
{
    return zq::LastFailure(text, capacity);
}

ZQPSD_API int32_t ZQPSD_CALL zqpsd_open_file(const char* path, zqpsd_document** document)
{
    return zq::Guard([&] {
        zqpsd_document*& out = Out(document);
        // Cleared before anything can fail, so after a failed open the caller holds null and not a
        // stale handle. The only failure that leaves the pointer untouched is a null document
        // argument.
        out = nullptr;
        // A null path is reported as a file error, unlike other null pointers, which give
        // ZQPSD_ERR_ARGUMENT.
        if (path == nullptr) ZQ_FAIL(ZQPSD_ERR_FILE, "a null path");
        // The handle is released to the caller only after its constructor has succeeded. From then
        // on the caller owns it and must give it back through zqpsd_close.
        out = std::make_unique<zqpsd_document>(path).release();
        return ZQPSD_OK;
    });
}

ZQPSD_API int32_t ZQPSD_CALL zqpsd_open_memory(const void* data, size_t size,
                                               zqpsd_document** document)
{
    return zq::Guard([&] {
        zqpsd_document*& out = Out(document);
        // Cleared first for the same reason as in zqpsd_open_file.
        out = nullptr;
        out = std::make_unique<zqpsd_document>(static_cast<const std::uint8_t*>(data), size)
                  .release();
        return ZQPSD_OK;
    });
}

ZQPSD_API void ZQPSD_CALL zqpsd_close(zqpsd_document* document)
{
    // Deleting a null handle does nothing. Any other handle is gone after this call and must not
    // be used or closed again.
    delete document;
}

ZQPSD_API int32_t ZQPSD_CALL zqpsd_get_document_info(const zqpsd_document* document,
                                                     zqpsd_document_info* info)
{
    return zq::Guard([&] {
        const zq::CZqDocument& doc = Document(document);
        Out(info) = DocumentInfo(doc);
        return ZQPSD_OK;
    });
}

ZQPSD_API int32_t ZQPSD_CALL zqpsd_get_layer_info(const zqpsd_document* document, int32_t index,
                                                  zqpsd_layer_info* info)
{
    return zq::Guard([&] {
        const zq::CZqDocument& doc = Document(document);
        zqpsd_layer_info& out = Out(info);
        // The record is built in full before it is assigned, so a failure inside LayerInfo leaves
        // the caller's record unchanged.
        out = LayerInfo(doc, index);
        return ZQPSD_OK;
    });
}

ZQPSD_API int32_t ZQPSD_CALL zqpsd_get_layer_name(const zqpsd_document* document, int32_t index,
                                                  char* name, size_t capacity, size_t* size)
{
    return zq::Guard([&] {
        const std::string& text = Document(document).LayerName(index);
        CopyName(text, name, capacity, size);
        return ZQPSD_OK;
    });
}

ZQPSD_API int32_t ZQPSD_CALL zqpsd_read_layer(const zqpsd_document* document, int32_t index,
                                              void* pixels, size_t stride, size_t size,
                                              uint32_t flags)
{
    return zq::Guard([&] {
        const zq::CZqDocument& doc = Document(document);
        // Must come before ReadImage, which takes any negative index for the merged image and
        // would return that instead of an error.
        if (index < 0) ZQ_FAIL(ZQPSD_ERR_BAD_INDEX, "layer %d", index);
        ReadImage(doc, index, pixels, stride, size, flags);
        return ZQPSD_OK;
    });
}

ZQPSD_API int32_t ZQPSD_CALL zqpsd_read_composite(const zqpsd_document* document, void* pixels,
                                                  size_t stride, size_t size, uint32_t flags)
{
    return zq::Guard([&] {
        // The index -1 selects the merged image, and with it the use of the placeholder flag.
        ReadImage(Document(document), -1, pixels, stride, size, flags);
        return ZQPSD_OK;
    });
}

ZQPSD_API int32_t ZQPSD_CALL zqpsd_get_format(const zqpsd_document* document, zqpsd_format* format)
{
    return zq::Guard([&] {
        const zq::CZqDocument& doc = Document(document);
        zqpsd_format& out = Sized(format);
        const zq::model::Document& model = doc.Model();
        const zq::reader::NativeLayout merged = zq::reader::MergedLayout(model);
        // Clearing the record below would wipe the caller's struct_size, so it is kept and put
        // back. It is the caller's own value, which may be larger than the record known here.
        const std::uint32_t size = out.struct_size;
        out = zqpsd_format{};
        out.struct_size = size;
        out.version = model.header.version;
        out.mode = model.header.mode;
        out.depth = model.header.depth;
        out.bytes_per_sample = static_cast<std::int32_t>(doc.BytesPerSample());
        out.color_channels = merged.colorChannels;
        out.composite_has_alpha = merged.hasAlpha ? 1 : 0;
        // Counts the channels beyond those the merged image uses: 5 channels in the header and 4
        // samples leave 1. The floor of 0 covers a header with fewer channels than samples.
        out.extra_channels = std::max<std::int32_t>(
            0, model.header.channels - static_cast<std::int32_t>(merged.Samples()));
        out.has_icc_profile = model.properties.iccProfile.Empty() ? 0 : 1;
        return ZQPSD_OK;
    });
}

ZQPSD_API int32_t ZQPSD_CALL zqpsd_get_layer_details(const zqpsd_document* document, int32_t index,
                                                     zqpsd_layer_details* details)
{
    return zq::Guard([&] {
        const zq::CZqDocument& doc = Document(document);
        zqpsd_layer_details& out = Sized(details);
        const zq::model::Layer& layer = doc.Layer(index);
        // This is the LayerKind of zq::blocks, a content and a four-byte key, not the
        // zq::LayerKind of the layer tree that LayerKindOf translates.
        const zq::blocks::LayerKind kind = zq::blocks::KindOf(layer);
        const zq::reader::NativeLayout layout = zq::reader::LayerLayout(doc.Model(), layer);
        // Keeps the caller's struct_size across the clearing, as zqpsd_get_format does.
        const std::uint32_t size = out.struct_size;
        out = zqpsd_layer_details{};
        out.struct_size = size;
        out.content = ContentOf(kind.content);
        std::memcpy(out.key, kind.key, 4);
        // Made upright like the bounds in LayerInfo, so an extent with crossed edges is given as
        // an empty rectangle.
        out.extent = zq::ToRECT(Upright(doc.Extent(index)));
        out.has_transparency = layout.hasAlpha ? 1 : 0;
        out.native_samples = static_cast<std::int32_t>(layout.Samples());
        return ZQPSD_OK;
    });
}

ZQPSD_API int32_t ZQPSD_CALL zqpsd_read_layer_native(const zqpsd_document* document, int32_t index,
                                                     void* samples, size_t stride, size_t size)
{
    return zq::Guard([&] {
        const zq::CZqDocument& doc = Document(document);
        // Keeps -1 from reaching ReadNative, where it selects the merged image, as
        // zqpsd_read_composite_native uses it.
        if (index < 0) ZQ_FAIL(ZQPSD_ERR_BAD_INDEX, "layer %d", index);
        doc.ReadNative(index, samples, stride, size);
        return ZQPSD_OK;
    });
}

ZQPSD_API int32_t ZQPSD_CALL zqpsd_read_composite_native(const zqpsd_document* document,
                                                         void* samples, size_t stride, size_t size)
{
    return zq::Guard([&] {
        Document(document).ReadNative(-1, samples, stride, size);
        return ZQPSD_OK;
    });
}

ZQPSD_API int32_t ZQPSD_CALL zqpsd_read_plane(const zqpsd_document* document, int32_t index,
                                              int32_t channel, void* samples, size_t stride,
                                              size_t size)
{
    return zq::Guard([&] {
        const zq::CZqDocument& doc = Document(document);
        // Unlike the layer reading functions, this one lets -1 through, the index that stands for
        // the merged image; only lower values are refused here.
        if (index < -1) ZQ_FAIL(ZQPSD_ERR_BAD_INDEX, "layer %d", index);
        // The range is checked before the cast to 16 bits, which could otherwise turn a wrong
        // number into a valid one: 65536 would become channel 0 and 65535 channel -1. Such a
        // channel is reported with ZQPSD_ERR_NO_MASK.
        if (channel < INT16_MIN || channel > INT16_MAX) {
            ZQ_FAIL(ZQPSD_ERR_NO_MASK, "no plane of channel %d", channel);
        }
        doc.ReadPlane(index, static_cast<std::int16_t>(channel), samples, stride, size);
        return ZQPSD_OK;
    });
}

ZQPSD_API int32_t ZQPSD_CALL zqpsd_get_channel_name(const zqpsd_document* document, int32_t channel,
                                                    char* name, size_t capacity, size_t* size)
{
    return zq::Guard([&] {
        const std::string& text = Document(document).ChannelName(channel);
        CopyName(text, name, capacity, size);
        return ZQPSD_OK;
    });
}

ZQPSD_API int32_t ZQPSD_CALL zqpsd_render(const zqpsd_document* document,
                                          zqpsd_render_options* options, void* pixels,
                                          size_t stride, size_t size)
{
    return zq::Guard([&] {
        const zq::CZqDocument& doc = Document(document);
        // The options are not const because not_drawn is written back into them, so one record
        // must not be shared by calls that run at once.
        zqpsd_render_options& o = Sized(options);
        const zq::compose::PixelFormat format = RenderFormat(o.flags);
        if (o.layer < -1) ZQ_FAIL(ZQPSD_ERR_BAD_INDEX, "layer %d", o.layer);
        // The returned layer is not used; the call is there to look up the index before Render
        // goes to the tree with it.
        if (o.layer >= 0) doc.Layer(o.layer);
        zq::Rect area = zq::FromRECT(o.area);
        // An area equal to a default Rect, as in a zeroed options record, stands for the whole
        // canvas. Any other empty area is kept and draws nothing.
        if (area == zq::Rect{}) area = doc.Model().header.Canvas();
        // Reset before rendering, so a call that fails in Render doesn't leave the count of an
        // earlier one.
        o.not_drawn = 0;
        Render(doc, o.layer, area, format, pixels, stride, size,
               &o.not_drawn);
        return ZQPSD_OK;
    });
}

ZQPSD_API int32_t ZQPSD_CALL zqpsd_read_layer_mask(const zqpsd_document* document, int32_t index,
                                                   uint8_t* plane, size_t stride, size_t size)
{
    return zq::Guard([&] {
        Document(document).ReadMask(index, plane, stride, size);
        return ZQPSD_OK;
    });
}

ZQPSD_API int32_t ZQPSD_CALL zqpsd_writer_create(const char* path, int32_t width, int32_t height,
                                                 uint32_t flags, zqpsd_writer** writer)
{
    return zq::Guard([&] {
        zqpsd_writer*& out = Out(writer);
        out = nullptr;
        // The flags are checked as the arguments are evaluated, before the writer is constructed,
        // so unknown flags fail without one being made. The caller owns the result and ends it
        // with zqpsd_writer_close or zqpsd_writer_discard.
        out = std::make_unique<zqpsd_writer>(path, width, height, ModeOf(flags)).release();
        return ZQPSD_OK;
    });
}

ZQPSD_API int32_t ZQPSD_CALL zqpsd_writer_create_from(const char* path,
                                                      const zqpsd_document* source, uint32_t flags,
                                                      zqpsd_writer** writer)
{
    return zq::Guard([&] {
        zqpsd_writer*& out = Out(writer);
        out = nullptr;
        // Checked after the output is cleared, so a null source also leaves the caller with a null
        // writer.
        const zq::CZqDocument& doc = Document(source);
        out = std::make_unique<zqpsd_writer>(path, doc, ModeOf(flags)).release();
        return ZQPSD_OK;
    });
}

ZQPSD_API int32_t ZQPSD_CALL zqpsd_writer_add_layer(zqpsd_writer* writer,
                                                    const zqpsd_layer_desc* desc,
                                                    const void* pixels, size_t stride, size_t size)
{
    return zq::Guard([&] {
        zq::CZqDocumentWriter& w = Writer(writer);
        // With no extra record the layer has no mask from a separate plane and is otherwise added
        // just as in zqpsd_writer_add_layer_ex.
        AddLayer(w, Out(desc), nullptr, pixels, stride, size);
        return ZQPSD_OK;
    });
}

ZQPSD_API int32_t ZQPSD_CALL zqpsd_writer_add_layer_ex(zqpsd_writer* writer,
                                                       const zqpsd_layer_desc* desc,
                                                       const zqpsd_layer_extra* extra,
                                                       const void* pixels, size_t stride,
                                                       size_t size)
{
    return zq::Guard([&] {
        zq::CZqDocumentWriter& w = Writer(writer);
        AddLayer(w, Out(desc), extra, pixels, stride, size);
        return ZQPSD_OK;
    });
}

ZQPSD_API int32_t ZQPSD_CALL zqpsd_writer_begin_group(zqpsd_writer* writer,
                                                      const zqpsd_layer_desc* desc)
{
    return zq::Guard([&] {
        zq::CZqDocumentWriter& w = Writer(writer);
        // The group's bounds and pixel flags in the description are not looked at, because SpecOf
        // reads neither.
        w.BeginGroup(SpecOf(Out(desc), nullptr));
        return ZQPSD_OK;
    });
}

ZQPSD_API int32_t ZQPSD_CALL zqpsd_writer_begin_group_ex(zqpsd_writer* writer,
                                                         const zqpsd_layer_desc* desc,
                                                         const zqpsd_layer_extra* extra)
{
    return zq::Guard([&] {
        zq::CZqDocumentWriter& w = Writer(writer);
        w.BeginGroup(SpecOf(Out(desc), extra));
        return ZQPSD_OK;
    });
}

ZQPSD_API int32_t ZQPSD_CALL zqpsd_writer_end_group(zqpsd_writer* writer)
{
    return zq::Guard([&] {
        Writer(writer).EndGroup();
        return ZQPSD_OK;
    });
}

ZQPSD_API int32_t ZQPSD_CALL zqpsd_writer_copy_layer(zqpsd_writer* writer,
                                                     const zqpsd_document* source, int32_t index,
                                                     const zqpsd_layer_changes* changes)
{
    return zq::Guard([&] {
        zq::CZqDocumentWriter& w = Writer(writer);
        // A null changes record is allowed and gives a LayerChanges with nothing set.
        w.CopyLayer(Document(source), index, ChangesOf(changes));
        return ZQPSD_OK;
    });
}

ZQPSD_API int32_t ZQPSD_CALL zqpsd_writer_set_composite(zqpsd_writer* writer, const void* pixels,
                                                        size_t stride, size_t size, uint32_t flags)
{
    return zq::Guard([&] {
        zq::CZqDocumentWriter& w = Writer(writer);
        std::int32_t width = 0;
        std::int32_t height = 0;
        // The size comes from the writer, so the caller's rows must cover its whole width and
        // height; CopyPixels checks stride and size against them.
        w.Size(&width, &height);
        w.SetComposite(CopyPixels(pixels, width, height, stride, size, flags));
        return ZQPSD_OK;
    });
}

ZQPSD_API int32_t ZQPSD_CALL zqpsd_writer_close(zqpsd_writer* writer)
{
    // The writer goes however the writing ends.
    const std::unique_ptr<zqpsd_writer> owned(writer);
    return zq::Guard([&] {
        // The handle is owned outside the guard, so it is deleted after Write has finished or
        // failed, and the caller must not use or discard it again whatever the status. A null
        // writer is refused here, inside the guard, and so becomes a status code.
        Writer(owned.get()).Write();
        return ZQPSD_OK;
    });
}

ZQPSD_API void ZQPSD_CALL zqpsd_writer_discard(zqpsd_writer* writer)
{
    // Ends the writer without calling Write. It is for a writer that has not been closed, since
    // zqpsd_writer_close already deletes it; null does nothing.
    delete writer;
}

}  // extern "C"
