// The vocabulary of the PSD file format as this library reads and writes it:
// signatures, header values, section and record layouts, channel ids, flag
// bits and the size limits. Every number of the format that the reader or
// the writer needs is named here once.
#pragma once

#include "zqpsd_status.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace zq::psd {

// ---- File header (26 bytes) ----

inline constexpr char kFileSignature[] = "8BPS";
inline constexpr std::uint16_t kVersion = 1;
// PSB, the large document format: 8-byte lengths in places.
inline constexpr std::uint16_t kVersionLarge = 2;
inline constexpr std::uint16_t kDepth8 = 8;
// Colour modes of the header.
enum ColorMode : std::uint16_t {
    kModeBitmap = 0,
    kModeGrayscale = 1,
    kModeIndexed = 2,
    kModeRgb = 3,
    kModeCmyk = 4,
    kModeMultichannel = 7,
    kModeDuotone = 8,
    kModeLab = 9,
};
// Bits per channel sample besides kDepth8: bitmap rows pack eight pixels
// into each byte, most significant bit first, a set bit black; 32-bit
// samples are IEEE floats.
inline constexpr std::uint16_t kDepth1 = 1;
inline constexpr std::uint16_t kDepth16 = 16;
inline constexpr std::uint16_t kDepth32 = 32;
// An indexed document's colour mode data: 256 reds, then 256 greens, then
// 256 blues.
inline constexpr std::size_t kPaletteSize = 768;
inline constexpr std::int64_t kHeaderSize = 26;
// The reader refuses a header that declares this many channels or more.
inline constexpr std::uint16_t kChannelLimit = ZQPSD_MAX_CHANNELS + 1;
// What the writer declares: red, green, blue and the merged transparency.
inline constexpr std::uint16_t kWrittenChannels = 4;

// ---- Size limits ----

// What the format allows: 1 to 56 channels, sides up to 30,000 (PSD; the
// reader takes one more, as it always has) or 300,000 (PSB).
inline constexpr std::uint16_t kMostChannels = 56;
inline constexpr std::uint32_t kLargestSide = ZQPSD_READER_MAX_SIDE;
inline constexpr std::uint32_t kLargestSideLarge = 300000;

// The reader's largest width and height (the host's maxSize may lower it).
inline constexpr std::uint32_t kReaderLargestSide = ZQPSD_READER_MAX_SIDE;
// The writer stores documents of 1 to this many pixels a side.
inline constexpr std::int64_t kWriterLargestSide = ZQPSD_WRITER_MAX_SIDE;
// The layer count is a signed 16-bit field.
inline constexpr std::size_t kMostLayers = ZQPSD_MAX_LAYERS;
// Bytes of layer name text kept; PsdLayerInfo.name holds them and a zero.
inline constexpr std::size_t kMaxNameLength = ZQPSD_MAX_NAME_LENGTH;

// ---- Image resources ----

// Resource blocks and additional layer information blocks both start so.
inline constexpr char kBlockSignature[] = "8BIM";
// Some tagged blocks start so instead.
inline constexpr char kLargeBlockSignature[] = "8B64";

// Whether a 4-byte key or signature in the file is the given one.
inline bool SameKey(const char* key, const char (&name)[5])
{
    return std::memcmp(key, name, 4) == 0;
}
// The image resources the library reads or writes by id.
enum ResourceId : std::uint16_t {
    // Resolution: horizontal 16.16 fixed-point pixels per inch, its display
    // unit and the width's unit, then the same three for the vertical.
    kResolutionResource = 1005,
    // The names of the merged image's extra channels, as Pascal strings.
    kAlphaNamesResource = 1006,
    // Layer group information: one 16-bit group id per layer.
    kLayerGroupsResource = 1026,
    // ICC profile: the profile's bytes, as an ICC file holds them.
    kIccProfileResource = 1039,
    // The same names in Unicode: for each, a 32-bit count of UTF-16 units,
    // then the units.
    kUnicodeAlphaNamesResource = 1045,
    // Indexed documents: a 16-bit palette index that shows transparent.
    kTransparencyIndexResource = 1047,
    // A 32-bit identifier for each extra channel of the merged image; 0
    // names its transparency.
    kAlphaIdentifiersResource = 1053,
    // Version information: a 32-bit version, then one byte that is 1 when
    // the image data holds the real merged image and 0 when it holds a
    // placeholder.
    kVersionInfoResource = 1057,
};
inline constexpr std::uint32_t kResolutionResourceSize = 16;
inline constexpr std::uint32_t kVersionInfoHasRealMergedData = 4;

// ---- Blend modes ----

// The blend mode keys of layer records, section dividers and effects' "8BIM"
// keys, four bytes each.
inline constexpr char kBlendPassThroughKey[] = "pass";
inline constexpr char kBlendNormalKey[] = "norm";
inline constexpr char kBlendDissolveKey[] = "diss";
inline constexpr char kBlendDarkenKey[] = "dark";
inline constexpr char kBlendMultiplyKey[] = "mul ";
inline constexpr char kBlendColorBurnKey[] = "idiv";
inline constexpr char kBlendLinearBurnKey[] = "lbrn";
inline constexpr char kBlendDarkerColorKey[] = "dkCl";
inline constexpr char kBlendLightenKey[] = "lite";
inline constexpr char kBlendScreenKey[] = "scrn";
inline constexpr char kBlendColorDodgeKey[] = "div ";
inline constexpr char kBlendLinearDodgeKey[] = "lddg";
inline constexpr char kBlendLighterColorKey[] = "lgCl";
inline constexpr char kBlendOverlayKey[] = "over";
inline constexpr char kBlendSoftLightKey[] = "sLit";
inline constexpr char kBlendHardLightKey[] = "hLit";
inline constexpr char kBlendVividLightKey[] = "vLit";
inline constexpr char kBlendLinearLightKey[] = "lLit";
inline constexpr char kBlendPinLightKey[] = "pLit";
inline constexpr char kBlendHardMixKey[] = "hMix";
inline constexpr char kBlendDifferenceKey[] = "diff";
inline constexpr char kBlendExclusionKey[] = "smud";
inline constexpr char kBlendSubtractKey[] = "fsub";
inline constexpr char kBlendDivideKey[] = "fdiv";
inline constexpr char kBlendHueKey[] = "hue ";
inline constexpr char kBlendSaturationKey[] = "sat ";
inline constexpr char kBlendColorKey[] = "colr";
inline constexpr char kBlendLuminosityKey[] = "lum ";

// ---- Layer records ----

// Additional layer information key of the layer's Unicode name: a 32-bit
// count of UTF-16 units, then the units, big-endian.
inline constexpr char kUnicodeNameKey[] = "luni";
// Section divider settings: a 32-bit type, then optionally "8BIM" and the
// group's blend mode key. The nested form overrides the plain one.
inline constexpr char kSectionDividerKey[] = "lsct";
inline constexpr char kNestedSectionDividerKey[] = "lsdk";
inline constexpr std::uint32_t kSectionDividerWithBlendKey = 12;
enum SectionType : std::uint32_t {
    kSectionOther = 0,
    kSectionOpenFolder = 1,
    kSectionClosedFolder = 2,
    kSectionBoundingDivider = 3,
};
// The name writers give the hidden record that closes a group.
inline constexpr char kGroupEndName[] = "</Layer group>";
// Fill opacity: one byte, 0 to 255.
inline constexpr char kFillOpacityKey[] = "iOpa";
// Knockout: one byte, 0 none, 1 shallow, 2 deep.
inline constexpr char kKnockoutKey[] = "knko";
// "Blend clipped layers as group" and "blend interior effects as group":
// one byte each, 0 or 1.
inline constexpr char kBlendClippedKey[] = "clbl";
inline constexpr char kBlendInteriorKey[] = "infx";
// The vector mask blocks ("vmsk", "vsms") are under Vector paths below.

// Document blocks that say the merged image's first extra channel is its
// transparency (they hold nothing else the library reads).
inline constexpr char kMergedTransparencyKey[] = "Mtrn";
inline constexpr char kMergedTransparency16Key[] = "Mt16";
inline constexpr char kMergedTransparency32Key[] = "Mt32";

// Document blocks that hold the layer info of 16- and 32-bit documents
// (whose layer info proper is then empty), as a layer count, the records and
// the channel data.
inline constexpr char kLayers16Key[] = "Lr16";
inline constexpr char kLayers32Key[] = "Lr32";

// In PSB, the tagged blocks of these keys have an 8-byte length.
inline bool HasLongLength(const char* key)
{
    static constexpr const char* kLongKeys[] = {
        "LMsk", "Lr16", "Lr32", "Layr", "Mt16", "Mt32", "Mtrn", "Alph", "FMsk", "lnk2", "lnk3",
        "lnkE", "FXid", "FEid", "FELS", "PxSD", "pths", "extd", "extn", "cinf", "artd",
    };
    for (const char* known : kLongKeys) {
        if (std::memcmp(key, known, 4) == 0) return true;
    }
    return false;
}
// Clipping byte of a layer record: 0 base, 1 clipped to the layer below.
inline constexpr std::uint8_t kClippingBase = 0;
// Layer record flags: bit 1 set means the layer is hidden.
inline constexpr std::uint8_t kLayerHidden = 2;
// Layer mask flags: bit 1 set means the user mask is disabled; bit 3 that
// the mask plane was rendered from other data (the vector mask: the real
// user mask, channel -3, is then apart); bit 4 that mask parameters follow
// the flags.
inline constexpr std::uint8_t kMaskDisabled = 2;
inline constexpr std::uint8_t kMaskFromOtherData = 8;
inline constexpr std::uint8_t kMaskHasParameters = 16;
// Which mask parameters are stored, in this order: user mask density (1
// byte), user mask feather (8-byte double), vector mask density, vector mask
// feather.
enum MaskParameter : std::uint8_t {
    kUserMaskDensity = 1,
    kUserMaskFeather = 2,
    kVectorMaskDensity = 4,
    kVectorMaskFeather = 8,
};
// Layer mask data: rectangle, default colour and flags in its first 18
// bytes (20 with padding, what the writer stores); from 36 bytes on it also
// holds the real user mask's rectangle, at byte 20.
inline constexpr std::uint32_t kMaskDataLength = 20;
inline constexpr std::int64_t kMaskDataWithRealMask = 36;
inline constexpr std::int64_t kRealMaskRectOffset = 20;
// A Pascal name with its length byte is padded to a multiple of this.
inline constexpr std::int64_t kNamePadding = 4;

// ---- Vector paths ----

// The path of a vector mask ("vmsk", or "vsms" of a shape layer): a 32-bit
// version (3), 32-bit flags, then records of 26 bytes, each a 16-bit
// selector and 24 bytes. Coordinates are signed 8.24 fixed point, fractions
// of the canvas height (vertical) and width (horizontal), vertical first.
inline constexpr char kVectorMaskKey[] = "vmsk";
inline constexpr char kVectorStrokeMaskKey[] = "vsms";
inline constexpr std::uint32_t kVectorMaskVersion = 3;
enum VectorMaskFlag : std::uint32_t {
    kVectorMaskInverted = 1,
    kVectorMaskNotLinked = 2,
    kVectorMaskDisabled = 4,
};
inline constexpr std::size_t kPathRecordSize = 26;
enum PathSelector : std::uint16_t {
    // A subpath's first record: its knot count (16-bit), its boolean
    // operation with the shapes below it (signed 16-bit, -1 for a subpath
    // of the same shape as the one before), and fill rule flags (16-bit).
    kPathClosedSubpath = 0,
    kPathClosedKnotLinked = 1,
    kPathClosedKnotUnlinked = 2,
    kPathOpenSubpath = 3,
    kPathOpenKnotLinked = 4,
    kPathOpenKnotUnlinked = 5,
    kPathFillRule = 6,
    kPathClipboard = 7,
    // A 16-bit value: 1 when the fill starts with every pixel inside.
    kPathInitialFill = 8,
};
// A knot: preceding control point, anchor, leaving control point, each a
// vertical and a horizontal coordinate.
inline constexpr int kPathFixedPointBits = 24;
// Boolean operations of a subpath record with the shapes below it.
enum PathOperation : std::int16_t {
    kPathSameShape = -1,
    kPathExclude = 0,
    kPathCombine = 1,
    kPathSubtract = 2,
    kPathIntersect = 3,
};
// Subpath flags value of the non-zero winding rule; others are even-odd.
inline constexpr std::uint16_t kPathNonZeroWinding = 2;

// ---- Channels ----

// Channel ids as the format numbers them.
enum ChannelId : std::int16_t {
    kChannelRed = 0,
    kChannelGreen = 1,
    kChannelBlue = 2,
    kChannelTransparency = -1,
    kChannelUserMask = -2,
    kChannelRealUserMask = -3,
};

// Compression codes of channel and merged image data.
enum Compression : std::uint16_t {
    kCompressionRaw = 0,
    kCompressionRle = 1,
    // A zlib stream of the plane's samples, big-endian.
    kCompressionZip = 2,
    // The same of the samples as row differences: each sample (depth 8 and
    // 16) or each byte of the row's byte planes (depth 32) stored as its
    // difference from the one before it in the row.
    kCompressionZipPredicted = 3,
};

// PackBits: a run holds 1 to 128 bytes; header 128 is a no-op that ends a
// row early. Row byte counts are signed 16-bit in the table, so an encoded
// row longer than this cannot be stored in it.
inline constexpr std::int64_t kLongestRun = 128;
inline constexpr std::uint8_t kRleNoOp = 128;
inline constexpr std::size_t kLongestRleRow = 32767;

// ---- Pixels ----

// A pixel of the host's buffers is four bytes: blue, green, red, alpha in
// memory order.
inline constexpr std::size_t kBytesPerPixel = 4;
enum PixelByte : std::size_t { kBlueByte, kGreenByte, kRedByte, kAlphaByte };

// The pixel byte a channel's samples belong to: red, green and blue their
// colour byte, the transparency and the user mask the alpha byte.
constexpr std::size_t PixelByteOfChannel(std::int16_t id)
{
    switch (id) {
        case kChannelRed: return kRedByte;
        case kChannelGreen: return kGreenByte;
        case kChannelBlue: return kBlueByte;
        default: return kAlphaByte;
    }
}

// ---- Adjustment and fill layers, artboards ----

// The block of an adjustment layer's settings. Brightness/contrast's block
// holds the legacy form; later versions add a descriptor (CgEd) that
// other adjustments also carry, for their presets.
inline constexpr char kLevelsKey[] = "levl";
inline constexpr char kCurvesKey[] = "curv";
inline constexpr char kBrightnessContrastKey[] = "brit";
inline constexpr char kAdjustmentDescriptorKey[] = "CgEd";
inline constexpr char kHueSaturationKey[] = "hue2";
inline constexpr char kHueSaturationOldKey[] = "hue ";
inline constexpr char kColorBalanceKey[] = "blnc";
inline constexpr char kExposureKey[] = "expA";
inline constexpr char kInvertKey[] = "nvrt";
inline constexpr char kPosterizeKey[] = "post";
inline constexpr char kThresholdKey[] = "thrs";
inline constexpr char kBlackAndWhiteKey[] = "blwh";
inline constexpr char kChannelMixerKey[] = "mixr";
inline constexpr char kGradientMapKey[] = "grdm";
inline constexpr char kPhotoFilterKey[] = "phfl";
inline constexpr char kVibranceKey[] = "vibA";
inline constexpr char kSelectiveColorKey[] = "selc";
inline constexpr char kColorLookupKey[] = "clrL";
// Levels: version 2, then 29 records of five 16-bit values (input floor and
// ceiling, output floor and ceiling, gamma x 100), the composite first;
// then optionally this signature, version 3 and more records.
inline constexpr std::uint16_t kLevelsVersion = 2;
inline constexpr char kLevelsExtraSignature[] = "Lvls";
inline constexpr std::size_t kLevelsRecords = 29;
// Curves: a flag (tables instead of points), version 1 (a bit per channel
// present) or 4 (a count), the curves, then for version 1 optionally this
// signature and every curve again with its channel's index.
inline constexpr std::uint16_t kCurvesVersionMask = 1;
inline constexpr std::uint16_t kCurvesVersionCount = 4;
inline constexpr char kCurvesExtraSignature[] = "Crv ";
// Gradient map: version 1, or 3 with an interpolation method key.
inline constexpr std::uint16_t kGradientMapVersion = 1;
inline constexpr std::uint16_t kGradientMapVersionMethod = 3;
inline constexpr char kGradientMethodPerceptual[] = "Perc";
inline constexpr char kGradientMethodLinear[] = "Lnr ";
// Gradient stop locations and smoothness are fractions of this.
inline constexpr double kGradientScale = 4096;
// Photo filter: version 2 (a colour structure) or 3 (XYZ, 1.0 as 32768).
inline constexpr std::uint16_t kPhotoFilterVersionColor = 2;
inline constexpr std::uint16_t kPhotoFilterVersionXyz = 3;
inline constexpr double kPhotoFilterXyzOne = 32768;
// A colour structure: a 16-bit colour space and four 16-bit components.
enum ColorSpace : std::uint16_t {
    kColorSpaceRgb = 0,
    kColorSpaceHsb = 1,
    kColorSpaceCmyk = 2,
    kColorSpaceLab = 7,
    kColorSpaceGray = 8,
};

// A solid colour fill's settings: a descriptor with its colour ("Clr ").
inline constexpr char kSolidColorKey[] = "SoCo";
// An artboard's settings (three versions of the block), a descriptor with
// its rectangle and background.
inline constexpr char kArtboardKey[] = "artb";
inline constexpr char kArtboardKey2[] = "artd";
inline constexpr char kArtboardKey3[] = "abdd";
enum ArtboardBackground : std::uint8_t {
    kArtboardWhite = 1,
    kArtboardBlack = 2,
    kArtboardTransparent = 3,
    kArtboardOther = 4,  // the descriptor's colour
};

// ---- Descriptors ----

// Blocks that hold a descriptor start with its version.
inline constexpr std::uint32_t kDescriptorVersion = 16;
// A descriptor's keys and class ids are a 32-bit length and that many
// bytes, or, with length 0, a four-character code.
inline constexpr std::size_t kDescriptorCodeSize = 4;
// The type code before each value.
inline constexpr char kValueDescriptor[] = "Objc";
inline constexpr char kValueGlobalObject[] = "GlbO";
inline constexpr char kValueObjectArray[] = "ObAr";
inline constexpr char kValueList[] = "VlLs";
inline constexpr char kValueReference[] = "obj ";
inline constexpr char kValueDouble[] = "doub";
inline constexpr char kValueUnitFloat[] = "UntF";
inline constexpr char kValueUnitFloats[] = "UnFl";
inline constexpr char kValueInteger[] = "long";
inline constexpr char kValueLargeInteger[] = "comp";
inline constexpr char kValueBoolean[] = "bool";
inline constexpr char kValueText[] = "TEXT";
inline constexpr char kValueEnum[] = "enum";
inline constexpr char kValueClass[] = "type";
inline constexpr char kValueGlobalClass[] = "GlbC";
inline constexpr char kValueAlias[] = "alis";
inline constexpr char kValueRawData[] = "tdta";
inline constexpr char kValuePath[] = "Pth ";
// The forms of a reference's parts.
inline constexpr char kReferenceProperty[] = "prop";
inline constexpr char kReferenceClass[] = "Clss";
inline constexpr char kReferenceEnum[] = "Enmr";
inline constexpr char kReferenceOffset[] = "rele";
inline constexpr char kReferenceIdentifier[] = "Idnt";
inline constexpr char kReferenceIndex[] = "indx";
inline constexpr char kReferenceName[] = "name";

}  // namespace zq::psd
