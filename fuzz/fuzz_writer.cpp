// Fuzz target for the writer: the input bytes describe a document (canvas,
// alpha setting, composite or none, and up to eight layers with bounds,
// flags, names, group ids and pixels), which is written, read back with the
// reader and compared with what was written.
#include "fuzz_file.h"
#include "zqpsd.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

using zqfuzz::Fail;

// Hands out input bytes, then zeros once they run out.
class Input {
public:
    Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    std::uint8_t Byte() { return pos_ < size_ ? data_[pos_++] : 0; }
    // Both ends are included. Range(0, 2) maps byte 5 to 2, and an exhausted input gives low.
    int Range(int low, int high) { return low + Byte() % (high - low + 1); }
    std::int16_t I16() { return static_cast<std::int16_t>(Byte() << 8 | Byte()); }
    std::size_t Left() const { return size_ - std::min(pos_, size_); }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
};

// Holds what is handed to the writer and serves as the expectation on reading back.
// hasTransparency means that some alpha differs from 255; the code that fills pixels must set it,
// because it decides whether a user mask is expected.
struct Layer {
    PsdLayerInfo info{};
    std::vector<std::uint8_t> pixels;  // BGRA
    bool hasTransparency = false;
};

// Kind 0 is one flat colour with any alpha, 1 the same but opaque, 2 opaque noise and 3 noise with
// free alpha, so both long runs and data without runs reach the writer. A count of 0 gives an
// empty vector but still spends five input bytes.
std::vector<std::uint8_t> MakePixels(Input& in, std::int64_t count)
{
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(4 * count));
    const int kind = in.Range(0, 3);
    std::uint8_t flat[4] = {in.Byte(), in.Byte(), in.Byte(), in.Byte()};
    if (kind == 1) flat[3] = 255;
    // The position is mixed into the noise so that it still varies after the input runs out: pixel
    // 1 then starts at 37 and pixel 7 at 259, stored as 3.
    for (std::int64_t k = 0; k < count; ++k) {
        std::uint8_t* p = &pixels[static_cast<std::size_t>(4 * k)];
        if (kind <= 1) {
            std::memcpy(p, flat, 4);
        } else {
            // Noise from the input, with alpha opaque (kind 2) or free.
            for (int c = 0; c < 4; ++c) p[c] = static_cast<std::uint8_t>(in.Byte() + 37 * k + c);
            if (kind == 2) p[3] = 255;
        }
    }
    return pixels;
}

// Compares the file with what was saved, through the library's single reader slot. A null
// composite means that opaque white is expected. The writer must be closed first, since closing is
// what writes the file.
void ReadBack(const zqfuzz::MemFile& file, int width, int height, bool alphaAsTransparency,
              const std::vector<std::uint8_t>* composite, const std::vector<Layer>& layers)
{
    if (ZqPsdLoad_Open(file.Path(), ZQPSD_READER_MAX_SIDE, nullptr) != ZQPSD_OK)
        Fail("written file refused");
    if (ZqPsdLoad_GetLayerCount() != static_cast<std::int32_t>(layers.size())) {
        Fail("layer count", ZqPsdLoad_GetLayerCount(), static_cast<long long>(layers.size()));
    }
    std::vector<std::uint8_t> got(static_cast<std::size_t>(4 * width * height));
    RECT rect{};
    if (ZqPsdLoad_GetImage(-1, got.data(), static_cast<std::uint32_t>(got.size()), &rect) != 0) {
        Fail("composite not read");
    }
    if (composite != nullptr) {
        if (got != *composite) Fail("composite differs");
    } else if (std::any_of(got.begin(), got.end(), [](std::uint8_t b) { return b != 255; })) {
        Fail("null composite not white");
    }

    for (std::size_t i = 0; i < layers.size(); ++i) {
        const Layer& layer = layers[i];
        PsdLayerInfo info{};
        info.index = static_cast<std::int32_t>(i);
        if (ZqPsdLoad_GetImageInfo(&info) != ZQPSD_OK)
            Fail("layer info", static_cast<long long>(i));
        const PsdLayerInfo& want = layer.info;
        // RECT is four 32-bit integers without padding, so comparing its bytes compares its
        // values.
        if (std::memcmp(&info.bounds, &want.bounds, sizeof info.bounds) != 0) Fail("bounds", i);
        if (std::strncmp(info.name, want.name, sizeof info.name) != 0) Fail("name", i);
        // Exactly 1 counts as visible, so a layer saved with 2 must come back as 0.
        if (info.visible != (want.visible == 1 ? 1 : 0)) Fail("visible", i, info.visible);
        if (std::memcmp(info.blendMode, want.blendMode, 4) != 0) Fail("blend key", i);
        if (info.opacity != (want.opacity & 0xFF)) Fail("opacity", i, info.opacity);
        // Resource 1026 holds the low 16 bits, 0 for negative ids; the reader
        // gives -1 for a stored 0.
        const std::int16_t stored16 = static_cast<std::int16_t>(want.groupId & 0xFFFF);
        // Id 300 comes back as 300; -5 is stored as 0 and comes back as -1, as does 0 itself.
        const std::int32_t stored = stored16 < 0 ? 0 : stored16;
        if (info.groupId != (stored == 0 ? -1 : stored)) Fail("group id", i, info.groupId);
        // A user mask is expected when alpha does not go to the transparency channel and the layer
        // is not fully opaque. Without a mask the reader must report it as enabled, whatever was
        // asked for.
        const bool masked = !alphaAsTransparency && layer.hasTransparency;
        const std::int32_t maskEnabled = masked ? (want.maskEnabled == 1 ? 1 : 0) : 1;
        if (info.maskEnabled != maskEnabled) Fail("mask enabled", i, info.maskEnabled);

        const std::int64_t count = ZqPsd_RectWidth(&want.bounds) * ZqPsd_RectHeight(&want.bounds);
        // The extra byte gives an empty layer a non-null buffer; the size passed to the reader is
        // still exactly 4 * count.
        std::vector<std::uint8_t> pixels(static_cast<std::size_t>(4 * count) + 1);
        if (ZqPsdLoad_GetImage(info.index, pixels.data(), static_cast<std::uint32_t>(4 * count),
                               &rect) != ZQPSD_OK) {
            Fail("layer not read", i);
        }
        for (std::int64_t k = 0; k < 4 * count; ++k) {
            // Colours must come back unchanged in every case. Alpha does too, whether it was
            // stored as transparency or as an enabled mask.
            std::uint8_t expected = layer.pixels[static_cast<std::size_t>(k)];
            // A disabled user mask leaves the opaque transparency channel.
            if (k % 4 == 3 && masked && maskEnabled == 0) expected = 255;
            if (pixels[static_cast<std::size_t>(k)] != expected) Fail("layer pixel", i, k);
        }
    }
    // The reader has to let go of the file, because opening it for the next input's document would
    // otherwise fail.
    ZqPsdLoad_Close();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // All runs in the process share this one file; opening the writer truncates it each time.
    static const zqfuzz::MemFile file("zqpsd-fuzz-writer");
    Input in(data, size);
    const std::uint8_t flags = in.Byte();
    const bool alphaAsTransparency = (flags & 1) != 0;
    const bool nullComposite = (flags & 2) != 0;
    const bool noOptions = (flags & 4) != 0;
    // All three bits must be set, so one flag byte in eight leaves out the composite and tests
    // that error.
    const bool skipSetImage = (flags & 0x38) == 0x38;
    const int width = in.Range(1, 48);
    const int height = in.Range(1, 48);
    const int layerCount = in.Range(0, 7);

    // Made even when it will not be passed on, so the flags do not shift the bytes that describe
    // the layers.
    std::vector<std::uint8_t> composite = MakePixels(in, std::int64_t{width} * height);
    std::vector<Layer> layers(static_cast<std::size_t>(layerCount));
    static const char* kBlends[] = {"norm", "mul ", "scrn", "diss", "pass", "over"};
    for (Layer& layer : layers) {
        PsdLayerInfo& info = layer.info;
        const int left = in.Range(-20, 60);
        const int top = in.Range(-20, 60);
        // Widths and heights of 0 make empty layers.
        info.bounds = {left, top, left + in.Range(0, 40), top + in.Range(0, 40)};
        info.groupId = in.I16();
        info.visible = in.Range(0, 2);
        info.opacity = in.Byte();
        std::memcpy(info.blendMode, kBlends[in.Range(0, 5)], 4);
        info.maskEnabled = in.Range(0, 2);
        // The record starts zeroed and the length is at most 67 of 68 bytes, so the terminator is
        // in place. A zero byte from the input is replaced below because it would cut the name
        // short.
        const int nameLength = in.Range(0, ZQPSD_MAX_NAME_LENGTH);
        for (int c = 0; c < nameLength; ++c) {
            const std::uint8_t b = in.Byte();
            info.name[c] = static_cast<char>(b == 0 ? 'z' : b);
        }
        // The bounds must be set by now, as they give the number of pixels.
        layer.pixels =
            MakePixels(in, ZqPsd_RectWidth(&info.bounds) * ZqPsd_RectHeight(&info.bounds));
        for (std::size_t k = 3; k < layer.pixels.size(); k += 4) {
            if (layer.pixels[k] != 255) layer.hasTransparency = true;
        }
    }

    ZqPsdLoad_Close();
    PsdSaveOptions options{};
    options.flags = alphaAsTransparency ? ZQPSD_SAVE_ALPHA_AS_TRANSPARENCY : 0;
    if (ZqPsdSave_Open(file.Path(), 0, noOptions ? nullptr : &options) != ZQPSD_OK) {
        Fail("writer not opened");
    }
    if (!skipSetImage &&
        ZqPsdSave_SetImage(nullComposite ? nullptr : composite.data(), width, height) != 0) {
        Fail("set image");
    }
    // The writer keeps pointers to the pixels until it is closed, so composite and layers must
    // stay unchanged up to that call.
    for (const Layer& layer : layers) {
        if (ZqPsdSave_SetLayer(layer.pixels.data(), &layer.info) != 0) Fail("set layer");
    }
    const std::int32_t closed = ZqPsdSave_Close();
    // Closing must end the writer whether or not the save succeeded, so a second call has to find
    // none open.
    if (ZqPsdSave_Close() != ZQPSD_ERR_NOT_OPEN) Fail("writer left open");
    // Tested before the empty document: with neither a composite call nor layers, the missing
    // composite is the error expected.
    if (skipSetImage) {
        if (closed != ZQPSD_ERR_NO_IMAGE) Fail("close without composite", closed);
        return 0;
    }
    if (layers.empty() && nullComposite) {
        if (closed != ZQPSD_ERR_NOTHING_TO_WRITE) Fail("nothing to write", closed);
        return 0;
    }
    if (closed != ZQPSD_OK) Fail("save failed", closed);

    // Without layers the composite becomes the one layer.
    if (layers.empty()) {
        // maskEnabled stays 0, so where alpha is written as a mask and the composite is not
        // opaque, the layer is expected back with a disabled mask and alpha 255.
        Layer derived;
        derived.info.groupId = -1;
        derived.info.bounds = {0, 0, width, height};
        derived.info.visible = 1;
        std::memcpy(derived.info.blendMode, "norm", 4);
        derived.info.opacity = 255;
        derived.pixels = composite;
        for (std::size_t k = 3; k < composite.size(); k += 4) {
            if (composite[k] != 255) derived.hasTransparency = true;
        }
        layers.push_back(derived);
    }
    // Without options the alpha goes to the transparency channel whatever the flag bit says.
    const bool transparencyChannel = alphaAsTransparency || noOptions;
    ReadBack(file, width, height, transparencyChannel, nullComposite ? nullptr : &composite,
             layers);
    return 0;
}
