#include "document/document_writer.h"

#include "common/error.h"
#include "document/document.h"
#include "document/text.h"
#include "format/psd_format.h"
#include "platform/atomic_file.h"
#include "platform/file.h"
#include "writer/byte_writer.h"
#include "writer/psd_save.h"

#include <cstring>

namespace zq {

namespace {

constexpr std::uint32_t kPixelFlags = ZQPSD_PIXELS_RGBA;

// Copies an image of width x height from the host's rows into packed BGRA.
std::vector<std::uint8_t> CopyPixels(const void* pixels, std::int64_t width, std::int64_t height,
                                     std::size_t stride, std::size_t size, std::uint32_t flags)
{
    if ((flags & ~kPixelFlags) != 0) Fail(ZQPSD_ERR_ARGUMENT);
    CheckBuffer(pixels, width, height, psd::kBytesPerPixel, stride, size);
    std::vector<std::uint8_t> bgra;
    if (width <= 0 || height <= 0) return bgra;
    const auto row = static_cast<std::size_t>(width) * psd::kBytesPerPixel;
    bgra.resize(row * static_cast<std::size_t>(height));
    const auto* from = static_cast<const std::uint8_t*>(pixels);
    const bool rgba = (flags & ZQPSD_PIXELS_RGBA) != 0;
    for (std::int64_t y = 0; y < height; ++y) {
        const std::uint8_t* source = from + static_cast<std::size_t>(y) * stride;
        std::uint8_t* target = bgra.data() + static_cast<std::size_t>(y) * row;
        std::memcpy(target, source, row);
        if (rgba) {
            for (std::size_t k = 0; k < row; k += psd::kBytesPerPixel) {
                std::swap(target[k + psd::kBlueByte], target[k + psd::kRedByte]);
            }
        }
    }
    return bgra;
}

// "8BIM", key and the data's length, padded with zeros to a multiple of
// four bytes that the length counts.
void PutInfoBlock(std::vector<std::uint8_t>& out, const char (&key)[5],
                  const std::vector<std::uint8_t>& data)
{
    const std::size_t padded = (data.size() + 3) / 4 * 4;
    const std::size_t at = out.size();
    out.resize(at + 12 + padded, 0);
    CZqByteWriter head(out.data() + at, 12);
    head.Bytes(psd::kBlockSignature, 4);
    head.Bytes(key, 4);
    head.U32(static_cast<std::uint32_t>(padded));
    std::memcpy(out.data() + at + 12, data.data(), data.size());
}

std::vector<std::uint8_t> UnicodeNameData(const std::u16string& name)
{
    std::vector<std::uint8_t> data(4 + 2 * name.size());
    CZqByteWriter out(data.data(), data.size());
    out.U32(static_cast<std::uint32_t>(name.size()));
    for (const char16_t unit : name) out.U16(unit);
    return data;
}

std::vector<std::uint8_t> SectionDividerData(std::uint32_t type, const char* blendKey)
{
    std::vector<std::uint8_t> data(blendKey != nullptr ? psd::kSectionDividerWithBlendKey : 4);
    CZqByteWriter out(data.data(), data.size());
    out.U32(type);
    if (blendKey != nullptr) {
        out.Bytes(psd::kBlockSignature, 4);
        out.Bytes(blendKey, 4);
    }
    return data;
}

}  // namespace

CZqDocumentWriter::CZqDocumentWriter(const char* path, std::int32_t width, std::int32_t height,
                                     std::uint32_t flags)
    : width_(width), height_(height), flags_(flags)
{
    if (path == nullptr || (flags & ~(ZQPSD_WRITE_ATOMIC | ZQPSD_WRITE_ALPHA_AS_MASK)) != 0) {
        Fail(ZQPSD_ERR_ARGUMENT);
    }
    if (width < 1 || height < 1 || width > psd::kWriterLargestSide ||
        height > psd::kWriterLargestSide) {
        Fail(ZQPSD_ERR_UNREPRESENTABLE);
    }
    path_ = path;
}

CZqDocumentWriter::Entry CZqDocumentWriter::Describe(const zqpsd_layer_desc& desc, bool group) const
{
    if (desc.opacity < 0 || desc.opacity > 255) Fail(ZQPSD_ERR_ARGUMENT);
    Entry entry;
    entry.name = text::Utf8ToUtf16(desc.name != nullptr ? desc.name : "");
    static constexpr char kNoKey[4] = {};
    const bool keyGiven = std::memcmp(desc.blend_mode, kNoKey, 4) != 0;
    std::memcpy(entry.blendMode, keyGiven ? desc.blend_mode : group ? "pass" : "norm", 4);
    entry.opacity = static_cast<std::uint8_t>(desc.opacity);
    entry.visible = desc.visible != 0;
    entry.groupId = desc.group_id;
    entry.maskDisabled = desc.mask_disabled != 0;
    return entry;
}

void CZqDocumentWriter::AddLayer(const zqpsd_layer_desc& desc, const void* pixels,
                                 std::size_t stride, std::size_t size)
{
    Entry entry = Describe(desc, false);
    entry.bounds = desc.bounds;
    const RECT& r = desc.bounds;
    if (r.right < r.left || r.bottom < r.top) Fail(ZQPSD_ERR_UNREPRESENTABLE);
    entry.bgra = CopyPixels(pixels, ZqPsd_RectWidth(&r), ZqPsd_RectHeight(&r), stride, size,
                            desc.pixel_flags);
    entries_.push_back(std::move(entry));
}

void CZqDocumentWriter::BeginGroup(const zqpsd_layer_desc& desc)
{
    // The marker below the members now; the group's own record, which
    // carries its name and properties, when it ends.
    Entry marker = Describe(desc, true);
    marker.kind = ZQPSD_LAYER_GROUP_END;
    openGroups_.reserve(openGroups_.size() + 1);
    entries_.push_back(std::move(marker));
    openGroups_.push_back(entries_.size() - 1);
}

void CZqDocumentWriter::EndGroup()
{
    if (openGroups_.empty()) Fail(ZQPSD_ERR_ARGUMENT);
    const std::size_t markerIndex = openGroups_.back();
    Entry group = entries_[markerIndex];
    group.kind = ZQPSD_LAYER_GROUP_START;
    entries_.push_back(std::move(group));
    entries_[markerIndex].groupRecord = entries_.size() - 1;
    openGroups_.pop_back();
}

void CZqDocumentWriter::SetComposite(const void* pixels, std::size_t stride, std::size_t size,
                                     std::uint32_t flags)
{
    Bitmap image;
    image.width = width_;
    image.height = height_;
    image.bgra = CopyPixels(pixels, width_, height_, stride, size, flags);
    composite_ = std::move(image);
}

Bitmap CZqDocumentWriter::Flatten() const
{
    // In file order, bottom first. A group starts at its end marker, below
    // its members, and is complete at its own record.
    struct Frame {
        bool hidden;
        bool isolated;  // drawn into a canvas of its own, then blended as one
        std::uint8_t opacity;
        Bitmap canvas;
    };
    std::vector<Frame> frames;
    frames.push_back(Frame{false, true, 255, TransparentBitmap(width_, height_)});
    const auto canvas = [&]() -> Bitmap& {
        for (auto frame = frames.rbegin(); frame != frames.rend(); ++frame) {
            if (frame->isolated) return frame->canvas;
        }
        return frames.front().canvas;
    };
    const RECT whole{0, 0, width_, height_};
    for (const Entry& entry : entries_) {
        const bool hidden = frames.back().hidden;
        if (entry.kind == ZQPSD_LAYER_GROUP_END) {
            const Entry& group = entries_[entry.groupRecord];
            const bool groupHidden = hidden || !group.visible;
            const bool isolated = !groupHidden && group.opacity < 255;
            frames.push_back(Frame{groupHidden, isolated, group.opacity,
                                   isolated ? TransparentBitmap(width_, height_) : Bitmap{}});
        } else if (entry.kind == ZQPSD_LAYER_GROUP_START) {
            if (frames.size() < 2) continue;
            Frame done = std::move(frames.back());
            frames.pop_back();
            if (done.isolated) BlendNormal(canvas(), done.canvas.bgra.data(), whole, done.opacity);
        } else if (!hidden && entry.visible && !entry.bgra.empty()) {
            BlendNormal(canvas(), entry.bgra.data(), entry.bounds, entry.opacity);
        }
    }
    return std::move(frames.front().canvas);
}

void CZqDocumentWriter::Write()
{
    if (!openGroups_.empty()) Fail(ZQPSD_ERR_ARGUMENT);
    Bitmap composite = composite_ ? std::move(*composite_) : Flatten();
    MatteWithWhite(composite);
    if ((flags_ & ZQPSD_WRITE_ATOMIC) == 0) {
        WriteTo(path_.c_str(), false, composite);
        return;
    }
    const platform::AtomicReplace plan = platform::PlanAtomicReplace(path_);
    if (plan.InPlace()) {
        WriteTo(plan.writePath.c_str(), false, composite);
        return;
    }
    try {
        WriteTo(plan.writePath.c_str(), true, composite);
    } catch (...) {
        platform::AbandonAtomicReplace(plan);
        throw;
    }
    if (!platform::CommitAtomicReplace(plan)) {
        platform::AbandonAtomicReplace(plan);
        Fail(ZQPSD_ERR_FILE);
    }
}

void CZqDocumentWriter::WriteTo(const char* path, bool createNew, const Bitmap& composite)
{
    PsdSaveOptions options{};
    options.flags =
        (flags_ & ZQPSD_WRITE_ALPHA_AS_MASK) != 0 ? 0 : ZQPSD_SAVE_ALPHA_AS_TRANSPARENCY;
    CZqPsdSave save(
        path, &options,
        createNew ? platform::FileAccess::CreateNew : platform::FileAccess::CreateReadWrite,
        platform::PathText::Utf8);
    save.SetImage(composite.bgra.data(), width_, height_);
    for (const Entry& entry : entries_) {
        PsdLayerInfo info{};
        info.groupId = entry.groupId;
        info.visible = entry.visible ? 1 : 0;
        info.opacity = entry.opacity;
        info.maskEnabled = entry.maskDisabled ? 0 : 1;
        std::memcpy(info.blendMode, entry.blendMode, 4);
        std::u16string name = entry.name;
        if (entry.kind == ZQPSD_LAYER_GROUP_END) {
            name = text::Utf8ToUtf16(psd::kGroupEndName);
            std::memcpy(info.blendMode, "norm", 4);
            info.opacity = 255;
            info.visible = 1;
        } else {
            info.bounds = entry.bounds;
        }
        const std::string pascalName = text::UnicodeToMacRoman(name, psd::kMaxNameLength);
        std::memcpy(info.name, pascalName.data(), pascalName.size());

        std::vector<std::uint8_t> extra;
        PutInfoBlock(extra, psd::kUnicodeNameKey, UnicodeNameData(name));
        if (entry.kind == ZQPSD_LAYER_GROUP_END) {
            PutInfoBlock(extra, psd::kSectionDividerKey,
                         SectionDividerData(psd::kSectionBoundingDivider, nullptr));
        } else if (entry.kind == ZQPSD_LAYER_GROUP_START) {
            PutInfoBlock(extra, psd::kSectionDividerKey,
                         SectionDividerData(psd::kSectionOpenFolder, entry.blendMode));
        }
        save.SetLayer(entry.bgra.empty() ? nullptr : entry.bgra.data(), &info, std::move(extra));
    }
    save.WriteDocument();
}

}  // namespace zq
