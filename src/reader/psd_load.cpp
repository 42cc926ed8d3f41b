#include "reader/psd_load.h"

#include <algorithm>
#include <cstring>

namespace zq {

namespace {

constexpr std::uint32_t kLargestSide = 30001;
constexpr std::uint16_t kMaxChannels = 24;
constexpr std::uint16_t kDepth8 = 8;
constexpr std::uint16_t kModeRgb = 3;
constexpr std::uint16_t kLayerGroupResource = 1026;
constexpr std::int64_t kHeaderSize = 26;

}  // namespace

CZqPsdLoad::CZqPsdLoad(const char* fileName, std::uint32_t maxSize)
    : file_(fileName, platform::FileAccess::ReadShared), mapping_(file_)
{
    ReadDocument(maxSize);
}

CZqByteCursor CZqPsdLoad::At(std::int64_t offset) const
{
    return CZqByteCursor(mapping_.Data(), mapping_.Size(), offset);
}

void CZqPsdLoad::CheckPos(std::int64_t offset) const
{
    At(offset).CheckPos();
}

void CZqPsdLoad::ReadDocument(std::uint32_t maxSize)
{
    WalkSections();
    CheckHeader(maxSize);
    if (layerCount_ != 0) ReadLayerRecords();
    ReadImageResources();
    if (layerCount_ != 0) LocateChannelData();
    SizeScratch();
}

void CZqPsdLoad::WalkSections()
{
    headerPos_ = 0;
    CheckPos(headerPos_);

    colorModePos_ = kHeaderSize;
    CZqByteCursor cur = At(colorModePos_);
    cur.CheckPos();
    resourcesPos_ = colorModePos_ + 4 + cur.U32();

    cur.Seek(resourcesPos_);
    cur.CheckPos();
    layerMaskPos_ = resourcesPos_ + 4 + cur.U32();

    cur.Seek(layerMaskPos_);
    cur.CheckPos();
    const std::uint32_t layerMaskLength = cur.U32();
    imageDataPos_ = layerMaskPos_ + 4 + layerMaskLength;
    CheckPos(imageDataPos_);

    if (layerMaskLength == 0) {
        layerCount_ = 0;
        return;
    }

    layerInfoPos_ = layerMaskPos_ + 4;
    cur.Seek(layerInfoPos_);
    cur.CheckPos();
    globalMaskPos_ = layerInfoPos_ + 4 + cur.U32();
    CheckPos(globalMaskPos_);

    // A negative count only says that the first alpha channel holds the
    // composite's transparency; -32768 has no positive counterpart.
    layerCountPos_ = layerInfoPos_ + 4;
    cur.Seek(layerCountPos_);
    cur.CheckPos();
    const std::int16_t count = cur.I16();
    if (count == INT16_MIN) CZqByteCursor::Fail();
    layerCount_ = static_cast<std::int16_t>(count < 0 ? -count : count);
}

void CZqPsdLoad::CheckHeader(std::uint32_t maxSize)
{
    CZqByteCursor cur = At(headerPos_);
    std::memcpy(header_.signature, cur.Take(4), 4);
    header_.version = cur.U16();
    std::memcpy(header_.reserved, cur.Take(6), 6);
    header_.channels = cur.U16();
    header_.rows = cur.U32();
    header_.columns = cur.U32();
    header_.depth = cur.U16();
    header_.mode = cur.U16();

    if (std::memcmp(header_.signature, "8BPS", 4) != 0 || header_.version != 1 ||
        header_.channels >= kMaxChannels) {
        throw CException{ZQPSD_ERR_NOT_PSD};
    }
    const std::uint32_t limit = std::min(maxSize, kLargestSide);
    if (header_.rows > limit || header_.columns > limit) throw CException{ZQPSD_ERR_TOO_LARGE};
    if (header_.depth != kDepth8) throw CException{ZQPSD_ERR_NOT_8BIT};
    if (header_.mode != kModeRgb) throw CException{ZQPSD_ERR_NOT_RGB};
}

void CZqPsdLoad::ReadImageResources()
{
    CZqByteCursor cur = At(resourcesPos_ + 4);
    // The walk is not bounded by the section length: it ends at the first
    // four bytes that are not "8BIM", after the last block the next
    // section's length field.
    while (cur.PeekSignature("8BIM")) {
        cur.Skip(4);
        const std::uint16_t id = cur.U16();
        const std::int64_t nameLength = cur.U8();
        cur.Skip(nameLength + ((1 + nameLength) & 1));
        const std::uint32_t dataSize = cur.U32();
        const std::int64_t data = cur.Offset();
        if (id == kLayerGroupResource) ReadLayerGroups(dataSize, data);
        cur.Seek(data + ((std::int64_t{dataSize} + 1) & ~std::int64_t{1}));
        cur.CheckPos();
    }
}

void CZqPsdLoad::ReadLayerGroups(std::uint32_t dataSize, std::int64_t data)
{
    if (dataSize / 2 < layers_.size()) throw CException{ZQPSD_ERR_INVALID};
    CZqByteCursor cur = At(data);
    for (PsdLayerRecord& record : layers_) {
        const std::uint16_t value = cur.U16();
        record.groupId = value == 0 ? -1 : value;
    }
}

void CZqPsdLoad::LocateChannelData()
{
    CZqByteCursor cur = At(channelDataPos_);
    cur.CheckPos();
    for (PsdLayerRecord& record : layers_) {
        record.channelData = cur.Offset();
        for (const PsdChannelEntry& entry : record.channelList) {
            const std::int64_t planeStart = cur.Offset();
            const std::uint16_t compression = cur.U16();
            if (compression > 1) throw CException{ZQPSD_ERR_COMPRESSION_OR_SIZE};
            // Only planes the file can hold count towards the scratch
            // buffer, so that a small file cannot claim a huge one.
            const auto extent = GetPlaneExtent(record.PlaneRect(entry.id));
            if (extent && cur.Remaining() >= MinEncodedSize(compression, *extent)) {
                largestPlane_ = std::max(largestPlane_, extent->Samples());
            }
            cur.Seek(planeStart + entry.length);
        }
    }
}

void CZqPsdLoad::SizeScratch() const
{
    std::int64_t largest = largestPlane_;
    CZqByteCursor cur = At(imageDataPos_);
    if (header_.channels > 0 && cur.Remaining() >= 2) {
        const std::uint16_t compression = cur.U16();
        const PlaneExtent extent{header_.columns, header_.rows};
        if (cur.Remaining() >= header_.channels * MinEncodedSize(compression, extent)) {
            largest = std::max(largest, extent.Samples());
        }
    }
    CZqPsdDecomp::Reserve(largest);
}

}  // namespace zq
