// The document model: a PSD or PSB file as the library holds it, the same
// for both of its interfaces and for reading and writing. A document read
// from a file keeps every part the library does not interpret as the bytes
// it found (Bytes ranges of its source), so that writing the model back
// loses nothing; the parts it does interpret (the header, the layer
// records, the mask data and the tagged blocks and resources of blocks/)
// are fields as well. A document to write is the same model, its new
// planes given as samples in memory.
#pragma once

#include "common/rect.h"
#include "format/psd_format.h"
#include "model/bytes.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zq::model {

// ---- Header ----

struct Header {
    std::uint16_t version = psd::kVersion;
    std::uint16_t channels = 0;
    std::uint32_t height = 0;
    std::uint32_t width = 0;
    std::uint16_t depth = psd::kDepth8;
    std::uint16_t mode = psd::kModeRgb;

    // PSB, the large document format: wider length fields in places.
    bool Large() const { return version == psd::kVersionLarge; }
    Rect Canvas() const
    {
        return Rect{0, 0, static_cast<std::int32_t>(width), static_cast<std::int32_t>(height)};
    }
};

// ---- Blocks ----

// An image resource block.
struct Resource {
    char signature[4] = {'8', 'B', 'I', 'M'};
    std::uint16_t id = 0;
    Bytes name;  // the Pascal name's bytes
    Bytes data;
};

// An additional layer information block, of a layer or of the document.
struct TaggedBlock {
    char signature[4] = {'8', 'B', 'I', 'M'};
    char key[4] = {};
    Bytes data;

    bool Is(const char (&name)[5]) const { return psd::SameKey(key, name); }
};

// ---- Planes ----

// The samples of one 8-bit plane that the writer encodes itself: sample x
// of row y is byte `byte` of pixel x at rows + y * rowStride + x * step (a
// channel of 4-byte pixels, or with step 1 a plane of its own), or every
// sample `value` when constant.
struct PlaneSamples {
    // Whether the writer encodes this plane (else it writes what is stored).
    bool present = false;
    const std::uint8_t* rows = nullptr;
    std::int64_t rowStride = 0;
    std::int64_t step = 1;
    std::size_t byte = 0;
    bool constant = false;
    std::uint8_t value = 0;

    static PlaneSamples Constant(std::uint8_t v)
    {
        PlaneSamples samples;
        samples.present = true;
        samples.constant = true;
        samples.value = v;
        return samples;
    }
    static PlaneSamples OfPixels(const std::uint8_t* pixels, std::int64_t rowStride,
                                 std::size_t byte)
    {
        PlaneSamples samples;
        samples.present = true;
        samples.rows = pixels;
        samples.rowStride = rowStride;
        samples.step = 4;
        samples.byte = byte;
        return samples;
    }
};

// One channel of a layer: its id, and its data as stored (compression code
// first), or, for the writer, the samples to encode.
struct Channel {
    std::int16_t id = 0;
    // The stored length the record gives (compression code included); for
    // a document read from a file, stored spans these bytes from where the
    // lengths before it place the channel.
    std::uint64_t storedLength = 0;
    Bytes stored;
    PlaneSamples samples;
};

// ---- Layers ----

// The layer mask data of a record.
struct LayerMask {
    Rect rect;
    std::uint8_t defaultColor = 0;
    std::uint8_t flags = 0;
    // Mask parameters, present when flags has psd::kMaskHasParameters: which
    // values are stored (psd::MaskParameter bits), then the values.
    std::uint8_t parameters = 0;
    std::uint8_t userDensity = 255;
    double userFeather = 0;
    std::uint8_t vectorDensity = 255;
    double vectorFeather = 0;
    // The real user mask, where a vector mask also applies.
    bool hasRealMask = false;
    std::uint8_t realFlags = 0;
    std::uint8_t realDefaultColor = 0;
    Rect realRect;
    // The mask data as stored, when read from a file.
    Bytes stored;

    bool Enabled() const { return (flags & psd::kMaskDisabled) == 0; }
};

// The section divider of a group's record or of its end marker.
struct SectionDivider {
    std::uint32_t type = psd::kSectionOther;
    bool hasBlendKey = false;
    char blendKey[4] = {};
    bool hasSubType = false;
    std::uint32_t subType = 0;
};

// What the library reads from a layer's tagged blocks (blocks/), and what
// the writer stores in them.
// A vector mask ("vmsk", or "vsms"): its flags and where its path records
// lie, after the version and the flags.
struct VectorMaskData {
    std::uint32_t flags = 0;  // psd::VectorMaskFlag bits
    Bytes records;
};

struct LayerProperties {
    std::optional<std::u16string> unicodeName;  // "luni"
    std::optional<SectionDivider> section;      // "lsct", "lsdk"
    std::optional<std::uint8_t> fillOpacity;    // "iOpa"
    std::optional<std::uint8_t> knockout;       // "knko": 0 none, 1 shallow, 2 deep
    std::optional<bool> blendClippedAsGroup;    // "clbl"
    std::optional<bool> blendInteriorAsGroup;   // "infx"
    std::optional<VectorMaskData> vectorMask;   // "vmsk", "vsms"
};

struct Layer {
    Rect bounds;
    std::vector<Channel> channels;
    char blendKey[4] = {'n', 'o', 'r', 'm'};
    std::uint8_t opacity = 255;
    std::uint8_t clipping = psd::kClippingBase;
    std::uint8_t flags = 0;
    std::uint8_t filler = 0;
    std::optional<LayerMask> mask;
    // The blending ranges as stored, without their length.
    Bytes blendingRanges;
    // The Pascal name's bytes.
    Bytes name;
    // Every tagged block, in stored order.
    std::vector<TaggedBlock> blocks;
    LayerProperties properties;

    bool Visible() const { return (flags & psd::kLayerHidden) == 0; }
};

// ---- The merged image ----

struct MergedImage {
    std::uint16_t compression = psd::kCompressionRaw;
    // Read: from after the compression code to the end of the file.
    Bytes stored;
    // To write: one plane per channel of the header.
    std::vector<PlaneSamples> planes;
};

// ---- The document ----

// What the library reads from the image resources (blocks/).
struct Resolution {
    std::uint32_t horizontal = 0;  // 16.16 fixed-point pixels per inch
    std::uint16_t horizontalUnit = 0;
    std::uint16_t widthUnit = 0;
    std::uint32_t vertical = 0;
    std::uint16_t verticalUnit = 0;
    std::uint16_t heightUnit = 0;
};

struct DocumentProperties {
    std::optional<Resolution> resolution;  // 1005
    // 1057: whether the image data holds the real merged image.
    std::optional<bool> realMergedImage;
    // 1026: one group id per layer, as stored.
    std::optional<std::vector<std::uint16_t>> layerGroups;
    // The merged image's extra channels: their names (1045, else 1006, as
    // UTF-16) and identifiers (1053).
    std::vector<std::u16string> channelNames;
    std::optional<std::vector<std::uint32_t>> channelIdentifiers;
    // 1047: the palette index that shows transparent.
    std::optional<std::uint16_t> transparentIndex;
    // 1039: the ICC profile.
    Bytes iccProfile;
};

struct Document {
    Header header;
    Bytes colorModeData;
    std::vector<Resource> resources;

    // The layer and mask information. Without it (section length 0) the
    // document has no layer info, global mask info or blocks.
    bool hasLayerSection = false;
    std::vector<Layer> layers;  // in file order, the bottom of the stack first
    // A negative layer count: the merged image's first extra channel is its
    // transparency.
    bool mergedTransparency = false;
    bool hasGlobalMask = false;
    Bytes globalMask;                 // without its length field
    std::vector<TaggedBlock> blocks;  // after the global layer mask info
    // Where the layers were stored: -1 for the layer info proper, else the
    // index in blocks of the "Lr16" or "Lr32" block that holds them.
    int layersBlock = -1;

    MergedImage merged;
    DocumentProperties properties;
};

}  // namespace zq::model
