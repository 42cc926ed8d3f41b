#include "writer/new_document.h"

#include "format/byte_writer.h"

#include <cstring>

namespace zq::writer {

namespace {

// The channels of a layer made from pixels, in record order.
constexpr std::int16_t kPixelChannels[] = {psd::kChannelTransparency, psd::kChannelRed,
                                           psd::kChannelGreen, psd::kChannelBlue};

model::Resource Resource(std::uint16_t id, const CZqByteBuilder& data)
{
    model::Resource resource;
    resource.id = id;
    resource.data = model::Bytes::Own(CZqByteBuilder(data).Take());
    return resource;
}

void HalftoneScreen(CZqByteBuilder& out, std::uint32_t frequency, std::uint32_t angle)
{
    out.U32(frequency);  // 16.16 fixed point, lines per inch
    out.U16(1);
    out.U32(angle);  // 16.16 fixed point, degrees
    out.U16(6);      // dot shape
    static constexpr std::uint8_t kTail[6] = {0, 0, 0, 0, 0, 1};
    out.Bytes(kTail, sizeof kTail);
}

std::vector<model::Resource> FixedResources()
{
    std::vector<model::Resource> resources;
    {
        // 1005: 72 dpi (as 71.99884 in 16.16), shown in pixels per
        // centimetre and centimetres.
        CZqByteBuilder out;
        for (int axis = 0; axis < 2; ++axis) {
            out.U32(0x0047FFB4);
            out.U16(2);
            out.U16(2);
        }
        resources.push_back(Resource(psd::kResolutionResource, out));
    }
    {
        // 1006: the name of the merged image's alpha channel, "transparent
        // part" in Shift_JIS, as a Pascal string.
        static constexpr std::uint8_t kAlphaName[9] = {8,    0x93, 0xA7, 0x96, 0xBE,
                                                       0x95, 0x94, 0x95, 0xAA};
        CZqByteBuilder out;
        out.Bytes(kAlphaName, sizeof kAlphaName);
        resources.push_back(Resource(1006, out));
    }
    {
        // 1007: how that channel is shown: RGB red, opacity 100, kind 1.
        static constexpr std::uint8_t kDisplay[14] = {0, 0, 0xFF, 0xFF, 0,   0, 0,
                                                      0, 0, 0,    0,    100, 1, 0};
        CZqByteBuilder out;
        out.Bytes(kDisplay, sizeof kDisplay);
        resources.push_back(Resource(1007, out));
    }
    {
        // 1011: print flags, all off.
        CZqByteBuilder out;
        out.Zeros(8);
        resources.push_back(Resource(1011, out));
    }
    {
        // 10000: print flags information: version 1, no centre crop marks,
        // bleed width 0 in scale 2.
        static constexpr std::uint8_t kPrintInfo[10] = {0, 1, 0, 0, 0, 0, 0, 0, 0, 2};
        CZqByteBuilder out;
        out.Bytes(kPrintInfo, sizeof kPrintInfo);
        resources.push_back(Resource(10000, out));
    }
    {
        // 1013: halftoning, four screens.
        CZqByteBuilder out;
        HalftoneScreen(out, 0x002F6666, 0x006C6666);  // 47.4 lpi at 108.4 degrees
        HalftoneScreen(out, 0x002F6666, 0x00A1999A);  // 47.4 lpi at 161.6 degrees
        HalftoneScreen(out, 0x00320000, 0x005A0000);  // 50 lpi at 90 degrees
        HalftoneScreen(out, 0x00350000, 0x002D0000);  // 53 lpi at 45 degrees
        resources.push_back(Resource(1013, out));
    }
    {
        // 1016: four identity transfer functions: 0, eleven unset points,
        // 1000, and no override.
        CZqByteBuilder out;
        for (int function = 0; function < 4; ++function) {
            out.U16(0);
            for (int point = 0; point < 11; ++point) out.U16(0xFFFF);
            out.U16(1000);
            out.U16(0);
        }
        resources.push_back(Resource(1016, out));
    }
    return resources;
}

// Blending ranges that pass every value: black 0 to 0, white 255 to 255,
// four bytes a range, two ranges (source and destination) per channel.
model::Bytes FullBlendingRanges(std::size_t channels)
{
    CZqByteBuilder out;
    for (std::size_t k = 0; k < 2 * channels; ++k) {
        out.U16(0x0000);
        out.U16(0xFFFF);
    }
    return model::Bytes::Own(out.Take());
}

// The global layer mask info: overlay colour space RGB, red, opacity 50,
// kind 128 (use the value stored per layer).
model::Bytes DefaultGlobalMask()
{
    CZqByteBuilder out;
    out.U16(0);
    out.U16(0xFFFF);
    out.U16(0);
    out.U16(0);
    out.U16(0);
    out.U16(50);
    out.U8(128);
    out.U8(0);
    return model::Bytes::Own(out.Take());
}

}  // namespace

model::Document NewDocument(std::int32_t width, std::int32_t height)
{
    model::Document document;
    document.header.version = psd::kVersion;
    document.header.channels = psd::kWrittenChannels;
    document.header.width = static_cast<std::uint32_t>(width);
    document.header.height = static_cast<std::uint32_t>(height);
    document.header.depth = psd::kDepth8;
    document.header.mode = psd::kModeRgb;
    document.resources = FixedResources();
    document.hasLayerSection = true;
    // Negative layer count: the merged image's fourth channel is its
    // transparency.
    document.mergedTransparency = true;
    document.hasGlobalMask = true;
    document.globalMask = DefaultGlobalMask();
    return document;
}

void SetMergedPixels(model::Document& document, const std::uint8_t* bgra, std::int64_t stride)
{
    document.merged.compression = psd::kCompressionRaw;
    document.merged.planes.clear();
    // Red, green, blue, then the merged transparency.
    static constexpr std::int16_t kMerged[] = {psd::kChannelRed, psd::kChannelGreen,
                                               psd::kChannelBlue, psd::kChannelTransparency};
    for (const std::int16_t id : kMerged) {
        document.merged.planes.push_back(
            bgra == nullptr
                ? model::PlaneSamples::Constant(255)
                : model::PlaneSamples::OfPixels(bgra, stride, psd::PixelByteOfChannel(id)));
    }
}

model::Layer NewPixelLayer(const Rect& bounds, const std::uint8_t* bgra, std::int64_t stride)
{
    model::Layer layer;
    layer.bounds = bounds;
    for (const std::int16_t id : kPixelChannels) {
        model::Channel& channel = layer.channels.emplace_back();
        channel.id = id;
        channel.samples = model::PlaneSamples::OfPixels(bgra, stride, psd::PixelByteOfChannel(id));
    }
    layer.blendingRanges = FullBlendingRanges(layer.channels.size());
    return layer;
}

void StoreAlphaAsMask(model::Layer& layer, bool enabled)
{
    const model::PlaneSamples alpha = layer.channels.front().samples;
    if (!layer.bounds.HasPixels() || alpha.rows == nullptr) return;
    bool transparent = false;
    const auto width = static_cast<std::size_t>(layer.bounds.Width());
    for (std::int64_t y = 0; y < layer.bounds.Height() && !transparent; ++y) {
        const std::uint8_t* row = alpha.rows + y * alpha.rowStride + alpha.byte;
        for (std::size_t x = 0; x < width; ++x) {
            if (row[4 * x] != 255) {
                transparent = true;
                break;
            }
        }
    }
    if (!transparent) return;
    layer.channels.front().samples = model::PlaneSamples::Constant(255);
    model::Channel& mask = layer.channels.emplace_back();
    mask.id = psd::kChannelUserMask;
    mask.samples = alpha;
    model::LayerMask& data = layer.mask.emplace();
    // The user mask covers exactly the layer; outside it nothing is masked.
    data.rect = layer.bounds;
    data.defaultColor = 255;
    data.flags = enabled ? 0 : psd::kMaskDisabled;
    layer.blendingRanges = FullBlendingRanges(layer.channels.size());
}

model::Bytes PascalName(const std::string& bytes)
{
    return model::Bytes::Own(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
}

}  // namespace zq::writer
