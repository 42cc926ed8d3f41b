/*
 * Converts between PNG files and pixel buffers through libspng. Reading checks that the path is a
 * non-empty regular file with a PNG signature, decodes it to RGBA and swaps to the library's byte
 * order. Writing goes the other way into a temporary file, which EncodePngInPlace hands back
 * closed for a later Commit and WritePngInPlace commits at once. Errors from libspng and the
 * system leave as Failure, and the local owners then free the context, the stream and the
 * temporary file.
 */
#include "png_io.h"

#include "failure.h"
#include "file_io.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <spng.h>
#include <sys/stat.h>

namespace zqtool {

namespace {

struct CtxDeleter {
    void operator()(spng_ctx* ctx) const { spng_ctx_free(ctx); }
};
using Ctx = std::unique_ptr<spng_ctx, CtxDeleter>;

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

// Opens a PNG file for reading, or says plainly why it cannot be one.
File OpenPng(const std::string& path)
{
    // O_NONBLOCK keeps the open from waiting for a writer when the path is a FIFO; the file type
    // check below then refuses it.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd.Valid()) FailErrno(path, "", errno);
    struct stat st {};
    if (::fstat(fd.Get(), &st) != 0) FailErrno(path, "", errno);
    if (S_ISDIR(st.st_mode)) FailErrno(path, "", EISDIR);
    if (!S_ISREG(st.st_mode)) Fail(path, "not a regular file");
    if (st.st_size == 0) Fail(path, "empty file");
    static const unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    unsigned char head[8] = {};
    // pread leaves the file offset at 0, so the stream made below still starts at the signature,
    // which libspng reads itself.
    const ssize_t got = ::pread(fd.Get(), head, sizeof head, 0);
    if (got < 0) FailErrno(path, "", errno);
    if (got != 8 || std::memcmp(head, kSignature, 8) != 0) Fail(path, "not a PNG file");
    File file(::fdopen(fd.Get(), "rb"));
    if (!file) FailErrno(path, "", errno);
    // The stream owns the descriptor from here on; releasing it earlier would leak it if fdopen
    // failed.
    fd.Release();
    return file;
}

}  // namespace

// The swap is its own inverse, so one function serves both directions: 10, 20, 30, 255 becomes 30,
// 20, 10, 255 and back.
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
    // Declared before ctx, so that it is closed after the context that reads from it is freed.
    File file = OpenPng(path);
    Ctx ctx(spng_ctx_new(0));
    if (!ctx) Fail(path, "out of memory");

    // Bound what a hostile file can make us allocate: the image by its side
    // limit, ancillary chunks to a few megabytes.
    spng_set_image_limits(ctx.get(), kMaxPngSide, kMaxPngSide);
    spng_set_chunk_limits(ctx.get(), 1u << 24, 1u << 24);
    int error = spng_set_png_file(ctx.get(), file.get());
    if (error) FailPng(path, "cannot read the PNG file", error);

    spng_ihdr ihdr{};
    if ((error = spng_get_ihdr(ctx.get(), &ihdr))) FailPng(path, "not a readable PNG", error);
    std::size_t size = 0;
    if ((error = spng_decoded_image_size(ctx.get(), SPNG_FMT_RGBA8, &size))) {
        FailPng(path, "not a readable PNG", error);
    }

    Bitmap bitmap;
    bitmap.width = static_cast<std::int32_t>(ihdr.width);
    bitmap.height = static_cast<std::int32_t>(ihdr.height);
    bitmap.bgra.resize(size);
    // SPNG_DECODE_TRNS turns the transparency of a tRNS chunk into alpha; without it such pixels
    // would come out opaque.
    if ((error = spng_decode_image(ctx.get(), bitmap.bgra.data(), size, SPNG_FMT_RGBA8,
                                   SPNG_DECODE_TRNS))) {
        FailPng(path, "cannot decode the PNG", error);
    }
    SwapRedBlue(bitmap.bgra.data(), size / 4);
    return bitmap;
}

TempFile EncodePngInPlace(const std::string& target, const PngPixels& pixels, int level)
{
    const std::size_t sampleCount =
        static_cast<std::size_t>(pixels.width) * static_cast<std::size_t>(pixels.height) * 4;
    // libspng takes 16-bit samples in the host's byte order (its
    // SPNG_FMT_PNG) and writes them big-endian, as PNG stores them.
    if (pixels.depth != 16) SwapRedBlue(pixels.samples, sampleCount / 4);

    TempFile file = TempFile::Replacing(target, target);
    Ctx ctx(spng_ctx_new(SPNG_CTX_ENCODER));
    if (!ctx) Fail(target, "out of memory");
    int error = spng_set_png_file(ctx.get(), file.Stream());
    if (error) FailPng(target, "cannot write the PNG", error);

    spng_ihdr ihdr{};
    ihdr.width = static_cast<std::uint32_t>(pixels.width);
    ihdr.height = static_cast<std::uint32_t>(pixels.height);
    ihdr.bit_depth = static_cast<std::uint8_t>(pixels.depth);
    ihdr.color_type = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
    if ((error = spng_set_ihdr(ctx.get(), &ihdr))) FailPng(target, "cannot write the PNG", error);
    if (pixels.linear) {
        // Gamma 1.0, in PNG's units of 1/100000.
        if ((error = spng_set_gama_int(ctx.get(), 100000))) {
            FailPng(target, "cannot write the PNG", error);
        }
    }
    // Trying only the Sub and Up row filters halves the time of writing the
    // corpus' layers against trying all five, for files 1% larger.
    spng_set_option(ctx.get(), SPNG_FILTER_CHOICE, SPNG_FILTER_CHOICE_SUB | SPNG_FILTER_CHOICE_UP);
    if (level >= 0) spng_set_option(ctx.get(), SPNG_IMG_COMPRESSION_LEVEL, level);
    // Bytes, not samples: 10 x 5 pixels are 200 samples, which take 200 bytes at depth 8 and 400
    // at depth 16.
    const std::size_t bytes = sampleCount * static_cast<std::size_t>(pixels.depth / 8);
    // Cleared so that a leftover errno is not reported for a failed write; if it is still 0 then,
    // EIO stands in.
    errno = 0;
    error = spng_encode_image(ctx.get(), pixels.samples, bytes, SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE);
    // A failed write leaves its errno, and spng only its own failure.
    if (error != 0 && std::ferror(file.Stream())) FailErrno(target, "", errno != 0 ? errno : EIO);
    if (error) FailPng(target, "cannot write the PNG", error);
    // The encoder goes before the stream it was given is closed.
    ctx.reset();
    if (const int modeError = file.SetMode(DefaultFileMode())) FailErrno(target, "", modeError);
    // Closing flushes the last buffered bytes, so a write error can still surface here.
    if (const int closeError = file.Close()) FailErrno(target, "", closeError);
    return file;
}

void WritePngInPlace(const std::string& target, const PngPixels& pixels, int level)
{
    TempFile file = EncodePngInPlace(target, pixels, level);
    if (const int error = file.Commit()) FailErrno(target, "", error);
}

}  // namespace zqtool
