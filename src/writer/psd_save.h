// The PSD writer: collects the composite and the layers, then writes the
// whole document in one pass when it is closed. It keeps the host's pixel
// pointers, not copies; every length known only after its data is written
// goes out as a placeholder first and is patched in place at the end.
#pragma once

#include "platform/file_access.h"
#include "writer/file_output.h"
#include "zqpsd.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zq {

// One layer as the writer holds it.
struct PsdSaveLayer {
    const std::uint8_t* pixels = nullptr;  // the host's, 4 x width x height bytes
    PsdLayerInfo info{};
    bool hasTransparency = false;  // some alpha byte is not 255
    // Additional layer information blocks, stored after the name as given.
    std::vector<std::uint8_t> extraInfo;
    // File offset of the first channel's length field in the layer record.
    std::int64_t channelInfoPos = 0;
};

// The sides of a rectangle, as unsigned 64-bit values (the caller has made
// sure neither is negative).
inline std::uint64_t RectWidth(const RECT& r)
{
    return static_cast<std::uint64_t>(ZqPsd_RectWidth(&r));
}
inline std::uint64_t RectHeight(const RECT& r)
{
    return static_cast<std::uint64_t>(ZqPsd_RectHeight(&r));
}

class CZqPsdSave {
public:
    // Creates (or truncates) the file; nothing is written until
    // WriteDocument.
    CZqPsdSave(const char* fileName, const PsdSaveOptions* options,
               platform::FileAccess access = platform::FileAccess::CreateReadWrite,
               platform::PathText text = platform::PathText::SystemCodePage);
    CZqPsdSave(const CZqPsdSave&) = delete;
    CZqPsdSave& operator=(const CZqPsdSave&) = delete;

    void SetImage(const void* pixels, std::int32_t width, std::int32_t height);
    void SetLayer(const void* pixels, const PsdLayerInfo* info);
    // The same, with additional layer information blocks for the record.
    void SetLayer(const void* pixels, const PsdLayerInfo* info,
                  std::vector<std::uint8_t> extraInfo);

    // Writes the document. Raises 316, 317 or 318 before the first byte,
    // 312 when a write fails; after any failure the file is left empty.
    void WriteDocument();

private:
    // Preparation, before the first byte is written.
    void Prepare();
    void CheckShape() const;
    void SizeBuffers();
    void ScanTransparency();
    void CheckLengths();
    std::uint32_t ChannelCount(const PsdSaveLayer& layer) const;

    // Section writers in file order; each returns the bytes it wrote.
    void WriteSections();
    std::uint32_t WriteHeader();
    std::uint32_t WriteImageResources();
    std::uint32_t WriteLayerMaskStart();
    std::uint64_t WriteLayerRecords();
    std::uint64_t WriteLayerChannels(const PsdSaveLayer& layer);
    std::uint32_t WriteLayerInfoPadding(std::uint64_t layerInfoLength);
    std::uint32_t WriteGlobalMaskInfo();
    std::uint64_t WriteMergedImage();
    void PatchLengths();

    // Channel data: k planes of width x height samples, plane j taken from
    // byte offsets[j] of every pixel, under one compression tag.
    struct PlaneSizing {
        std::uint64_t encoded;  // the encoded rows so far
        bool rleWins;           // RLE, table included, is smaller than raw
    };
    // Encodes the planes' rows, their lengths into rowByteCounts_ and, when
    // keep is not null, the rows one after another into keep; it stops as
    // soon as raw is sure to be smaller.
    PlaneSizing SizePlanes(const std::uint8_t* pixels, std::uint64_t width, std::uint64_t height,
                           const std::size_t* offsets, std::size_t planes, std::uint8_t* keep);
    // The bytes a channel takes stored as WritePlanes stores it.
    std::uint64_t StoredPlanesSize(const std::uint8_t* pixels, std::uint64_t width,
                                   std::uint64_t height, const std::size_t* offsets,
                                   std::size_t planes);
    std::uint64_t WritePlanes(const std::uint8_t* pixels, std::uint64_t width, std::uint64_t height,
                              const std::size_t* offsets, std::size_t planes);
    std::uint64_t WriteRawPlanes(const std::uint8_t* pixels, std::uint64_t width,
                                 std::uint64_t height, const std::size_t* offsets,
                                 std::size_t planes);
    // Encodes the planes' rows in `bands` bands on the worker threads into
    // bands_, their lengths into rowByteCounts_; returns whether RLE wins.
    bool EncodeOnWorkers(const std::uint8_t* pixels, std::uint64_t width, std::uint64_t height,
                         const std::size_t* offsets, std::size_t planes, std::size_t bands);
    std::uint64_t WriteConstantPlanes(std::uint8_t value, std::uint64_t width, std::uint64_t height,
                                      std::size_t planes);

    // File access through the output buffer; every failure is 312.
    std::size_t Put(const void* data, std::size_t count) { return output_.Put(data, count); }
    void PatchU32(std::int64_t position, std::uint32_t value);

    void PostProgress(std::size_t layersDone) const;

    CZqFile file_;
    CZqFileOutput output_{file_};
    PsdSaveLayer composite_;
    bool compositeSet_ = false;
    std::vector<PsdSaveLayer> layers_;
    // One encoded or raw row, at least 2 x maxWidth; the tables of up to four
    // channels, 8 x maxHeight; one channel row, maxWidth (each encoder
    // buffer with the encoder's slack).
    std::vector<std::uint8_t> packedRow_;
    std::vector<std::uint8_t> rowByteCounts_;
    std::vector<std::uint8_t> rowBuffer_;
    std::vector<std::uint8_t> encoded_;  // one layer channel's encoded rows
    // A worker's share of a channel: its picked row and its encoded rows.
    struct EncodedBand {
        std::vector<std::uint8_t> rows;
        std::vector<std::uint8_t> encoded;
        std::size_t size = 0;
    };
    std::vector<EncodedBand> bands_;
    std::uint32_t headerSize_ = 0;
    std::uint32_t resourcesLength_ = 0;
    std::uint32_t layerMaskLength_ = 0;
    std::uint32_t layerInfoLength_ = 0;
    std::int64_t layerMaskPos_ = 0;
    PsdSaveOptions options_{};
    bool transparencyFromAlpha_ = true;
};

}  // namespace zq
