// The layer and mask section around the channel data: its start with the two
// lengths (0 until patched) and the layer count, the layer records, the
// padding of the layer info, the global layer mask info, and the patching of
// every section length once the document is complete.
#include "writer/byte_writer.h"
#include "writer/fixed_blocks.h"
#include "writer/layer_record.h"
#include "writer/psd_save.h"

namespace zq {

namespace {

// The section length, the layer info length and the layer count.
constexpr std::size_t kSectionStart = 10;

void BuildSectionStart(std::uint8_t (&bytes)[kSectionStart], std::uint32_t layerMaskLength,
                       std::uint32_t layerInfoLength, std::size_t layers)
{
    CZqByteWriter out(bytes);
    out.U32(layerMaskLength);
    out.U32(layerInfoLength);
    // Negative: the merged image's fourth channel is its transparency.
    out.I16(static_cast<std::int16_t>(-static_cast<std::int32_t>(layers)));
}

}  // namespace

std::uint32_t CZqPsdSave::WriteLayerMaskStart()
{
    layerMaskPos_ = std::int64_t{headerSize_} + 4 + resourcesLength_;
    layerMaskLength_ = 0;
    layerInfoLength_ = 0;
    std::uint8_t bytes[kSectionStart];
    BuildSectionStart(bytes, layerMaskLength_, layerInfoLength_, layers_.size());
    return static_cast<std::uint32_t>(Put(bytes, sizeof bytes));
}

std::uint64_t CZqPsdSave::WriteLayerRecords()
{
    std::uint8_t record[kLargestLayerRecord];
    std::int64_t position = layerMaskPos_ + kSectionStart;
    std::uint64_t written = 0;
    for (PsdSaveLayer& layer : layers_) {
        // The first channel's length follows the bounds, the channel count
        // and its id.
        layer.channelInfoPos = position + 20;
        const std::size_t size =
            BuildLayerRecord(layer, ChannelCount(layer), record, sizeof record);
        written += Put(record, size);
        position += static_cast<std::int64_t>(size);
    }
    return written;
}

std::uint32_t CZqPsdSave::WriteLayerInfoPadding(std::uint64_t layerInfoLength)
{
    // The layer info is rounded up to an even length; readers that follow
    // the format skip the byte, and without it they would take the global
    // layer mask info one byte early.
    if (layerInfoLength % 2 == 0) return 0;
    const std::uint8_t zero = 0;
    return static_cast<std::uint32_t>(Put(&zero, 1));
}

std::uint32_t CZqPsdSave::WriteGlobalMaskInfo()
{
    std::uint8_t bytes[32];
    CZqByteWriter out(bytes);
    PutGlobalMaskInfo(out);
    return static_cast<std::uint32_t>(Put(bytes, out.Offset()));
}

void CZqPsdSave::PatchLengths()
{
    PatchU32(headerSize_, resourcesLength_);
    std::uint8_t start[kSectionStart];
    BuildSectionStart(start, layerMaskLength_, layerInfoLength_, layers_.size());
    output_.Patch(layerMaskPos_, start, sizeof start);
}

}  // namespace zq
