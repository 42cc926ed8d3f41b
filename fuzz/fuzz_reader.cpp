// Fuzz target for the reader. The first input byte picks the size limit of
// the open; the rest is the file. Every layer and the composite are queried
// and extracted, into an exact buffer, a buffer one byte short, and for
// images larger than any 32-bit size, a buffer of the wrapped size, then cut
// to the canvas and trimmed when the pixel utilities are built in.
#include "fuzz_file.h"
#include "zqpsd.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

using zqfuzz::Fail;

// Largest buffer the target allocates; larger images are only tried with
// buffers that must be refused.
constexpr std::uint64_t kMaxBuffer = std::uint64_t{32} << 20;

constexpr std::uint32_t kLimits[8] = {30001, 0xFFFFFFFFu, 1, 2, 64, 300, 4096, 0};

bool StatusIn(std::int32_t status, std::initializer_list<std::int32_t> allowed)
{
    for (std::int32_t a : allowed) {
        if (status == a) return true;
    }
    return false;
}

std::uint64_t RequiredBytes(const RECT& r, bool* fits)
{
    const std::int64_t w = std::int64_t{r.right} - r.left;
    const std::int64_t h = std::int64_t{r.bottom} - r.top;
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

[[maybe_unused]] bool Inside(const RECT& inner, const RECT& outer)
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

void ExpectRefusedIn(std::int32_t index, std::uint8_t* buffer, std::size_t length,
                     std::uint32_t size)
{
    const std::size_t head = length < kCanaryBytes ? length : kCanaryBytes;
    std::memset(buffer, kCanary, head);
    std::memset(buffer + length - head, kCanary, head);
    RECT rect{-7, -7, -7, -7};
    const std::int32_t status = ZqPsdLoad_GetImage(index, buffer, size, &rect);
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

void ExpectRefused(std::int32_t index, std::size_t length, std::uint32_t size)
{
    std::vector<std::uint8_t> buffer(length == 0 ? 1 : length);
    ExpectRefusedIn(index, buffer.data(), buffer.size(), size);
}

void ExtractAndCut(std::int32_t index, const PsdLayerInfo& info, const RECT& canvas)
{
    bool fits = false;
    const std::uint64_t required = RequiredBytes(info.bounds, &fits);
    if (required <= kMaxBuffer && fits) {
        std::vector<std::uint8_t> pixels(required == 0 ? 1 : required);
        RECT rect{};
        const std::int32_t status =
            ZqPsdLoad_GetImage(index, pixels.data(), static_cast<std::uint32_t>(required), &rect);
        if (!StatusIn(status,
                      {ZQPSD_OK, ZQPSD_ERR_INVALID, ZQPSD_ERR_OUT_OF_BOUNDS, ZQPSD_ERR_BAD_RLE})) {
            Fail("extraction status", status, index);
        }
        if (status == ZQPSD_OK) {
            if (!SameRect(rect, info.bounds)) Fail("extracted rect differs from info", index);
#ifdef ZQPSD_FUZZ_HAVE_PIXELS
            RECT cut = rect;
            ZqPsd_UnderScan(pixels.data(), &cut, &canvas);
            if (!Inside(cut, canvas) || !Inside(cut, rect)) Fail("under-scan rect", index);
            RECT trimmed = cut;
            ZqPsd_Minimize(pixels.data(), &trimmed);
            if (!Inside(trimmed, cut)) Fail("minimize rect", index);
            // The other order trims first and then cuts the trimmed image.
            RECT trimmedFirst = rect;
            ZqPsd_Minimize(pixels.data(), &trimmedFirst);
            ZqPsd_UnderScan(pixels.data(), &trimmedFirst, &canvas);
            if (!Inside(trimmedFirst, canvas)) Fail("minimize then under-scan rect", index);
#else
            (void)canvas;
#endif
        }
        // One byte short; the buffer is really that long as far as the
        // library may know.
        if (required > 1) {
            ExpectRefusedIn(index, pixels.data(), static_cast<std::size_t>(required - 1),
                            static_cast<std::uint32_t>(required - 1));
        }
    } else if (fits) {
        // Too large to allocate here: every buffer that cannot hold it must be
        // refused, including one of the size 4 x W x H wraps to in 32 bits.
        // The size passed is the buffer's true length except for the largest
        // size, which only an image beyond any 32-bit size may be given.
        ExpectRefused(index, 64, 64);
        const std::uint64_t wrapped = required & 0xFFFFFFFFu;
        if (required > 0xFFFFFFFFu && wrapped <= kMaxBuffer) {
            ExpectRefused(index, static_cast<std::size_t>(wrapped),
                          static_cast<std::uint32_t>(wrapped));
        }
        if (required > 0xFFFFFFFFu) ExpectRefused(index, 64, 0xFFFFFFFFu);
    } else {
        // Inverted bounds describe no buffer at all.
        std::vector<std::uint8_t> buffer(64, kCanary);
        RECT rect{};
        const std::int32_t status = ZqPsdLoad_GetImage(index, buffer.data(), 64, &rect);
        if (status == ZQPSD_OK) Fail("inverted bounds extracted", index);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const zqfuzz::MemFile file("zqpsd-fuzz-reader");
    if (size < 1) return 0;
    const std::uint32_t limit = kLimits[data[0] & 7];
    file.Replace(data + 1, size - 1);

    const std::int32_t opened = ZqPsdLoad_Open(file.Path(), limit, nullptr);
    if (opened != ZQPSD_OK) {
        if (!StatusIn(opened, {ZQPSD_ERR_COMPRESSION_OR_SIZE, ZQPSD_ERR_FILE, ZQPSD_ERR_INVALID,
                               ZQPSD_ERR_OUT_OF_BOUNDS, ZQPSD_ERR_NOT_PSD, ZQPSD_ERR_TOO_LARGE,
                               ZQPSD_ERR_NOT_RGB, ZQPSD_ERR_NOT_8BIT})) {
            Fail("open status", opened);
        }
        if (ZqPsdLoad_GetLayerCount() != ZQPSD_ERR_NOT_OPEN) Fail("reader left after failed open");
        return 0;
    }
    if (ZqPsdLoad_Open(file.Path(), limit, nullptr) != ZQPSD_ERR_ALREADY_OPEN) {
        Fail("second open not refused");
    }

    const std::int32_t count = ZqPsdLoad_GetLayerCount();
    if (count < 0 || count > 32767) Fail("layer count", count);

    PsdLayerInfo composite{};
    composite.index = -1;
    if (ZqPsdLoad_GetImageInfo(&composite) != ZQPSD_OK) Fail("composite info");
    CheckInfo(composite, -1);
    const RECT canvas = composite.bounds;
    const std::uint32_t effectiveLimit = limit > 30001 ? 30001 : limit;
    if (canvas.left != 0 || canvas.top != 0 || canvas.right < 0 || canvas.bottom < 0 ||
        static_cast<std::uint32_t>(canvas.right) > effectiveLimit ||
        static_cast<std::uint32_t>(canvas.bottom) > effectiveLimit) {
        Fail("canvas outside the size limit", canvas.right, canvas.bottom);
    }
    ExtractAndCut(-1, composite, canvas);

    for (std::int32_t i = 0; i < count; ++i) {
        PsdLayerInfo info{};
        info.index = i;
        if (ZqPsdLoad_GetImageInfo(&info) != ZQPSD_OK) Fail("layer info", i);
        CheckInfo(info, i);
        ExtractAndCut(i, info, canvas);
    }

    PsdLayerInfo past{};
    past.index = count;
    if (ZqPsdLoad_GetImageInfo(&past) != ZQPSD_ERR_BAD_INDEX) Fail("info past the last layer");
    std::uint8_t pixel[4] = {kCanary, kCanary, kCanary, kCanary};
    RECT rect{};
    if (ZqPsdLoad_GetImage(count, pixel, sizeof pixel, &rect) != ZQPSD_ERR_BAD_INDEX) {
        Fail("extraction past the last layer");
    }
    ZqPsdLoad_Close();
    return 0;
}
