// The PSD writer: writes a document of the model in one pass, section by
// section in file order. Parts read from a file go out as the bytes they
// were (channels, blocks, resources, the merged image); planes given as
// samples are encoded raw or RLE, whichever is smaller. Every length known
// only after its data is written goes out as a placeholder first and is
// patched in place at the end.
#pragma once

#include "model/document_model.h"
#include "platform/file_access.h"
#include "writer/file_output.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zq::writer {

struct SaveOptions {
    // Called after each layer's channel data is written.
    void (*progress)(void* context, std::size_t layersDone, std::size_t layers) = nullptr;
    void* context = nullptr;
};

class CZqDocumentSave {
public:
    CZqDocumentSave(const model::Document& document, const CZqFile& file,
                    const SaveOptions& options = {});
    CZqDocumentSave(const CZqDocumentSave&) = delete;
    CZqDocumentSave& operator=(const CZqDocumentSave&) = delete;

    // Checks what the canvas, the layer count and the layers' bounds allow
    // (318) and takes the memory writing needs (315), before any pixel is
    // read: the caller may still fill in the layers' channels afterwards.
    void Prepare();
    // Writes the document, once prepared. Raises 318 before the first byte
    // when the format cannot hold it, 100 when the file is held by a reader
    // of this library, 312 when a write fails; after any failure the file
    // is left empty.
    void Write();

private:
    void CheckShape() const;
    void CheckLengths();
    void SizeBuffers();

    // Section writers in file order; each returns the bytes it wrote.
    void WriteSections();
    std::uint64_t WriteHeader();
    std::uint64_t WriteImageResources();
    std::uint64_t WriteLayerSection();
    std::uint64_t WriteLayerInfoBody();
    std::uint64_t WriteLayerRecords();
    std::uint64_t WriteLayerChannels(std::size_t index);
    std::uint64_t WriteGlobalInfo();
    std::uint64_t WriteMergedImage();

    // How a channel goes out: its provisional length in the record, and its
    // data.
    std::uint64_t ProvisionalLength(const model::Layer& layer, const model::Channel& channel) const;
    std::uint64_t WriteChannel(const model::Layer& layer, const model::Channel& channel);
    std::uint64_t WriteStored(const model::Bytes& bytes);

    // Plane encoding (channel_compression.cpp): `planes` planes of width x
    // height samples under one compression tag.
    struct PlaneSizing {
        std::uint64_t encoded;  // the encoded rows so far
        bool rleWins;           // RLE, table included, is smaller than raw
    };
    void PickRow(const model::PlaneSamples& plane, std::uint64_t y, std::uint64_t width,
                 std::uint8_t* out) const;
    PlaneSizing SizePlanes(const model::PlaneSamples* planes, std::size_t count,
                           std::uint64_t width, std::uint64_t height, std::uint8_t* keep);
    std::uint64_t StoredPlanesSize(const model::PlaneSamples* planes, std::size_t count,
                                   std::uint64_t width, std::uint64_t height);
    std::uint64_t WritePlanes(const model::PlaneSamples* planes, std::size_t count,
                              std::uint64_t width, std::uint64_t height);
    std::uint64_t WriteRawPlanes(const model::PlaneSamples* planes, std::size_t count,
                                 std::uint64_t width, std::uint64_t height);
    bool EncodeOnWorkers(const model::PlaneSamples* planes, std::size_t count, std::uint64_t width,
                         std::uint64_t height, std::size_t bands);
    std::uint64_t WriteConstantPlanes(std::uint8_t value, std::uint64_t width, std::uint64_t height,
                                      std::size_t planes);

    // File access through the output buffer; every failure is 312.
    std::size_t Put(const void* data, std::size_t count) { return output_.Put(data, count); }
    void PatchLength(std::int64_t position, std::uint64_t value, bool wide);
    bool Wide() const { return document_.header.Large(); }

    const model::Document& document_;
    const CZqFile& file_;
    SaveOptions options_;
    CZqFileOutput output_{file_};

    // Where each layer's first channel length lies in its record.
    std::vector<std::int64_t> channelInfoPos_;
    // One encoded or raw row, at least 2 x maxWidth; the tables of up to
    // four channels, 8 x maxHeight; one channel row, maxWidth (each encoder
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
    std::int64_t layerSectionPos_ = 0;
};

}  // namespace zq::writer
