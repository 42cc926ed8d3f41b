// How channel samples are stored: picked row by row out of the host's
// pixels, PackBits-encoded, and stored RLE only when that is smaller than raw
// and every row fits its 16-bit table entry. A layer's channel is encoded
// once and kept until written; encoding stops as soon as raw is sure to be
// smaller. Constant channels are written from one prepared row.
#include "format/byte_writer.h"
#include "format/psd_format.h"
#include "platform/workers.h"
#include "writer/document_save.h"
#include "writer/packbits.h"
#include "writer/pick_channel.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace zq::writer {

namespace {

// Channels of this many samples or more are encoded on the worker threads,
// when there are any, in bands of at least this many rows.
constexpr std::uint64_t kSamplesForWorkers = std::uint64_t{1} << 20;
constexpr std::uint64_t kRowsPerBand = 16;

constexpr std::uint8_t kRawTag[2] = {0, psd::kCompressionRaw};
constexpr std::uint8_t kRleTag[2] = {0, psd::kCompressionRle};

}  // namespace

void CZqDocumentSave::PickRow(const model::PlaneSamples& plane, std::uint64_t y,
                              std::uint64_t width, std::uint8_t* out) const
{
    if (plane.constant) {
        std::memset(out, plane.value, static_cast<std::size_t>(width));
        return;
    }
    const std::uint8_t* row = plane.rows + static_cast<std::int64_t>(y) * plane.rowStride;
    if (plane.step == 1) {
        std::memcpy(out, row + plane.byte, static_cast<std::size_t>(width));
    } else {
        PickChannel(row, width, plane.byte, out);
    }
}

CZqDocumentSave::PlaneSizing CZqDocumentSave::SizePlanes(const model::PlaneSamples* planes,
                                                         std::size_t count, std::uint64_t width,
                                                         std::uint64_t height, std::uint8_t* keep)
{
    const std::size_t planeCount = count;
    // RLE must come in below the raw samples, its table included; a tie
    // stays raw.
    const std::uint64_t raw = planeCount * width * height;
    const std::uint64_t table = 2 * planeCount * height;
    PlaneSizing sizing{0, table < raw};
    std::uint8_t* entry = rowByteCounts_.data();
    const auto rowBytes = static_cast<std::size_t>(width);
    for (std::size_t plane = 0; plane < planeCount && sizing.rleWins; ++plane) {
        for (std::uint64_t y = 0; y < height; ++y) {
            PickRow(planes[plane], y, width, rowBuffer_.data());
            std::uint8_t* out = keep != nullptr ? keep + sizing.encoded : packedRow_.data();
            const std::size_t length = PackBitsEncode(rowBuffer_.data(), rowBytes, out);
            sizing.encoded += length;
            // A row too long for its table entry, or rows already as large
            // as raw: raw whatever the rest gives.
            if (length > psd::kLongestRleRow || table + sizing.encoded >= raw) {
                sizing.rleWins = false;
                break;
            }
            StoreU16(entry, static_cast<std::uint16_t>(length));
            entry += 2;
        }
    }
    return sizing;
}

std::uint64_t CZqDocumentSave::StoredPlanesSize(const model::PlaneSamples* planes,
                                                std::size_t count, std::uint64_t width,
                                                std::uint64_t height)
{
    const PlaneSizing sizing = SizePlanes(planes, count, width, height, nullptr);
    const std::uint64_t data =
        sizing.rleWins ? 2 * count * height + sizing.encoded : count * width * height;
    return sizeof kRawTag + data;
}

bool CZqDocumentSave::EncodeOnWorkers(const model::PlaneSamples* planeSamples, std::size_t planes,
                                      std::uint64_t width, std::uint64_t height, std::size_t bands)
{
    // The rows of all planes, plane after plane, in bands of consecutive
    // rows; every band keeps its encoded rows in a buffer of its own, and all
    // stop as soon as raw is sure to win.
    const std::uint64_t raw = planes * width * height;
    const std::uint64_t table = 2 * planes * height;
    const std::uint64_t rows = planes * height;
    const auto rowBytes = static_cast<std::size_t>(width);
    // The memory is taken here, on the caller's thread, where running out
    // of it can be reported; the workers only compute.
    bands_.resize(bands);
    for (std::size_t band = 0; band < bands; ++band) {
        const std::uint64_t count = rows * (band + 1) / bands - rows * band / bands;
        bands_[band].rows.resize(rowBytes + kPackBitsSlack);
        bands_[band].encoded.resize(static_cast<std::size_t>(count) * PackBitsBound(rowBytes) +
                                    kPackBitsSlack);
        bands_[band].size = 0;
    }
    std::atomic<std::uint64_t> total{0};
    std::atomic<bool> rawWins{table >= raw};
    platform::RunOnWorkers(bands, [&](std::size_t band) {
        const std::uint64_t first = rows * band / bands;
        const std::uint64_t end = rows * (band + 1) / bands;
        EncodedBand& out = bands_[band];
        for (std::uint64_t r = first; r < end && !rawWins; ++r) {
            PickRow(planeSamples[r / height], r % height, width, out.rows.data());
            const std::size_t length =
                PackBitsEncode(out.rows.data(), rowBytes, out.encoded.data() + out.size);
            out.size += length;
            if (length > psd::kLongestRleRow || table + (total += length) >= raw) {
                rawWins = true;
                break;
            }
            StoreU16(rowByteCounts_.data() + 2 * r, static_cast<std::uint16_t>(length));
        }
    });
    return !rawWins;
}

std::uint64_t CZqDocumentSave::WritePlanes(const model::PlaneSamples* planeSamples,
                                           std::size_t planes, std::uint64_t width,
                                           std::uint64_t height)
{
    const auto rowBytes = static_cast<std::size_t>(width);
    // Large channels are encoded on the worker threads, when there are any.
    const std::size_t bands = static_cast<std::size_t>(
        std::min<std::uint64_t>(platform::WorkerCount(), planes * height / kRowsPerBand));
    if (bands > 1 && planes * width * height >= kSamplesForWorkers) {
        if (EncodeOnWorkers(planeSamples, planes, width, height, bands)) {
            std::uint64_t written = Put(kRleTag, sizeof kRleTag);
            written += Put(rowByteCounts_.data(), static_cast<std::size_t>(2 * planes * height));
            for (std::size_t band = 0; band < bands; ++band) {
                written += Put(bands_[band].encoded.data(), bands_[band].size);
            }
            return written;
        }
        // Raw after all: the bands pick the samples, the caller writes them.
        // The band buffers already hold at least as much as raw rows take.
        platform::RunOnWorkers(bands, [&](std::size_t band) {
            const std::uint64_t rows = planes * height;
            const std::uint64_t first = rows * band / bands;
            const std::uint64_t end = rows * (band + 1) / bands;
            EncodedBand& out = bands_[band];
            out.size = 0;
            for (std::uint64_t r = first; r < end; ++r, out.size += rowBytes) {
                PickRow(planeSamples[r / height], r % height, width, out.encoded.data() + out.size);
            }
        });
        std::uint64_t written = Put(kRawTag, sizeof kRawTag);
        for (std::size_t band = 0; band < bands; ++band) {
            written += Put(bands_[band].encoded.data(), bands_[band].size);
        }
        return written;
    }

    // One plane, a layer's channel, is kept as it is encoded: room for as
    // much as raw takes and one more row. The merged image's four planes are
    // sized first and encoded again as they are written.
    std::uint8_t* keep = nullptr;
    if (planes == 1) {
        const std::size_t needed =
            rowBytes * static_cast<std::size_t>(height) + PackBitsBound(rowBytes) + kPackBitsSlack;
        if (encoded_.size() < needed) encoded_.resize(needed);
        keep = encoded_.data();
    }
    const PlaneSizing sizing = SizePlanes(planeSamples, planes, width, height, keep);
    if (sizing.rleWins) {
        std::uint64_t written = Put(kRleTag, sizeof kRleTag);
        written += Put(rowByteCounts_.data(), static_cast<std::size_t>(2 * planes * height));
        if (keep != nullptr) return written + Put(keep, static_cast<std::size_t>(sizing.encoded));
        for (std::size_t plane = 0; plane < planes; ++plane) {
            for (std::uint64_t y = 0; y < height; ++y) {
                PickRow(planeSamples[plane], y, width, rowBuffer_.data());
                written += Put(packedRow_.data(),
                               PackBitsEncode(rowBuffer_.data(), rowBytes, packedRow_.data()));
            }
        }
        return written;
    }

    return WriteRawPlanes(planeSamples, planes, width, height);
}

std::uint64_t CZqDocumentSave::WriteRawPlanes(const model::PlaneSamples* planeSamples,
                                              std::size_t planes, std::uint64_t width,
                                              std::uint64_t height)
{
    const auto rowBytes = static_cast<std::size_t>(width);
    std::uint64_t written = Put(kRawTag, sizeof kRawTag);
    for (std::size_t plane = 0; plane < planes; ++plane) {
        for (std::uint64_t y = 0; y < height; ++y) {
            // Straight into the output buffer where a row fits it.
            if (rowBytes <= CZqFileOutput::kCapacity) {
                PickRow(planeSamples[plane], y, width, output_.Reserve(rowBytes));
                written += rowBytes;
            } else {
                PickRow(planeSamples[plane], y, width, packedRow_.data());
                written += Put(packedRow_.data(), rowBytes);
            }
        }
    }
    return written;
}

std::uint64_t CZqDocumentSave::WriteConstantPlanes(std::uint8_t value, std::uint64_t width,
                                                   std::uint64_t height, std::size_t planes)
{
    const std::uint64_t rows = planes * height;
    const std::uint64_t rowLength = ConstantRowLength(width);
    if (rowLength > psd::kLongestRleRow) {
        // Too wide for a 16-bit table entry: raw rows of the value.
        std::uint64_t written = Put(kRawTag, sizeof kRawTag);
        const auto rowBytes = static_cast<std::size_t>(width);
        std::memset(packedRow_.data(), value, rowBytes);
        for (std::uint64_t y = 0; y < rows; ++y) written += Put(packedRow_.data(), rowBytes);
        return written;
    }

    std::uint64_t written = Put(kRleTag, sizeof kRleTag);
    std::uint8_t* table = rowByteCounts_.data();
    for (std::uint64_t y = 0; y < rows; ++y)
        StoreU16(table + 2 * y, static_cast<std::uint16_t>(rowLength));
    written += Put(table, static_cast<std::size_t>(2 * rows));

    // Every row is the same: lay out as many copies as the row buffer holds
    // and write them together.
    const std::size_t length = BuildConstantRow(value, width, packedRow_.data());
    const std::size_t copies = static_cast<std::size_t>(
        std::min<std::uint64_t>(rows, std::max<std::size_t>(1, packedRow_.size() / length)));
    for (std::size_t k = 1; k < copies; ++k) {
        std::memcpy(packedRow_.data() + k * length, packedRow_.data(), length);
    }
    for (std::uint64_t left = rows; left > 0;) {
        const std::uint64_t batch = std::min<std::uint64_t>(left, copies);
        written += Put(packedRow_.data(), static_cast<std::size_t>(batch * length));
        left -= batch;
    }
    return written;
}

}  // namespace zq::writer
