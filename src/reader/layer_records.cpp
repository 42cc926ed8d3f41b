// The layer records of the layer info, read in one forward pass.
#include "reader/psd_load.h"

#include <algorithm>
#include <cstring>

namespace zq {

void CZqPsdLoad::ReadLayerRecords(const LayerRecordsAt& records)
{
    // Records are added as they are read, so memory follows what the file
    // really holds and not the count it claims.
    CZqByteCursor cur = At(records.first);
    for (std::int32_t i = 0; i < records.count; ++i) {
        PsdLayerRecord& record = layers_.emplace_back();
        record.bounds = cur.Rect();
        const std::int16_t channelCount = cur.I16();
        if (channelCount > 0) {
            // The whole channel information must be in the file before the
            // list is sized from the count.
            CZqByteCursor(cur).Take(6 * std::int64_t{channelCount});
            record.channelList.resize(static_cast<std::size_t>(channelCount));
            for (PsdChannelEntry& entry : record.channelList) {
                entry.id = cur.I16();
                entry.length = cur.U32();
            }
        }

        const std::int64_t blendPos = cur.Offset();
        if (!cur.PeekSignature(psd::kBlockSignature)) CZqByteCursor::Fail();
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
        const std::int64_t kept = std::min<std::int64_t>(nameLength, psd::kMaxNameLength);
        std::memcpy(record.name, cur.Take(kept), static_cast<std::size_t>(kept));
        record.name[kept] = '\0';
        // The Pascal string with its length byte is padded to a multiple of 4.
        const std::int64_t nameEnd =
            namePos + ((nameLength + psd::kNamePadding) & ~(psd::kNamePadding - 1));
        cur.Seek(ReadAdditionalInfo(nameEnd, record));
    }
    channelDataPos_ = cur.Offset();
}

std::int64_t CZqPsdLoad::ReadLayerMask(std::int64_t lengthPos, PsdLayerRecord& record) const
{
    CZqByteCursor cur = At(lengthPos);
    const std::uint32_t length = cur.U32();
    const std::int64_t data = cur.Offset();

    // Fields the mask data does not reach read 0.
    std::uint8_t fields[psd::kMaskDataWithRealMask] = {};
    const std::int64_t used = std::min<std::int64_t>(length, psd::kMaskDataWithRealMask);
    std::memcpy(fields, cur.Take(used), static_cast<std::size_t>(used));

    CZqByteCursor area(fields, sizeof fields);
    record.maskBounds = area.Rect();
    record.maskDefaultColor = area.U8();
    record.maskFlags = area.U8();
    if (length >= psd::kMaskDataWithRealMask) {
        area.Seek(psd::kRealMaskRectOffset);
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
    while (cur.PeekSignature(psd::kBlockSignature)) {
        const std::int64_t blockPos = cur.Offset();
        cur.Skip(4);
        const bool unicodeName = cur.PeekSignature(psd::kUnicodeNameKey);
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
    const std::int64_t units = std::min<std::int64_t>(cur.U32(), psd::kMaxNameLength);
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
