#include "reader/psd_load.h"

#include "platform/fault_guard.h"

#include <algorithm>
#include <cstring>

namespace zq {

CZqPsdLoad::CZqPsdLoad(const char* fileName, std::uint32_t maxSize, platform::PathText text)
{
    file_.emplace(fileName, platform::FileAccess::ReadShared, text);
    mapping_.emplace(*file_);
    data_ = mapping_->Data();
    size_ = mapping_->Size();
    ReadDocument(maxSize);
}

CZqPsdLoad::CZqPsdLoad(const std::uint8_t* data, std::size_t size, std::uint32_t maxSize)
    : data_(data), size_(static_cast<std::uint32_t>(size))
{
    // As for a file: an empty one cannot be mapped, and every offset of a
    // document is 32-bit.
    if (data == nullptr || size == 0 || size > UINT32_MAX) Fail(ZQPSD_ERR_FILE);
    ReadDocument(maxSize);
}

CZqByteCursor CZqPsdLoad::At(std::int64_t offset) const
{
    return CZqByteCursor(data_, size_, offset);
}

RECT CZqPsdLoad::Canvas() const
{
    return RECT{0, 0, static_cast<std::int32_t>(header_.columns),
                static_cast<std::int32_t>(header_.rows)};
}

void CZqPsdLoad::ReadDocument(std::uint32_t maxSize)
{
    // The whole walk reads the document, under the fault guard.
    const auto walk = [&] {
        const LayerRecordsAt records = WalkSections();
        CheckHeader(maxSize);
        if (records.count != 0) ReadLayerRecords(records);
        ReadImageResources();
        if (!layers_.empty()) LocateChannelData();
    };
    if (!platform::GuardMappedReads(data_, size_, walk)) Fail(ZQPSD_ERR_OUT_OF_BOUNDS);
}

CZqPsdLoad::LayerRecordsAt CZqPsdLoad::WalkSections()
{
    At(0).CheckPos();

    CZqByteCursor cur = At(psd::kHeaderSize);
    cur.CheckPos();
    resourcesPos_ = psd::kHeaderSize + 4 + cur.U32();  // after the colour mode data

    cur.Seek(resourcesPos_);
    cur.CheckPos();
    const std::int64_t layerMaskPos = resourcesPos_ + 4 + cur.U32();

    cur.Seek(layerMaskPos);
    cur.CheckPos();
    const std::uint32_t layerMaskLength = cur.U32();
    imageDataPos_ = layerMaskPos + 4 + layerMaskLength;
    At(imageDataPos_).CheckPos();
    if (layerMaskLength == 0) return LayerRecordsAt{0, 0};

    const std::int64_t layerInfoPos = layerMaskPos + 4;
    cur.Seek(layerInfoPos);
    cur.CheckPos();
    const std::int64_t layerInfoLength = cur.U32();
    At(layerInfoPos + 4 + layerInfoLength).CheckPos();  // the global layer mask info

    // A negative count only says that the first alpha channel holds the
    // composite's transparency; -32768 has no positive counterpart.
    const std::int64_t layerCountPos = layerInfoPos + 4;
    cur.Seek(layerCountPos);
    cur.CheckPos();
    const std::int16_t count = cur.I16();
    if (count == INT16_MIN) CZqByteCursor::Fail();
    return LayerRecordsAt{layerCountPos + 2, static_cast<std::int16_t>(count < 0 ? -count : count)};
}

void CZqPsdLoad::CheckHeader(std::uint32_t maxSize)
{
    CZqByteCursor cur = At(0);
    std::memcpy(header_.signature, cur.Take(4), 4);
    header_.version = cur.U16();
    cur.Skip(6);  // reserved
    header_.channels = cur.U16();
    header_.rows = cur.U32();
    header_.columns = cur.U32();
    header_.depth = cur.U16();
    header_.mode = cur.U16();

    if (std::memcmp(header_.signature, psd::kFileSignature, 4) != 0 ||
        header_.version != psd::kVersion || header_.channels >= psd::kChannelLimit) {
        Fail(ZQPSD_ERR_NOT_PSD);
    }
    const std::uint32_t limit = std::min(maxSize, psd::kReaderLargestSide);
    if (header_.rows > limit || header_.columns > limit) Fail(ZQPSD_ERR_TOO_LARGE);
    if (header_.depth != psd::kDepth8) Fail(ZQPSD_ERR_NOT_8BIT);
    if (header_.mode != psd::kModeRgb) Fail(ZQPSD_ERR_NOT_RGB);
}

void CZqPsdLoad::ReadImageResources()
{
    CZqByteCursor cur = At(resourcesPos_ + 4);
    // The walk is not bounded by the section length: it ends at the first
    // four bytes that are not "8BIM", after the last block the next
    // section's length field.
    while (cur.PeekSignature(psd::kBlockSignature)) {
        cur.Skip(4);
        const std::uint16_t id = cur.U16();
        const std::int64_t nameLength = cur.U8();
        cur.Skip(nameLength + ((1 + nameLength) & 1));
        const std::uint32_t dataSize = cur.U32();
        const std::int64_t data = cur.Offset();
        if (id == psd::kLayerGroupsResource) ReadLayerGroups(dataSize, data);
        ReadReportedResource(id, dataSize, data);
        cur.Seek(data + ((std::int64_t{dataSize} + 1) & ~std::int64_t{1}));
        cur.CheckPos();
    }
}

void CZqPsdLoad::ReadLayerGroups(std::uint32_t dataSize, std::int64_t data)
{
    if (dataSize / 2 < layers_.size()) Fail(ZQPSD_ERR_INVALID);
    CZqByteCursor cur = At(data);
    for (PsdLayerRecord& record : layers_) {
        const std::uint16_t value = cur.U16();
        record.groupId = value == 0 ? -1 : value;
    }
}

void CZqPsdLoad::ReadReportedResource(std::uint16_t id, std::uint32_t dataSize, std::int64_t data)
{
    // Read only when the whole block lies in the file, so that it never
    // fails: the walk alone decides whether the document opens.
    if (dataSize > At(data).Remaining()) return;
    CZqByteCursor cur = At(data);
    if (id == psd::kVersionInfoResource && dataSize > psd::kVersionInfoHasRealMergedData) {
        cur.Skip(psd::kVersionInfoHasRealMergedData);
        resources_.hasVersionInfo = true;
        resources_.hasRealMergedData = cur.U8() != 0;
    } else if (id == psd::kResolutionResource && dataSize >= psd::kResolutionResourceSize) {
        resources_.hasResolution = true;
        resources_.horizontalResolution = cur.U32();
        resources_.horizontalUnit = cur.U16();
        cur.Skip(2);
        resources_.verticalResolution = cur.U32();
        resources_.verticalUnit = cur.U16();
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
            if (cur.U16() > psd::kCompressionRle) Fail(ZQPSD_ERR_COMPRESSION_OR_SIZE);
            cur.Seek(planeStart + entry.length);
        }
    }
}

}  // namespace zq
