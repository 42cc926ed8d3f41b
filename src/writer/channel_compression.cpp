// How channel samples are stored: picked row by row out of the host's
// pixels, PackBits-encoded once to size them and once more to write them,
// and stored RLE only when that is smaller than raw and every row fits its
// 16-bit table entry. Constant channels are written from one prepared row.
#include "format/psd_format.h"
#include "writer/byte_writer.h"
#include "writer/layer_record.h"
#include "writer/packbits.h"
#include "writer/psd_save.h"

#include <algorithm>
#include <cstring>

namespace zq {

namespace {

constexpr std::uint8_t kRawTag[2] = {0, psd::kCompressionRaw};
constexpr std::uint8_t kRleTag[2] = {0, psd::kCompressionRle};

// One channel's row out of the pixels: every fourth byte.
void PickRow(const std::uint8_t* source, std::uint64_t width, std::uint8_t* row)
{
    for (std::uint64_t x = 0; x < width; ++x) row[x] = source[psd::kBytesPerPixel * x];
}

}  // namespace

CZqPsdSave::PlaneSizing CZqPsdSave::SizePlanes(const std::uint8_t* pixels, std::uint64_t width,
                                               std::uint64_t height, const std::size_t* offsets,
                                               std::size_t planes)
{
    PlaneSizing sizing{0, true};
    std::uint8_t* entry = rowByteCounts_.data();
    for (std::size_t plane = 0; plane < planes; ++plane) {
        const std::uint8_t* source = pixels + offsets[plane];
        for (std::uint64_t y = 0; y < height; ++y, source += 4 * width) {
            PickRow(source, width, rowBuffer_.data());
            const std::size_t length = PackBitsEncode(
                rowBuffer_.data(), static_cast<std::size_t>(width), packedRow_.data());
            if (length > psd::kLongestRleRow) {
                // Stored raw whatever the other rows give.
                sizing.fitsTable = false;
                return sizing;
            }
            StoreU16(entry, static_cast<std::uint16_t>(length));
            entry += 2;
            sizing.encoded += length;
        }
    }
    return sizing;
}

bool CZqPsdSave::ChooseRle(const PlaneSizing& sizing, std::uint64_t width, std::uint64_t height,
                           std::size_t planes)
{
    // The table and the encoded rows against the raw samples; a tie stays raw.
    return sizing.fitsTable && 2 * planes * height + sizing.encoded < planes * width * height;
}

std::uint64_t CZqPsdSave::StoredPlanesSize(const std::uint8_t* pixels, std::uint64_t width,
                                           std::uint64_t height, const std::size_t* offsets,
                                           std::size_t planes)
{
    const PlaneSizing sizing = SizePlanes(pixels, width, height, offsets, planes);
    const std::uint64_t data = ChooseRle(sizing, width, height, planes)
                                   ? 2 * planes * height + sizing.encoded
                                   : planes * width * height;
    return sizeof kRawTag + data;
}

std::uint64_t CZqPsdSave::WritePlanes(const std::uint8_t* pixels, std::uint64_t width,
                                      std::uint64_t height, const std::size_t* offsets,
                                      std::size_t planes)
{
    const PlaneSizing sizing = SizePlanes(pixels, width, height, offsets, planes);
    const auto rowBytes = static_cast<std::size_t>(width);
    if (ChooseRle(sizing, width, height, planes)) {
        std::uint64_t written = Put(kRleTag, sizeof kRleTag);
        written += Put(rowByteCounts_.data(), static_cast<std::size_t>(2 * planes * height));
        for (std::size_t plane = 0; plane < planes; ++plane) {
            const std::uint8_t* source = pixels + offsets[plane];
            for (std::uint64_t y = 0; y < height; ++y, source += 4 * width) {
                PickRow(source, width, rowBuffer_.data());
                written += Put(packedRow_.data(),
                               PackBitsEncode(rowBuffer_.data(), rowBytes, packedRow_.data()));
            }
        }
        return written;
    }

    std::uint64_t written = Put(kRawTag, sizeof kRawTag);
    for (std::size_t plane = 0; plane < planes; ++plane) {
        const std::uint8_t* source = pixels + offsets[plane];
        for (std::uint64_t y = 0; y < height; ++y, source += 4 * width) {
            PickRow(source, width, packedRow_.data());
            written += Put(packedRow_.data(), rowBytes);
        }
    }
    return written;
}

std::uint64_t CZqPsdSave::WriteConstantPlanes(std::uint8_t value, std::uint64_t width,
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

}  // namespace zq
