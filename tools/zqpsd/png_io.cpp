/*
 * Decodes PNG files into BGRA bitmaps and encodes BGRA pixels as PNG files through libspng, which
 * works in RGBA; SwapRedBlue bridges the two orders. Owning pointers release the file and the
 * context on every way out, including the Failure thrown for any error.
 */
#include "png_io.h"

#include "failure.h"

#include <cstdio>
#include <memory>
#include <spng.h>

namespace zqtool {

namespace {

struct CtxDeleter {
    void operator()(spng_ctx* ctx) const { spng_ctx_free(ctx); }
};
using Ctx = std::unique_ptr<spng_ctx, CtxDeleter>;

// The result of fclose is lost here, which does for reading and for failures; a finished write
// closes the file itself to see it.
struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

[[noreturn]] void Fail(const std::string& path, const std::string& what)
{
    throw Failure{kExitFailed, path + ": " + what};
}

[[noreturn]] void FailPng(const std::string& path, const char* action, int error)
{
    Fail(path, std::string(action) + ": " + spng_strerror(error));
}

}  // namespace

// Swapping twice restores the bytes, so one function serves both directions.
void SwapRedBlue(std::uint8_t* pixels, std::size_t pixelCount)
{
    for (std::size_t i = 0; i < pixelCount; ++i, pixels += 4) {
        const std::uint8_t blue = pixels[0];
        pixels[0] = pixels[2];
        pixels[2] = blue;
    }
}

Bitmap ReadPng(const std::string& path)
{
    File file(std::fopen(path.c_str(), "rb"));
    if (!file) Fail(path, "cannot open the PNG file");
    // Declared after the file and so destroyed before it: the context holds the FILE pointer.
    Ctx ctx(spng_ctx_new(0));
    if (!ctx) Fail(path, "out of memory");

    // Bound what a hostile file can make us allocate: the image by its side
    // limit, ancillary chunks to a few megabytes.
    spng_set_image_limits(ctx.get(), kMaxPngSide, kMaxPngSide);
    // 1u << 24 is 16 MiB, given once for a single chunk and once for the chunks kept in memory.
    spng_set_chunk_limits(ctx.get(), 1u << 24, 1u << 24);
    int error = spng_set_png_file(ctx.get(), file.get());
    if (error) FailPng(path, "cannot read the PNG file", error);

    spng_ihdr ihdr{};
    if ((error = spng_get_ihdr(ctx.get(), &ihdr))) FailPng(path, "not a readable PNG", error);
    std::size_t size = 0;
    // The size is that of the RGBA output, whatever the file's own format: 2 x 3 pixels need 24
    // bytes.
    if ((error = spng_decoded_image_size(ctx.get(), SPNG_FMT_RGBA8, &size))) {
        FailPng(path, "not a readable PNG", error);
    }

    Bitmap bitmap;
    bitmap.width = static_cast<std::int32_t>(ihdr.width);
    bitmap.height = static_cast<std::int32_t>(ihdr.height);
    bitmap.bgra.resize(size);
    // SPNG_DECODE_TRNS turns transparency given by a tRNS chunk into alpha; without it such pixels
    // would come out opaque.
    if ((error = spng_decode_image(ctx.get(), bitmap.bgra.data(), size, SPNG_FMT_RGBA8,
                                   SPNG_DECODE_TRNS))) {
        FailPng(path, "cannot decode the PNG", error);
    }
    SwapRedBlue(bitmap.bgra.data(), size / 4);
    return bitmap;
}

void WritePngInPlace(const std::string& path, std::uint8_t* bgra, std::int32_t width,
                     std::int32_t height)
{
    // Both sides are widened before multiplying: 50000 x 50000 is 2500000000, more than a 32-bit
    // signed integer holds.
    const std::size_t pixelCount =
        static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    // Happens before the file is opened, so the caller's pixels are changed even when writing
    // fails.
    SwapRedBlue(bgra, pixelCount);

    File file(std::fopen(path.c_str(), "wb"));
    if (!file) Fail(path, "cannot create the PNG file");
    Ctx ctx(spng_ctx_new(SPNG_CTX_ENCODER));
    if (!ctx) Fail(path, "out of memory");
    int error = spng_set_png_file(ctx.get(), file.get());
    if (error) FailPng(path, "cannot write the PNG file", error);

    spng_ihdr ihdr{};
    ihdr.width = static_cast<std::uint32_t>(width);
    ihdr.height = static_cast<std::uint32_t>(height);
    ihdr.bit_depth = 8;
    ihdr.color_type = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
    if ((error = spng_set_ihdr(ctx.get(), &ihdr))) FailPng(path, "cannot write the PNG", error);
    // Trying only the Sub and Up row filters halves the time of writing the
    // corpus' layers against trying all five, for files 1% larger.
    spng_set_option(ctx.get(), SPNG_FILTER_CHOICE, SPNG_FILTER_CHOICE_SUB | SPNG_FILTER_CHOICE_UP);
    // SPNG_FMT_PNG says that the pixels already have the format set in the header, 8-bit RGBA.
    // SPNG_ENCODE_FINALIZE also writes the closing IEND chunk.
    if ((error = spng_encode_image(ctx.get(), bgra, pixelCount * 4, SPNG_FMT_PNG,
                                   SPNG_ENCODE_FINALIZE))) {
        FailPng(path, "cannot write the PNG", error);
    }
    // The encoder goes first, while the file it refers to is still open.
    ctx.reset();
    // Buffered bytes may fail to be written only at this point. Releasing the pointer keeps its
    // deleter from closing the file again.
    if (std::fclose(file.release()) != 0) Fail(path, "cannot write the PNG file");
}

}  // namespace zqtool
