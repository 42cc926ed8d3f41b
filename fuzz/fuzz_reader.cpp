// Fuzz target for the reader. The first input byte picks the size limit of
// the open; the rest is the document, read from memory by the library's
// reader through the same guard as the exported functions. Every layer and
// the composite are queried and extracted, into an exact buffer, a buffer
// one byte short, and for images larger than any 32-bit size, a buffer of
// the wrapped size, then cut to the canvas and trimmed.
#include "fuzz_check.h"
#include "interface/guard.h"
#include "legacy/legacy_reader.h"
#include "legacy/pixel_utils.h"
#include "zqpsd.h"

#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

namespace {

using zqfuzz::Fail;

// The reader under test, answering as the exported functions do.
class Reader {
public:
    std::int32_t Open(const std::uint8_t* data, std::size_t size, std::uint32_t limit)
    {
        return zq::Guard([&] {
            reader_.emplace(data, size, limit);
            return ZQPSD_OK;
        });
    }
    std::int32_t LayerCount() const { return reader_->LayerCount(); }
    std::int32_t GetImageInfo(PsdLayerInfo* info) const
    {
        return zq::Guard([&] { return reader_->GetImageInfo(info); });
    }
    std::int32_t GetImage(std::int32_t index, void* pixels, std::uint32_t size, RECT* rect) const
    {
        return zq::Guard([&] {
            reader_->GetImage(index, pixels, size, rect);
            return ZQPSD_OK;
        });
    }
    // The same image decoded plane by plane, the reference the faster decode
    // must match byte for byte, failures included.
    std::int32_t GetReferenceImage(std::int32_t index, void* pixels, std::uint32_t size) const
    {
        return zq::Guard([&] {
            zq::PixelTarget target;
            const RECT rect = reader_->ImageRect(index);
            target.pixels = static_cast<std::uint8_t*>(pixels);
            target.stride = 4 * ZqPsd_RectWidth(&rect);
            target.whiteBytes = size;
            target.planeByPlane = true;
            reader_->DecodeImage(index, target);
            return ZQPSD_OK;
        });
    }

private:
    std::optional<zq::CZqPsdLoad> reader_;
};

// Largest buffer the target allocates; larger images are only tried with
// buffers that must be refused.
constexpr std::uint64_t kMaxBuffer = std::uint64_t{32} << 20;

constexpr std::uint32_t kLimits[8] = {ZQPSD_READER_MAX_SIDE, 0xFFFFFFFFu, 1, 2, 64, 300, 4096, 0};

bool StatusIn(std::int32_t status, std::initializer_list<std::int32_t> allowed)
{
    for (std::int32_t a : allowed) {
        if (status == a) return true;
    }
    return false;
}

std::uint64_t RequiredBytes(const RECT& r, bool* fits)
{
    const std::int64_t w = ZqPsd_RectWidth(&r);
    const std::int64_t h = ZqPsd_RectHeight(&r);
    // A rectangle without pixels needs no bytes, whatever the sign of its
    // other side.
    *fits = w == 0 || h == 0 || (w > 0 && h > 0);
    if (!*fits || w == 0 || h == 0) return 0;
    return 4 * static_cast<std::uint64_t>(w) * static_cast<std::uint64_t>(h);
}

bool SameRect(const RECT& a, const RECT& b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

bool Inside(const RECT& inner, const RECT& outer)
{
    if (inner.right <= inner.left || inner.bottom <= inner.top) return true;
    return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
           inner.bottom <= outer.bottom;
}

void CheckInfo(const PsdLayerInfo& info, std::int32_t index)
{
    if (info.index != index) Fail("info index changed", info.index, index);
    if (std::memchr(info.name, 0, sizeof info.name) == nullptr) Fail("name not terminated");
    if (info.reserved[0] != 0) Fail("blend key not terminated");
    if (info.visible != 0 && info.visible != 1) Fail("visible", info.visible);
    if (info.maskEnabled != 0 && info.maskEnabled != 1) Fail("maskEnabled", info.maskEnabled);
    if (info.opacity < 0 || info.opacity > 255) Fail("opacity", info.opacity);
}

// A refused extraction leaves the buffer untouched. Its first and last bytes
// are set to this byte beforehand and checked afterwards.
constexpr std::uint8_t kCanary = 0x5A;
constexpr std::size_t kCanaryBytes = 256;

void ExpectRefusedIn(const Reader& reader, std::int32_t index, std::uint8_t* buffer,
                     std::size_t length, std::uint32_t size)
{
    const std::size_t head = length < kCanaryBytes ? length : kCanaryBytes;
    std::memset(buffer, kCanary, head);
    std::memset(buffer + length - head, kCanary, head);
    RECT rect{-7, -7, -7, -7};
    const std::int32_t status = reader.GetImage(index, buffer, size, &rect);
    // The composite's compression code is read before the size is checked,
    // so a file cut short there is refused as truncated instead.
    if (!StatusIn(status, {ZQPSD_ERR_COMPRESSION_OR_SIZE, ZQPSD_ERR_OUT_OF_BOUNDS})) {
        Fail("short buffer accepted", status, index);
    }
    for (std::size_t k = 0; k < head; ++k) {
        if (buffer[k] != kCanary || buffer[length - 1 - k] != kCanary) {
            Fail("refused extraction wrote pixels", index);
        }
    }
    if (rect.left != -7 || rect.bottom != -7) Fail("refused extraction wrote rect", index);
}

void ExpectRefused(const Reader& reader, std::int32_t index, std::size_t length, std::uint32_t size)
{
    std::vector<std::uint8_t> buffer(length == 0 ? 1 : length);
    ExpectRefusedIn(reader, index, buffer.data(), buffer.size(), size);
}

void ExtractAndCut(const Reader& reader, std::int32_t index, const PsdLayerInfo& info,
                   const RECT& canvas)
{
    bool fits = false;
    const std::uint64_t required = RequiredBytes(info.bounds, &fits);
    if (required <= kMaxBuffer && fits) {
        std::vector<std::uint8_t> pixels(required == 0 ? 1 : required);
        RECT rect{};
        const std::int32_t status =
            reader.GetImage(index, pixels.data(), static_cast<std::uint32_t>(required), &rect);
        if (!StatusIn(status,
                      {ZQPSD_OK, ZQPSD_ERR_INVALID, ZQPSD_ERR_OUT_OF_BOUNDS, ZQPSD_ERR_BAD_RLE})) {
            Fail("extraction status", status, index);
        }
        if (status != ZQPSD_ERR_COMPRESSION_OR_SIZE) {
            // Both buffers start as the same zeros.
            std::vector<std::uint8_t> reference(pixels.size(), 0);
            const std::int32_t referenceStatus = reader.GetReferenceImage(
                index, reference.data(), static_cast<std::uint32_t>(required));
            if (referenceStatus != status) Fail("reference decode status", referenceStatus, status);
            if (std::memcmp(reference.data(), pixels.data(), static_cast<std::size_t>(required)) !=
                0) {
                Fail("decode differs from the reference", index);
            }
        }
        if (status == ZQPSD_OK) {
            if (!SameRect(rect, info.bounds)) Fail("extracted rect differs from info", index);
            RECT cut = rect;
            zq::UnderScan(pixels.data(), &cut, &canvas);
            if (!Inside(cut, canvas) || !Inside(cut, rect)) Fail("under-scan rect", index);
            RECT trimmed = cut;
            zq::Minimize(pixels.data(), &trimmed);
            if (!Inside(trimmed, cut)) Fail("minimize rect", index);
            // The other order trims first and then cuts the trimmed image.
            RECT trimmedFirst = rect;
            zq::Minimize(pixels.data(), &trimmedFirst);
            zq::UnderScan(pixels.data(), &trimmedFirst, &canvas);
            if (!Inside(trimmedFirst, canvas)) Fail("minimize then under-scan rect", index);
        }
        // One byte short; the buffer is really that long as far as the
        // library may know.
        if (required > 1) {
            ExpectRefusedIn(reader, index, pixels.data(), static_cast<std::size_t>(required - 1),
                            static_cast<std::uint32_t>(required - 1));
        }
    } else if (fits) {
        // Too large to allocate here: every buffer that cannot hold it must be
        // refused, including one of the size 4 x W x H wraps to in 32 bits.
        // The size passed is the buffer's true length except for the largest
        // size, which only an image beyond any 32-bit size may be given.
        ExpectRefused(reader, index, 64, 64);
        const std::uint64_t wrapped = required & 0xFFFFFFFFu;
        if (required > 0xFFFFFFFFu && wrapped <= kMaxBuffer) {
            ExpectRefused(reader, index, static_cast<std::size_t>(wrapped),
                          static_cast<std::uint32_t>(wrapped));
        }
        if (required > 0xFFFFFFFFu) ExpectRefused(reader, index, 64, 0xFFFFFFFFu);
    } else {
        // Inverted bounds describe no buffer at all.
        std::vector<std::uint8_t> buffer(64, kCanary);
        RECT rect{};
        const std::int32_t status = reader.GetImage(index, buffer.data(), 64, &rect);
        if (status == ZQPSD_OK) Fail("inverted bounds extracted", index);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1) return 0;
    const std::uint32_t limit = kLimits[data[0] & 7];
    // The document is a heap block of its exact size, so that a read past
    // its end is an AddressSanitizer report, not a quiet read of zeros.
    const std::vector<std::uint8_t> document(data + 1, data + size);

    Reader reader;
    const std::int32_t opened = reader.Open(document.data(), document.size(), limit);
    if (opened != ZQPSD_OK) {
        if (!StatusIn(opened, {ZQPSD_ERR_COMPRESSION_OR_SIZE, ZQPSD_ERR_FILE, ZQPSD_ERR_INVALID,
                               ZQPSD_ERR_OUT_OF_BOUNDS, ZQPSD_ERR_NOT_PSD, ZQPSD_ERR_TOO_LARGE,
                               ZQPSD_ERR_NOT_RGB, ZQPSD_ERR_NOT_8BIT})) {
            Fail("open status", opened);
        }
        return 0;
    }

    const std::int32_t count = reader.LayerCount();
    if (count < 0 || count > ZQPSD_MAX_LAYERS) Fail("layer count", count);

    PsdLayerInfo composite{};
    composite.index = -1;
    if (reader.GetImageInfo(&composite) != ZQPSD_OK) Fail("composite info");
    CheckInfo(composite, -1);
    const RECT canvas = composite.bounds;
    const std::uint32_t effectiveLimit =
        limit > ZQPSD_READER_MAX_SIDE ? ZQPSD_READER_MAX_SIDE : limit;
    if (canvas.left != 0 || canvas.top != 0 || canvas.right < 0 || canvas.bottom < 0 ||
        static_cast<std::uint32_t>(canvas.right) > effectiveLimit ||
        static_cast<std::uint32_t>(canvas.bottom) > effectiveLimit) {
        Fail("canvas outside the size limit", canvas.right, canvas.bottom);
    }
    ExtractAndCut(reader, -1, composite, canvas);

    for (std::int32_t i = 0; i < count; ++i) {
        PsdLayerInfo info{};
        info.index = i;
        if (reader.GetImageInfo(&info) != ZQPSD_OK) Fail("layer info", i);
        CheckInfo(info, i);
        ExtractAndCut(reader, i, info, canvas);
    }

    PsdLayerInfo past{};
    past.index = count;
    if (reader.GetImageInfo(&past) != ZQPSD_ERR_BAD_INDEX) Fail("info past the last layer");
    std::uint8_t pixel[4] = {kCanary, kCanary, kCanary, kCanary};
    RECT rect{};
    if (reader.GetImage(count, pixel, sizeof pixel, &rect) != ZQPSD_ERR_BAD_INDEX) {
        Fail("extraction past the last layer");
    }
    return 0;
}
