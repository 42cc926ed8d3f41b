// Opening a built document through the public interface, closed again at
// the end of the scope whatever the test asserts.
#pragma once

#include "support/psd_builder.h"
#include "support/temp_file.h"
#include "zqpsd.h"

#include <cstring>
#include <vector>

namespace zqtest {

// Writes the given bytes to a temporary file and opens it with the library for as long as the
// object lives. The load functions take no handle, so Info and Extract work on whichever document
// is open and belong inside a session's scope. Closing happens even when opening failed; status()
// tells which it was.
class ReaderSession {
public:
    explicit ReaderSession(const Bytes& file, std::uint32_t maxSize = 30001)
        : file_(file), status_(ZqPsdLoad_Open(file_.path(), maxSize, nullptr))
    {
    }
    ~ReaderSession() { ZqPsdLoad_Close(); }
    ReaderSession(const ReaderSession&) = delete;
    ReaderSession& operator=(const ReaderSession&) = delete;

    std::int32_t status() const { return status_; }
    const char* path() const { return file_.path(); }

private:
    // Declared before status_, because the file has to exist when its path is passed to Open. It
    // is destroyed after the destructor body, so the reader is closed before the file is removed.
    TempFile file_;
    std::int32_t status_;
};

inline PsdLayerInfo Info(std::int32_t index)
{
    PsdLayerInfo info;
    // The fill makes fields the library leaves unwritten recognisable. index must be set
    // afterwards or it would be overwritten.
    std::memset(&info, 0xAB, sizeof info);
    info.index = index;
    ZqPsdLoad_GetImageInfo(&info);
    return info;
}

// A decoded image: its pixels as 0xAARRGGBB values and the status.
struct Image {
    std::int32_t status = -1;
    RECT rect{};
    std::vector<std::uint32_t> pixels;
};

inline Image Extract(std::int32_t index)
{
    Image image;
    const PsdLayerInfo info = Info(index);
    const std::int64_t w = ZqPsd_RectWidth(&info.bounds);
    const std::int64_t h = ZqPsd_RectHeight(&info.bounds);
    const std::size_t count = w > 0 && h > 0 ? static_cast<std::size_t>(w * h) : 0;
    // The extra byte keeps the vector non-empty for a zero-sized layer; the size passed on leaves
    // it out. Pixels that stay unwritten read as 0x11111111.
    std::vector<std::uint8_t> bytes(count * 4 + 1, 0x11);
    image.rect = RECT{-7, -7, -7, -7};
    image.status =
        ZqPsdLoad_GetImage(index, bytes.data(), static_cast<std::uint32_t>(count * 4), &image.rect);
    image.pixels.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        image.pixels[i] = std::uint32_t{bytes[4 * i]} | (std::uint32_t{bytes[4 * i + 1]} << 8) |
                          (std::uint32_t{bytes[4 * i + 2]} << 16) |
                          (std::uint32_t{bytes[4 * i + 3]} << 24);
    }
    return image;
}

}  // namespace zqtest
