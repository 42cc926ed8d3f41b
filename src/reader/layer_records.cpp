// The layer records of the layer info, read in one forward pass.
#include "reader/psd_load.h"

#include <algorithm>
#include <cstring>

namespace zq {

namespace {

constexpr std::int64_t kMaxNameLength = 67;
// The mask data the reader uses: the rectangle, default colour and flags in
// its first 18 bytes; with 36 bytes or more also the real user mask's
// rectangle at byte 20.
constexpr std::int64_t kRealMaskData = 36;
constexpr std::int64_t kRealMaskRect = 20;

}  // namespace

void CZqPsdLoad::ReadLayerRecords()
{
    // Records are added as they are read, so memory follows what the file
    // really holds and not the count it claims.
    layers_.clear();
    CZqByteCursor cur = At(layerCountPos_ + 2);
    for (std::int32_t i = 0; i < layerCount_; ++i) {
        PsdLayerRecord& record = layers_.emplace_back();
        record.bounds = cur.Rect();
        record.channelCount = cur.I16();
        if (record.channelCount > 0) {
            CZqByteCursor info(cur);
            info.Take(6 * std::int64_t{record.channelCount});
            record.channelList.resize(static_cast<std::size_t>(record.channelCount));
            for (PsdChannelEntry& entry : record.channelList) {
                entry.id = cur.I16();
                entry.length = cur.U32();
            }
        }

        const std::int64_t blendPos = cur.Offset();
        if (!cur.PeekSignature("8BIM")) CZqByteCursor::Fail();
        cur.Skip(4);
        std::memcpy(record.blendKey, cur.Take(4), 4);
        record.opacity = cur.U8();
        cur.Skip(1);  // clipping
        record.flags = cur.U8();
        // The filler and the extra data length are not needed: the record
        // ends where its additional information blocks end.

        const std::int64_t blendingRangesPos = ReadLayerMask(blendPos + 16, record);
        cur.Seek(blendingRangesPos);
        const std::uint32_t blendingRangesLength = cur.U32();
        cur.Skip(blendingRangesLength);

        const std::int64_t namePos = cur.Offset();
        const std::int64_t nameLength = cur.U8();
        const std::int64_t kept = std::min(nameLength, kMaxNameLength);
        std::memcpy(record.name, cur.Take(kept), static_cast<std::size_t>(kept));
        record.name[kept] = '\0';
        // The Pascal string with its length byte is padded to a multiple of 4.
        cur.Seek(ReadAdditionalInfo(namePos + ((nameLength + 4) & ~std::int64_t{3}), record));
    }
    channelDataPos_ = cur.Offset();
}

std::int64_t CZqPsdLoad::ReadLayerMask(std::int64_t lengthPos, PsdLayerRecord& record) const
{
    CZqByteCursor cur = At(lengthPos);
    const std::uint32_t length = cur.U32();
    const std::int64_t data = cur.Offset();

    std::uint8_t fields[kRealMaskData] = {};
    const std::int64_t used = std::min<std::int64_t>(length, kRealMaskData);
    std::memcpy(fields, cur.Take(used), static_cast<std::size_t>(used));

    CZqByteCursor area(fields, sizeof fields);
    record.maskBounds = area.Rect();
    record.maskDefaultColor = area.U8();
    record.maskFlags = area.U8();
    if (length >= kRealMaskData) {
        area.Seek(kRealMaskRect);
        record.realMaskBounds = area.Rect();
        record.hasRealMask = true;
    }
    return data + length;
}

std::int64_t CZqPsdLoad::ReadAdditionalInfo(std::int64_t pos, PsdLayerRecord& record) const
{
    CZqByteCursor cur = At(pos);
    // Only "8BIM" is known: a block with any other signature ends the walk,
    // and its first byte begins the next record or the channel data.
    while (cur.PeekSignature("8BIM")) {
        const std::int64_t blockPos = cur.Offset();
        cur.Skip(4);
        const bool unicodeName = cur.PeekSignature("luni");
        cur.Skip(4);
        const std::uint32_t length = cur.U32();
        if (unicodeName) ReadUnicodeName(cur.Offset(), record);
        cur.Seek(blockPos + 12 + length);
        cur.CheckPos();
    }
    return cur.Offset();
}

void CZqPsdLoad::ReadUnicodeName(std::int64_t data, PsdLayerRecord& record) const
{
    CZqByteCursor cur = At(data);
    const std::int64_t units = std::min<std::int64_t>(cur.U32(), kMaxNameLength);
    CZqByteCursor text(cur.Take(2 * units), static_cast<std::uint32_t>(2 * units));
    // Each UTF-16 unit below 256 is the byte of the same value. The first
    // unit beyond that range ends the name there, keeping the Pascal name's
    // bytes after it; a zero unit is written and ends it too.
    for (std::int64_t i = 0; i < units; ++i) {
        const std::uint16_t unit = text.U16();
        if (unit >= 256) break;
        record.name[i] = static_cast<char>(unit);
        if (unit == 0) break;
    }
}

}  // namespace zq
