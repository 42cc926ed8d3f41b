#include "writer/fixed_blocks.h"

#include "format/psd_format.h"

namespace zq {

namespace {

// One resource block: "8BIM", its id, an empty name padded to two bytes and
// the data size; the data follows, padded to an even length.
void BlockHead(CZqByteWriter& out, std::uint16_t id, std::uint32_t dataSize)
{
    out.Bytes(psd::kBlockSignature, 4);
    out.U16(id);
    out.U16(0);
    out.U32(dataSize);
}

void HalftoneScreen(CZqByteWriter& out, std::uint32_t frequency, std::uint32_t angle)
{
    out.U32(frequency);  // 16.16 fixed point, lines per inch
    out.U16(1);
    out.U32(angle);  // 16.16 fixed point, degrees
    out.U16(6);      // dot shape
    static constexpr std::uint8_t kTail[6] = {0, 0, 0, 0, 0, 1};
    out.Bytes(kTail, sizeof kTail);
}

}  // namespace

void PutImageResources(CZqByteWriter& out, std::uint32_t layerGroupsSize)
{
    out.U32(0);  // section length, patched when the document is complete

    // 1005: 72 dpi (as 71.99884 in 16.16), shown in pixels per centimetre
    // and centimetres.
    BlockHead(out, 1005, 16);
    for (int axis = 0; axis < 2; ++axis) {
        out.U32(0x0047FFB4);
        out.U16(2);
        out.U16(2);
    }

    // 1006: the name of the merged image's alpha channel, "transparent part"
    // in Shift_JIS, as a Pascal string.
    static constexpr std::uint8_t kAlphaName[9] = {8,    0x93, 0xA7, 0x96, 0xBE,
                                                   0x95, 0x94, 0x95, 0xAA};
    BlockHead(out, 1006, sizeof kAlphaName);
    out.Bytes(kAlphaName, sizeof kAlphaName);
    out.U8(0);  // pads the odd data size

    // 1007: how that channel is shown: RGB red, opacity 100, kind 1.
    static constexpr std::uint8_t kDisplay[14] = {0, 0, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 100, 1, 0};
    BlockHead(out, 1007, sizeof kDisplay);
    out.Bytes(kDisplay, sizeof kDisplay);

    // 1011: print flags, all off.
    BlockHead(out, 1011, 8);
    out.Zeros(8);

    // 10000: print flags information: version 1, no centre crop marks, bleed
    // width 0 in scale 2.
    static constexpr std::uint8_t kPrintInfo[10] = {0, 1, 0, 0, 0, 0, 0, 0, 0, 2};
    BlockHead(out, 10000, sizeof kPrintInfo);
    out.Bytes(kPrintInfo, sizeof kPrintInfo);

    // 1013: halftoning, four screens.
    BlockHead(out, 1013, 72);
    HalftoneScreen(out, 0x002F6666, 0x006C6666);  // 47.4 lpi at 108.4 degrees
    HalftoneScreen(out, 0x002F6666, 0x00A1999A);  // 47.4 lpi at 161.6 degrees
    HalftoneScreen(out, 0x00320000, 0x005A0000);  // 50 lpi at 90 degrees
    HalftoneScreen(out, 0x00350000, 0x002D0000);  // 53 lpi at 45 degrees

    // 1016: four identity transfer functions: 0, eleven unset points, 1000,
    // and no override.
    BlockHead(out, 1016, 112);
    for (int function = 0; function < 4; ++function) {
        out.U16(0);
        for (int point = 0; point < 11; ++point) out.U16(0xFFFF);
        out.U16(1000);
        out.U16(0);
    }

    // 1026: one 16-bit group id per layer, written after this block head.
    BlockHead(out, psd::kLayerGroupsResource, layerGroupsSize);
}

void PutBlendingRanges(CZqByteWriter& out, std::uint32_t channels)
{
    const std::uint32_t length = BlendingRangesSize(channels) - 4;
    out.U32(length);
    for (std::uint32_t k = 0; k < length / 4; ++k) {
        out.U16(0x0000);
        out.U16(0xFFFF);
    }
}

void PutGlobalMaskInfo(CZqByteWriter& out)
{
    out.U32(14);      // length of what follows
    out.U16(0);       // overlay colour space: RGB
    out.U16(0xFFFF);  // red
    out.U16(0);
    out.U16(0);
    out.U16(0);
    out.U16(50);  // opacity
    out.U8(128);  // kind: use the value stored per layer
    out.U8(0);
}

}  // namespace zq
