// The PSD reader: an open document, its header and layer records, and the
// operations that answer the host's queries. Every position is an offset
// into the read-only view of the whole file; nothing of the document is
// copied but the header and the records' fields.
#pragma once

#include "interface/file_access.h"
#include "reader/byte_cursor.h"
#include "reader/load_exception.h"
#include "reader/psd_decomp.h"
#include "zqpsd.h"

#include <cstdint>
#include <vector>

namespace zq {

struct PsdFileHeader {
    char signature[4];
    std::uint16_t version;
    std::uint8_t reserved[6];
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

// Channel ids as the format numbers them.
enum : std::int16_t {
    kChannelRed = 0,
    kChannelGreen = 1,
    kChannelBlue = 2,
    kChannelTransparency = -1,
    kChannelUserMask = -2,
    kChannelRealUserMask = -3,
};

struct PsdLayerRecord {
    RECT bounds{};
    std::int16_t channelCount = 0;
    char blendKey[4]{};
    std::uint8_t opacity = 0;
    std::uint8_t flags = 0;
    char name[68]{};
    std::int32_t groupId = 0;
    std::int64_t channelData = 0;
    RECT maskBounds{};
    std::uint8_t maskDefaultColor = 0;
    std::uint8_t maskFlags = 0;
    // Mask data of 36 bytes or more also carries the rectangle of the real
    // user mask, the plane of channel -3.
    bool hasRealMask = false;
    RECT realMaskBounds{};
    std::vector<PsdChannelEntry> channelList;

    // The rectangle a plane of this channel id is decoded with.
    const RECT& PlaneRect(std::int16_t id) const
    {
        if (id >= kChannelTransparency) return bounds;
        if (id == kChannelRealUserMask && hasRealMask) return realMaskBounds;
        return maskBounds;
    }
};

class CZqPsdLoad {
public:
    using CException = CZqPsdLoadException;

    // Opens, maps and reads the whole structure of the document.
    CZqPsdLoad(const char* fileName, std::uint32_t maxSize);
    virtual ~CZqPsdLoad() = default;
    CZqPsdLoad(const CZqPsdLoad&) = delete;
    CZqPsdLoad& operator=(const CZqPsdLoad&) = delete;

    std::int32_t LayerCount() const { return layerCount_; }
    std::int32_t GetImageInfo(PsdLayerInfo* info) const;
    void GetImage(std::int32_t index, void* pixels, std::uint32_t size, RECT* rect) const;

    const PsdFileHeader& Header() const { return header_; }

private:
    CZqByteCursor At(std::int64_t offset) const;
    void CheckPos(std::int64_t offset) const;

    void ReadDocument(std::uint32_t maxSize);
    void WalkSections();
    void CheckHeader(std::uint32_t maxSize);
    void ReadImageResources();
    void ReadLayerGroups(std::uint32_t dataSize, std::int64_t data);
    void LocateChannelData();
    void SizeScratch() const;

    void ReadLayerRecords();
    std::int64_t ReadLayerMask(std::int64_t lengthPos, PsdLayerRecord& record) const;
    std::int64_t ReadAdditionalInfo(std::int64_t pos, PsdLayerRecord& record) const;
    void ReadUnicodeName(std::int64_t data, PsdLayerRecord& record) const;

    void DecodeComposite(std::uint16_t compression, std::uint8_t* pixels) const;
    void DecodeLayer(const PsdLayerRecord& record, std::uint8_t* pixels) const;

    CZqFile file_;
    CZqFileMapping mapping_;
    std::int64_t headerPos_ = 0;
    std::int64_t colorModePos_ = 0;
    std::int64_t resourcesPos_ = 0;
    std::int64_t layerMaskPos_ = 0;
    std::int64_t imageDataPos_ = 0;
    std::int64_t layerInfoPos_ = 0;
    std::int64_t globalMaskPos_ = 0;
    std::int64_t layerCountPos_ = 0;
    PsdFileHeader header_{};
    std::int16_t layerCount_ = 0;
    std::vector<PsdLayerRecord> layers_;
    CZqPsdDecomp decomp_;
    std::int64_t channelDataPos_ = 0;
    // The largest plane that can be decoded from what the file holds.
    std::int64_t largestPlane_ = 0;
};

}  // namespace zq
