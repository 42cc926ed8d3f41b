/*
 * Gathers layers, groups and copied layers in memory and writes them out as one document. The
 * calls append entries bottom to top, and nothing reaches the disk until Write, which needs the
 * groups closed. LayerOf then turns an entry into a model record, both for WriteTo, which
 * assembles and saves the document, and for Flatten, which draws the merged image when none was
 * given to a new document. Records can point into the entries' own pixel and mask bytes, so the
 * entries must stay unchanged until the save is done.
 */
#include "document/document_writer.h"

#include "blocks/image_resources.h"
#include "blocks/layer_properties.h"
#include "common/error.h"
#include "common/text.h"
#include "compose/matte.h"
#include "compose/renderer.h"
#include "platform/atomic_file.h"
#include "platform/file.h"
#include "reader/image_decode.h"
#include "reader/image_planes.h"
#include "writer/document_save.h"
#include "writer/new_document.h"

#include <algorithm>
#include <cstring>

namespace zq {

namespace {

void CheckPath(const char* path)
{
    // Tested before the path is assigned to a std::string, which must not be built from a null
    // pointer.
    if (path == nullptr) ZQ_FAIL(ZQPSD_ERR_ARGUMENT, "a null path");
}

// The record fields a spec gives, for a pixel layer or a group's record.
void ApplySpec(const LayerSpec& spec, bool group, model::Layer& layer)
{
    static constexpr char kNoKey[4] = {};
    const bool keyGiven = std::memcmp(spec.blendKey, kNoKey, 4) != 0;
    // A spec that gives no key gets pass-through for a group's record and normal for other layers.
    std::memcpy(layer.blendKey, keyGiven ? spec.blendKey : group ? "pass" : "norm", 4);
    layer.opacity = spec.opacity;
    // The flags are set outright, so a new record carries no flag but the hidden one.
    layer.flags = spec.visible ? 0 : psd::kLayerHidden;
    layer.clipping = spec.clipping ? 1 : psd::kClippingBase;
    // The name is stored twice: a Mac Roman one cut to the Pascal string's limit, and the full
    // Unicode one, which CZqDocument prefers when it reads the file back.
    layer.name = writer::PascalName(text::UnicodeToMacRoman(spec.name, psd::kMaxNameLength));
    blocks::SetUnicodeName(layer, spec.name);
}

}  // namespace

CZqDocumentWriter::CZqDocumentWriter(const char* path, std::int32_t width, std::int32_t height,
                                     WriteMode mode)
    : mode_(mode)
{
    CheckPath(path);
    // Both sides are checked before a document is made from them; a side of 0 or below is refused
    // like one that is too large.
    if (width < 1 || height < 1 || width > psd::kWriterLargestSide ||
        height > psd::kWriterLargestSide) {
        ZQ_FAIL(ZQPSD_ERR_UNREPRESENTABLE, "%d x %d pixels (1 to %lld a side)", width, height,
                static_cast<long long>(psd::kWriterLargestSide));
    }
    path_ = path;
    base_ = writer::NewDocument(width, height);
}

CZqDocumentWriter::CZqDocumentWriter(const char* path, const CZqDocument& source, WriteMode mode)
    : mode_(mode), fromSource_(true)
{
    CheckPath(path);
    path_ = path;
    // Takes over the source's header, properties and merged image. The layers are dropped, and
    // those to be kept come back through CopyLayer in the order the caller chooses.
    base_ = source.Model();
    base_.layers.clear();
}

void CZqDocumentWriter::RequireDepth8(const char* what) const
{
    if (base_.header.depth != psd::kDepth8) {
        ZQ_FAIL(ZQPSD_ERR_NOT_8BIT, "%s are 8-bit; the document has %u bits per sample", what,
                base_.header.depth);
    }
}

// The mode is tested first, so a 16-bit CMYK document is reported for its colour mode and not for
// its depth.
void CZqDocumentWriter::RequireRgba8(const char* what) const
{
    if (base_.header.mode != psd::kModeRgb) {
        ZQ_FAIL(ZQPSD_ERR_NOT_RGB, "%s are RGB; the document's colour mode is %u", what,
                base_.header.mode);
    }
    RequireDepth8(what);
}

// The checks come before the entry is added, so a refused layer leaves the list as it was. A layer
// without pixels passes in other colour modes and depths too, since it brings no samples to match.
void CZqDocumentWriter::AddLayer(LayerSpec layer)
{
    if (!layer.bgra.empty()) RequireRgba8("new pixels");
    if (layer.hasMask) RequireDepth8("new masks");
    if (!layer.bounds.Upright()) ZQ_FAIL(ZQPSD_ERR_UNREPRESENTABLE, "inverted layer bounds");
    if (layer.hasMask && !layer.maskRect.Upright()) {
        ZQ_FAIL(ZQPSD_ERR_UNREPRESENTABLE, "inverted mask bounds");
    }
    Entry& entry = entries_.emplace_back();
    entry.kind = Kind::Pixel;
    entry.spec = std::move(layer);
}

void CZqDocumentWriter::BeginGroup(LayerSpec group)
{
    if (group.hasMask) RequireDepth8("new masks");
    // The marker below the members now; the group's own record, which
    // carries its name and properties, when it ends.
    openGroups_.reserve(openGroups_.size() + 1);
    Entry& marker = entries_.emplace_back();
    marker.kind = Kind::GroupEnd;
    // The group's spec waits in the marker's entry until EndGroup copies it. LayerOf does not
    // write it into the marker's record, though WriteTo does take the group id from it.
    marker.spec = std::move(group);
    // A group has no pixels of its own, so bounds and pixels given for it are dropped.
    marker.spec.bounds = Rect{};
    marker.spec.bgra.clear();
    // An index and not a pointer, because entries_ may move its elements as it grows.
    openGroups_.push_back(entries_.size() - 1);
}

void CZqDocumentWriter::EndGroup()
{
    if (openGroups_.empty()) ZQ_FAIL(ZQPSD_ERR_ARGUMENT, "no group is open");
    const std::size_t markerIndex = openGroups_.back();
    // Copied out before the push_back, which may move the elements of entries_. The marker keeps
    // its spec as well, so both records store the same group id.
    Entry group = entries_[markerIndex];
    group.kind = Kind::GroupStart;
    entries_.push_back(std::move(group));
    // Links the marker to its group's record, which Flatten needs to find the parent of the
    // members between them. With the marker at 0 and one layer at 1, the record lands at 2 and the
    // marker holds 2.
    entries_[markerIndex].groupRecord = entries_.size() - 1;
    openGroups_.pop_back();
}

void CZqDocumentWriter::CopyLayer(const CZqDocument& source, std::int32_t index,
                                  LayerChanges changes)
{
    const model::Header& from = source.Model().header;
    // The channels are carried over as stored, without conversion, so they fit only a document of
    // the same mode and depth.
    if (from.mode != base_.header.mode || from.depth != base_.header.depth) {
        ZQ_FAIL(ZQPSD_ERR_ARGUMENT, "a layer of another colour mode or depth");
    }
    // Checked before the copy is added: a refused call adds nothing.
    source.Layer(index);
    if (changes.pixels) {
        RequireRgba8("new pixels");
        if (!changes.bounds.Upright()) ZQ_FAIL(ZQPSD_ERR_UNREPRESENTABLE, "inverted layer bounds");
    }
    Entry& entry = entries_.emplace_back();
    entry.kind = Kind::Copied;
    entry.copied = source.Layer(index);
    entry.spec.groupId = source.GroupId(index);
    model::Layer& layer = entry.copied;
    // A layer of no pixels stored with inverted bounds goes back as the
    // empty rectangle the reader gives it.
    const auto upright = [](Rect& r) {
        r.right = std::max(r.right, r.left);
        r.bottom = std::max(r.bottom, r.top);
    };
    upright(layer.bounds);
    if (layer.mask) upright(layer.mask->rect);
    // From here on a change that was not given leaves the copied value alone.
    if (changes.name) {
        layer.name =
            writer::PascalName(text::UnicodeToMacRoman(*changes.name, psd::kMaxNameLength));
        blocks::SetUnicodeName(layer, *changes.name);
    }
    if (changes.blendKey) {
        std::memcpy(layer.blendKey, changes.blendKey->data(), 4);
        // A group's blend mode is its section divider's where that has one.
        if (layer.properties.section && layer.properties.section->hasBlendKey) {
            model::SectionDivider divider = *layer.properties.section;
            std::memcpy(divider.blendKey, changes.blendKey->data(), 4);
            blocks::SetSectionDivider(layer, divider);
        }
    }
    if (changes.opacity) layer.opacity = *changes.opacity;
    if (changes.visible) {
        // Touches the hidden bit and keeps the layer's other flags, unlike ApplySpec, which starts
        // a new record from nothing.
        layer.flags = static_cast<std::uint8_t>(*changes.visible ? layer.flags & ~psd::kLayerHidden
                                                                 : layer.flags | psd::kLayerHidden);
    }
    if (changes.clipping) layer.clipping = *changes.clipping ? 1 : psd::kClippingBase;
    if (changes.fillOpacity) blocks::SetFillOpacity(layer, *changes.fillOpacity);
    if (changes.groupId) entry.spec.groupId = *changes.groupId;
    if (changes.pixels) {
        // New pixels take the place of the colour and transparency
        // channels; the masks stay as they were.
        entry.spec.bounds = changes.bounds;
        entry.spec.bgra = std::move(changes.bgra);
        layer.bounds = changes.bounds;
        // Colour ids start at 0 and transparency is -1, so this comparison removes both and leaves
        // the masks at -2 and -3.
        std::erase_if(layer.channels,
                      [](const model::Channel& c) { return c.id >= psd::kChannelTransparency; });
        // Tells LayerOf to add channels made from the spec's pixels, and Flatten to draw those
        // instead of decoding the stored ones.
        entry.newPixels = true;
    }
}

void CZqDocumentWriter::SetComposite(std::vector<std::uint8_t> bgra)
{
    RequireRgba8("a new merged image's pixels");
    // Kept as given, with straight alpha: WriteTo blends a copy with white, so a second Write
    // starts from the same pixels.
    composite_ = std::move(bgra);
}

// Builds a fresh record at each call and leaves the entry as it is, so Flatten and WriteTo can
// both ask for the same one. The record's mask samples point into the entry, which must outlive
// it.
model::Layer CZqDocumentWriter::LayerOf(const Entry& entry) const
{
    const LayerSpec& spec = entry.spec;
    if (entry.kind == Kind::Copied) {
        model::Layer layer = entry.copied;
        if (entry.newPixels) {
            // New pixels: their channels first, the kept masks after.
            const model::Layer pixels =
                writer::NewPixelLayer(spec.bounds, spec.bgra.data(), 4 * spec.bounds.Width());
            // CopyLayer has already removed the old colour and transparency channels, so what the
            // new ones go in front of is the masks.
            layer.channels.insert(layer.channels.begin(), pixels.channels.begin(),
                                  pixels.channels.end());
        }
        return layer;
    }
    const bool marker = entry.kind == Kind::GroupEnd;
    const bool group = entry.kind == Kind::GroupStart;
    // A spec without pixels passes a null pointer; groups and markers come this way too, with
    // empty pixel data.
    model::Layer layer = writer::NewPixelLayer(
        spec.bounds, spec.bgra.empty() ? nullptr : spec.bgra.data(), 4 * spec.bounds.Width());
    if (marker) {
        // The hidden record that closes a group: named so, normal, opaque.
        LayerSpec end;
        // Taken from a fresh spec and not from the entry's, which holds the name, mask and opacity
        // meant for the group's own record.
        end.name = text::Utf8ToUtf16(psd::kGroupEndName);
        ApplySpec(end, false, layer);
        model::SectionDivider divider;
        divider.type = psd::kSectionBoundingDivider;
        blocks::SetSectionDivider(layer, divider);
        return layer;
    }
    ApplySpec(spec, group, layer);
    if (group) {
        model::SectionDivider divider;
        divider.type = psd::kSectionOpenFolder;
        // The blend key goes into the divider as well as the record, since a group's blend mode is
        // read from its divider where that has one.
        divider.hasBlendKey = true;
        std::memcpy(divider.blendKey, layer.blendKey, 4);
        blocks::SetSectionDivider(layer, divider);
    }
    if (spec.fillOpacity) blocks::SetFillOpacity(layer, *spec.fillOpacity);
    if (spec.hasMask) {
        model::LayerMask& mask = layer.mask.emplace();
        mask.rect = spec.maskRect;
        mask.defaultColor = spec.maskDefaultColor;
        mask.flags = spec.maskEnabled ? 0 : psd::kMaskDisabled;
        // Added after the pixel channels. The rows are the spec's own bytes, one per sample and
        // next to each other, hence the step of 1 and a stride of the mask's width.
        model::Channel& channel = layer.channels.emplace_back();
        channel.id = psd::kChannelUserMask;
        channel.samples.present = true;
        channel.samples.rows = spec.mask.data();
        channel.samples.rowStride = spec.maskRect.Width();
        channel.samples.step = 1;
    }
    return layer;
}

std::vector<std::uint8_t> CZqDocumentWriter::Flatten() const
{
    // The compositor's scene of the layers: one node per record but the
    // markers that end groups, each group's members after their marker, the
    // group's own node where its record comes.
    const std::size_t count = entries_.size();
    // Numbered in a pass of its own, because a marker comes before its group's record and needs
    // that record's number. For marker, layer, group record, layer the numbers are -1, 0, 1, 2,
    // and the marker finds node 1 through groupRecord 2.
    std::vector<std::int32_t> nodeOf(count, -1);
    std::int32_t nodes = 0;
    for (std::size_t i = 0; i < count; ++i) {
        if (entries_[i].kind != Kind::GroupEnd) nodeOf[i] = nodes++;
    }
    std::vector<compose::Node> scene(static_cast<std::size_t>(nodes));
    // Sized once and not grown afterwards, so the pixel pointers stored in the scene's nodes stay
    // valid until the render.
    std::vector<std::vector<std::uint8_t>> rgba(scene.size());
    std::vector<std::int32_t> open;  // the node of each group being filled
    for (std::size_t i = 0; i < count; ++i) {
        const Entry& entry = entries_[i];
        if (entry.kind == Kind::GroupEnd) {
            open.push_back(nodeOf[entry.groupRecord]);
            continue;
        }
        // The group's record ends the filling of that group, so it is popped before the parent is
        // read; the group's node then gets the group around it as parent.
        if (entry.kind == Kind::GroupStart && !open.empty()) open.pop_back();
        const std::int32_t k = nodeOf[i];
        compose::Node& node = scene[static_cast<std::size_t>(k)];
        node.parent = open.empty() ? -1 : open.back();
        const model::Layer layer = LayerOf(entry);
        const bool group = entry.kind == Kind::GroupStart;
        node.kind = group ? compose::NodeKind::kGroup : compose::NodeKind::kPixels;
        compose::BlendModeFromKey(layer.blendKey, &node.blend);
        node.visible = layer.Visible();
        node.opacity = layer.opacity / 255.0f;
        // A record without a fill opacity counts as 255, which is 1.0.
        node.fill = layer.properties.fillOpacity.value_or(255) / 255.0f;
        node.clipped = layer.clipping != psd::kClippingBase;
        // Groups and empty layers still take part through their node, but have no image to attach.
        if (group || !layer.bounds.HasPixels()) continue;
        // The layer's straight RGBA: the spec's pixels, or a copied layer's
        // decoded.
        const auto w = static_cast<std::size_t>(layer.bounds.Width());
        const auto h = static_cast<std::size_t>(layer.bounds.Height());
        std::vector<std::uint8_t>& pixels = rgba[static_cast<std::size_t>(k)];
        pixels.resize(4 * w * h);
        if (entry.kind == Kind::Copied && !entry.newPixels) {
            // The writer keeps no link to the document a layer came from, so the source is found
            // through the layer's first channel. Without channels there is nothing to decode, and
            // the node stays without an image.
            const model::Source* source =
                layer.channels.empty() ? nullptr : layer.channels.front().stored.From();
            if (source == nullptr) continue;
            // The decoder takes a document and an index, so the layer is wrapped in a document of
            // its own, as its layer 0, with the header that gives mode and depth.
            model::Document alone;
            alone.header = base_.header;
            alone.layers.push_back(layer);
            reader::ImageOutput out;
            out.form = reader::ImageOutput::Form::Rgba8;
            out.pixels = pixels.data();
            out.stride = static_cast<std::int64_t>(4 * w);
            out.color = ColorInfo{base_.header.mode, base_.header.depth, 0, false, nullptr, -1};
            reader::DecodeAnyImage(*source, alone, 0, out);
        } else {
            const std::vector<std::uint8_t>& bgra = entry.spec.bgra;
            // Swaps blue and red. The two bounds keep the copy inside both buffers; pixels the
            // spec does not supply stay zero, which is transparent.
            for (std::size_t p = 0; p + 3 < bgra.size() && p + 3 < pixels.size(); p += 4) {
                pixels[p] = bgra[p + 2];
                pixels[p + 1] = bgra[p + 1];
                pixels[p + 2] = bgra[p];
                pixels[p + 3] = bgra[p + 3];
            }
        }
        node.bounds = layer.bounds;
        node.pixels = compose::ImageSource{compose::SampleFormat::kUint8, pixels.data(), 4 * w};
        if (entry.spec.hasMask) {
            node.mask.present = true;
            node.mask.enabled = entry.spec.maskEnabled;
            node.mask.bounds = entry.spec.maskRect;
            node.mask.defaultColor = entry.spec.maskDefaultColor;
            node.mask.plane =
                compose::ImageSource{compose::SampleFormat::kUint8, entry.spec.mask.data(),
                                     static_cast<std::size_t>(entry.spec.maskRect.Width())};
        }
    }
    compose::Scene picture;
    picture.width = static_cast<std::int32_t>(base_.header.width);
    picture.height = static_cast<std::int32_t>(base_.header.height);
    picture.nodes = scene;
    const compose::CZqRenderer renderer(picture);
    std::vector<std::uint8_t> bgra(4 * static_cast<std::size_t>(picture.width) *
                                   static_cast<std::size_t>(picture.height));
    compose::RenderTarget target;
    // The same pixel order SetComposite takes, so WriteTo can treat a drawn image and a given one
    // alike.
    target.format = compose::PixelFormat::kBgra8;
    target.area = base_.header.Canvas();
    target.pixels = bgra.data();
    target.stride = 4 * static_cast<std::size_t>(picture.width);
    target.size = bgra.size();
    renderer.Render(target);
    return bgra;
}

void CZqDocumentWriter::Write()
{
    // An open group has no record yet, so its marker's groupRecord points nowhere useful and the
    // file's group structure would be incomplete.
    if (!openGroups_.empty()) ZQ_FAIL(ZQPSD_ERR_ARGUMENT, "a group is still open");
    // Without the atomic mode the path itself is written, so a failure midway can leave it
    // incomplete.
    if (!mode_.atomic) {
        WriteTo(path_.c_str(), false);
        return;
    }
    // A regular file is replaced by a complete new one; a device is
    // written in place.
    const platform::AtomicReplace plan = platform::PlanAtomicReplace(path_);
    if (plan.InPlace()) {
        WriteTo(plan.writePath.c_str(), false);
        return;
    }
    try {
        WriteTo(plan.writePath.c_str(), true);
    } catch (...) {
        // The new file is given up before the error goes on to the caller; the commit has not
        // happened yet, so the path still has its old content.
        platform::AbandonAtomicReplace(plan);
        throw;
    }
    // WriteTo has returned, so its file object is gone and the new file is closed before it is
    // renamed.
    if (!platform::CommitAtomicReplace(plan)) {
        platform::AbandonAtomicReplace(plan);
        ZQ_FAIL(ZQPSD_ERR_FILE, "the new document cannot be renamed over the old");
    }
}

void CZqDocumentWriter::WriteTo(const char* path, bool createNew)
{
    // Works on a copy, so base_ stays as set up and does not pick up the layers or the merged
    // image of one write.
    model::Document document = base_;
    // The merged image: the one given, the layers flattened for a new
    // document, or the source's as it was. Readers expect its colour
    // blended with white where alpha is below 255.
    std::optional<std::vector<std::uint8_t>> composite = composite_;
    // A document from a source without a new composite skips this and the next block, and so keeps
    // the source's merged image and channel count.
    if (!composite && !fromSource_) composite = Flatten();
    if (composite) {
        const auto width = static_cast<std::int32_t>(base_.header.width);
        // Blends in place: a pixel of alpha 0 turns white whatever its colour was, and one of
        // alpha 255 is unchanged.
        compose::MatteWithWhite(composite->data(), 4 * static_cast<std::size_t>(width), width,
                                static_cast<std::int32_t>(base_.header.height),
                                compose::PixelFormat::kBgra8);
        // The header's channel count has to match the planes of the merged image that now replaces
        // the old one.
        document.header.channels = psd::kWrittenChannels;
        document.mergedTransparency = true;
        // composite is declared outside this block, so its bytes are still there when save.Write
        // runs at the end.
        writer::SetMergedPixels(document, composite->data(), 4 * std::int64_t{width});
    }

    std::vector<std::uint16_t> groups;
    groups.reserve(entries_.size());
    document.layers.reserve(entries_.size());
    bool anyGroup = false;
    // One record and one group id per entry, markers included, in the same order:
    // CZqDocument::GroupId looks ids up by layer index, and the mask loop below pairs layers with
    // entries the same way.
    for (const Entry& entry : entries_) {
        document.layers.push_back(LayerOf(entry));
        groups.push_back(writer::StoredGroupId(entry.spec.groupId));
        anyGroup = anyGroup || groups.back() != 0;
    }
    // Every new document has the group ids; one from a source, when the
    // source had them or a layer has one now.
    if (!fromSource_ || base_.properties.layerGroups || anyGroup) {
        blocks::SetLayerGroups(document, groups);
    }
    // A source's layer section stays even when no layers are added; otherwise having layers is
    // what calls for one.
    document.hasLayerSection = document.hasLayerSection || !document.layers.empty();

    // The document API's paths are UTF-8 (on Windows opened through the
    // wide calls, so that any name works).
    CZqFile file(
        path, createNew ? platform::FileAccess::CreateNew : platform::FileAccess::CreateReadWrite,
        platform::PathText::Utf8);
    writer::CZqDocumentSave save(document, file);
    save.Prepare();
    // With the alpha-as-mask flag, the new pixel layers that are not opaque
    // everywhere carry their alpha as a user mask.
    if (mode_.alphaAsMask) {
        // Runs after Prepare and before Write. Copied layers and groups are passed over, and a
        // layer with a mask of its own keeps that one, since the alpha would need the same
        // channel.
        for (std::size_t i = 0; i < entries_.size(); ++i) {
            if (entries_[i].kind == Kind::Pixel && !entries_[i].spec.hasMask) {
                writer::StoreAlphaAsMask(document.layers[i], !entries_[i].spec.alphaMaskDisabled);
            }
        }
    }
    save.Write();
}

}  // namespace zq
