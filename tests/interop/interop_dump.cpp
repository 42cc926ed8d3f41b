// Dumps what the library's reader sees in a PSD file, for the interop
// scripts to compare with what another tool wrote or read: OUT/dump.json
// with the document and every layer's information, and each image as raw
// RGBA bytes (OUT/composite.rgba, OUT/layer-N.rgba), rows from the top.
// Usage: interop_dump FILE.psd OUT_DIR
#include "zqpsd.h"

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Turns each byte of a zero-terminated string into two hex digits, so layer names with quotes,
// backslashes or non-ASCII bytes can stand in the JSON without escaping: the byte 0xE9 becomes
// "e9".
std::string Hex(const char* text)
{
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (const char* p = text; *p != 0; ++p) {
        // Plain char may be signed; without the cast a byte from 0x80 up could give a negative
        // index into the digits.
        const auto byte = static_cast<unsigned char>(*p);
        out += digits[byte >> 4];
        out += digits[byte & 15];
    }
    return out;
}

// Extracts one image and writes it as RGBA; returns the status.
std::int32_t DumpImage(std::int32_t index, const RECT& bounds, const std::string& path)
{
    // Widened before subtracting, so bounds near both ends of the 32-bit range cannot overflow.
    const std::int64_t w = std::int64_t{bounds.right} - bounds.left;
    const std::int64_t h = std::int64_t{bounds.bottom} - bounds.top;
    const std::int64_t count = w > 0 && h > 0 ? w * h : 0;
    // The four spare bytes keep the vector non-empty for an image without pixels, so data() still
    // points at real storage. They are left out of the size passed on.
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(4 * count) + 4);
    RECT rect{};
    const std::int32_t status =
        ZqPsdLoad_GetImage(index, pixels.data(), static_cast<std::uint32_t>(4 * count), &rect);
    // A failed read leaves before the output file is created; the status still reaches dump.json
    // through the caller.
    if (status != ZQPSD_OK) return status;
    // The library delivers BGRA; swapping bytes 0 and 2 of each pixel gives RGBA.
    for (std::int64_t k = 0; k < count; ++k) std::swap(pixels[4 * k], pixels[4 * k + 2]);
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(pixels.data()),
              static_cast<std::streamsize>(4 * count));
    return out ? ZQPSD_OK : -1;
}

}  // namespace

// The exit code speaks only for dump.json itself. A document that cannot be opened gives {"open":
// N} and exit code 0, and a layer that fails is recorded in its own status field, so the reader of
// the JSON has to check these.
int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s FILE.psd OUT_DIR\n", argv[0]);
        return 2;
    }
    const std::string dir = argv[2];
    std::string json = "{";
    const std::int32_t opened = ZqPsdLoad_Open(argv[1], 30001, nullptr);
    json += "\"open\": " + std::to_string(opened);
    if (opened == ZQPSD_OK) {
        PsdLayerInfo composite{};
        // Index -1 asks for the composite; layers count from 0.
        composite.index = -1;
        ZqPsdLoad_GetImageInfo(&composite);
        // Right and bottom serve as width and height, which holds for a composite whose bounds
        // start at (0, 0).
        json += ", \"width\": " + std::to_string(composite.bounds.right) +
                ", \"height\": " + std::to_string(composite.bounds.bottom);
        const std::int32_t status = DumpImage(-1, composite.bounds, dir + "/composite.rgba");
        json += ", \"composite\": {\"status\": " + std::to_string(status) +
                ", \"pixels\": \"composite.rgba\"}";
        json += ", \"layers\": [";
        const std::int32_t count = ZqPsdLoad_GetLayerCount();
        for (std::int32_t i = 0; i < count; ++i) {
            PsdLayerInfo info{};
            info.index = i;
            ZqPsdLoad_GetImageInfo(&info);
            const std::string file = "layer-" + std::to_string(i) + ".rgba";
            const std::int32_t layerStatus = DumpImage(i, info.bounds, dir + "/" + file);
            // The blend key is four bytes copied by length; the string adds the terminating zero
            // that Hex stops at.
            const std::string blend(info.blendMode, 4);
            if (i > 0) json += ", ";
            json += "{\"status\": " + std::to_string(layerStatus) + ", \"name\": \"" +
                    Hex(info.name) + "\", \"bounds\": [" + std::to_string(info.bounds.left) + ", " +
                    std::to_string(info.bounds.top) + ", " + std::to_string(info.bounds.right) +
                    ", " + std::to_string(info.bounds.bottom) +
                    "], \"visible\": " + std::to_string(info.visible) +
                    ", \"opacity\": " + std::to_string(info.opacity) + ", \"blend\": \"" +
                    Hex(blend.c_str()) + "\", \"groupId\": " + std::to_string(info.groupId) +
                    ", \"maskEnabled\": " + std::to_string(info.maskEnabled) + ", \"pixels\": \"" +
                    file + "\"}";
        }
        json += "]";
        ZqPsdLoad_Close();
    }
    json += "}\n";
    std::ofstream out(dir + "/dump.json");
    out << json;
    return out ? 0 : 1;
}
