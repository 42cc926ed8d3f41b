// The PSD reader: an open document, its header and layer records, and the
// operations that answer the host's queries. Every position is an offset
// into the document's bytes (the read-only view of the whole file, or a block
// of memory); nothing of the document is copied but the header and the
// records' fields.
#pragma once

#include "format/psd_format.h"
#include "platform/file_access.h"
#include "reader/byte_cursor.h"
#include "reader/pixel_target.h"
#include "reader/plane_rows.h"
#include "zqpsd.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace zq {

struct PsdFileHeader {
    char signature[4];
    std::uint16_t version;
    std::uint16_t channels;
    std::uint32_t rows;
    std::uint32_t columns;
    std::uint16_t depth;
    std::uint16_t mode;
};

struct PsdChannelEntry {
    std::int16_t id;
    std::uint32_t length;  // counts the 2-byte compression code
};

struct PsdLayerRecord {
    RECT bounds{};
    char blendKey[4]{};
    std::uint8_t opacity = 0;
    std::uint8_t flags = 0;
    char name[psd::kMaxNameLength + 1]{};
    std::int32_t groupId = 0;
    std::int64_t channelData = 0;
    RECT maskBounds{};
    std::uint8_t maskDefaultColor = 0;
    std::uint8_t maskFlags = 0;
    // Mask data of 36 bytes or more also carries the rectangle of the real
    // user mask, the plane of channel -3.
    bool hasRealMask = false;
    RECT realMaskBounds{};
    // One entry per stored channel; empty when the stored count is 0 or
    // negative.
    std::vector<PsdChannelEntry> channelList;

    // What the legacy queries do not report. Every field is read only where
    // its bytes lie inside their block and the file; a malformed block
    // leaves it at its default and never changes how the record is read.
    std::uint8_t clipping = 0;
    std::uint32_t maskDataLength = 0;  // 0: the record carries no layer mask
    std::int64_t pascalNamePos = 0;    // the Pascal name's length byte
    // The last "luni" block's UTF-16 units: where they start, and how many
    // lie inside both the block and the file.
    std::int64_t unicodeNamePos = -1;  // -1: no Unicode name
    std::uint32_t unicodeNameUnits = 0;
    // The section divider ("lsdk" over "lsct"); -1 when there is none.
    std::int64_t sectionType = -1;
    bool hasSectionBlendKey = false;
    char sectionBlendKey[4]{};
    bool hasFillOpacity = false;
    std::uint8_t fillOpacity = 255;

    // The rectangle a plane of this channel id is decoded with.
    const RECT& PlaneRect(std::int16_t id) const
    {
        if (id >= psd::kChannelTransparency) return bounds;
        if (id == psd::kChannelRealUserMask && hasRealMask) return realMaskBounds;
        return maskBounds;
    }
};

// Image resources the document API reports.
struct PsdResourceInfo {
    // Resource 1057: whether the image data holds the real merged image.
    // Without the resource it is taken as real.
    bool hasVersionInfo = false;
    bool hasRealMergedData = true;
    // Resource 1005: 16.16 fixed-point pixels per inch.
    bool hasResolution = false;
    std::uint32_t horizontalResolution = 0;
    std::uint32_t verticalResolution = 0;
    std::uint16_t horizontalUnit = 0;
    std::uint16_t verticalUnit = 0;
};

class CZqPsdLoad {
public:
    // Opens and maps the file and reads the whole structure of the document.
    CZqPsdLoad(const char* fileName, std::uint32_t maxSize,
               platform::PathText text = platform::PathText::SystemCodePage);
    // Reads a document held in memory, which must outlive the reader.
    CZqPsdLoad(const std::uint8_t* data, std::size_t size, std::uint32_t maxSize);
    CZqPsdLoad(const CZqPsdLoad&) = delete;
    CZqPsdLoad& operator=(const CZqPsdLoad&) = delete;

    std::int32_t LayerCount() const { return static_cast<std::int32_t>(layers_.size()); }
    const PsdFileHeader& Header() const { return header_; }
    const std::vector<PsdLayerRecord>& Layers() const { return layers_; }
    const PsdResourceInfo& Resources() const { return resources_; }
    // Where the image data section, the composite's compression code, is.
    std::int64_t ImageDataPos() const { return imageDataPos_; }

    // The legacy queries, as the exported functions answer them.
    std::int32_t GetImageInfo(PsdLayerInfo* info) const;
    void GetImage(std::int32_t index, void* pixels, std::uint32_t size, RECT* rect) const;

    // The rectangle of layer index, or of the composite for a negative
    // index; 311 past the last layer.
    RECT ImageRect(std::int32_t index) const;
    // Decodes layer index (negative: the composite) into target, which holds
    // ImageRect(index). A failure leaves the image white with the planes
    // before the failing one placed. Safe to call from several threads at
    // once.
    void DecodeImage(std::int32_t index, const PixelTarget& target) const;

    // The document's bytes, for readers of parts the queries do not cover.
    CZqByteCursor At(std::int64_t offset) const;
    const std::uint8_t* Data() const { return data_; }
    std::uint32_t Size() const { return size_; }

private:
    // How far a decode got: the plane under way, and whether it has
    // already placed rows into the host's pixels.
    struct DecodeProgress {
        std::size_t plane = 0;
        bool placedRows = false;
    };

    // Where the layer records begin, and how many there are.
    struct LayerRecordsAt {
        std::int64_t first;
        std::int16_t count;
    };

    void ReadDocument(std::uint32_t maxSize);
    LayerRecordsAt WalkSections();
    void CheckHeader(std::uint32_t maxSize);
    void ReadImageResources();
    void ReadLayerGroups(std::uint32_t dataSize, std::int64_t data);
    void ReadReportedResource(std::uint16_t id, std::uint32_t dataSize, std::int64_t data);
    void LocateChannelData();

    void ReadLayerRecords(const LayerRecordsAt& records);
    std::int64_t ReadLayerMask(std::int64_t lengthPos, PsdLayerRecord& record) const;
    std::int64_t ReadAdditionalInfo(std::int64_t pos, PsdLayerRecord& record) const;
    void ReadUnicodeName(std::int64_t data, PsdLayerRecord& record) const;
    void ReadReportedInfo(const char* key, std::int64_t data, std::uint32_t length,
                          PsdLayerRecord& record, std::int64_t& nestedSectionType) const;

    RECT Canvas() const;
    // Decodes into target under the fault guard, once the composite's
    // compression code has been read and checkTarget has passed.
    void Decode(std::int32_t index, const PixelTarget& target,
                const std::function<void()>& checkTarget) const;
    void MakeWhite(const PixelTarget& target, const RECT& rect) const;
    // What a decode works in, made before it reads the document: the jump
    // out of a read of a vanished page skips the frames under the fault
    // guard, so nothing that lives in them may own memory.
    struct DecodeScratch {
        std::vector<CZqPlaneRows> planes;
        std::vector<std::int64_t> starts;
        std::vector<std::size_t> masks;
        std::vector<std::size_t> unseen;
        std::vector<std::uint8_t> rows;
    };
    // The one-pass decode (one_pass_decode.cpp): false when the layout needs
    // the planes placed one by one; raises on a bad plane.
    bool DecodeLayerInOnePass(const PsdLayerRecord& record, const PixelTarget& target,
                              DecodeScratch& scratch) const;
    bool DecodeCompositeInOnePass(std::uint16_t compression, const PixelTarget& target,
                                  DecodeScratch& scratch) const;
    // Each decodes planes [0, planes) into the target.
    void DecodeComposite(std::uint16_t compression, const PixelTarget& target,
                         std::uint8_t* rowBuffer, std::size_t planes,
                         DecodeProgress& progress) const;
    void DecodeLayer(const PsdLayerRecord& record, const PixelTarget& target,
                     std::uint8_t* rowBuffer, std::size_t planes, DecodeProgress& progress) const;

    std::optional<CZqFile> file_;
    std::optional<CZqFileMapping> mapping_;
    const std::uint8_t* data_ = nullptr;
    std::uint32_t size_ = 0;

    std::int64_t resourcesPos_ = 0;
    std::int64_t imageDataPos_ = 0;
    PsdFileHeader header_{};
    std::vector<PsdLayerRecord> layers_;
    std::int64_t channelDataPos_ = 0;
    PsdResourceInfo resources_;
};

}  // namespace zq
