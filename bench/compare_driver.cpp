// The library's contenders in bench/compare, through the public C interface
// only. Each job prints one report line (compare_report.h).
//
//   compare_driver read fresh FILE.psd   open, every GetImageInfo, every
//                                        GetImage (composite and layers),
//                                        close, into host buffers allocated
//                                        before the clock starts and never
//                                        touched: the first touch is timed
//   compare_driver read warm FILE.psd    the same into buffers already
//                                        written once
//   compare_driver write DOC_DIR OUT.psd the document of DOC_DIR/images.tsv
//                                        written from pixels in memory
//   compare_driver dump FILE.psd OUT_DIR every image as RGBA and images.tsv,
//                                        for the pixel check
//   compare_driver render FILE.psd       open the document (the document
//                                        API), render the whole canvas from
//                                        its layers (zqpsd_render) into an
//                                        RGBA host buffer allocated before
//                                        the clock starts, close
#include "compare_images.h"
#include "compare_report.h"
#include "zqpsd.h"
#include "zqpsd_document.h"

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

namespace {

using namespace bench;

// Runs one job per process, chosen by main from the command line. Read, Write and Render first
// prepare what they need (sizes, buffers, pixels in memory), then construct a Stopwatch, make the
// library calls and pass the seconds and a byte count to Report; Dump is not timed. The load calls
// take no document handle, so the open file is shared state, and ImageSizes closes it before Read
// opens it again. A status other than ZQPSD_OK ends the process inside Check through Fail, with
// exit code 1, so code after a Check runs only on success.
void Check(std::int32_t status, const char* what)
{
    if (status != ZQPSD_OK) {
        Fail(std::string(what) + " failed: status " + std::to_string(status) + " (" +
             ZqPsd_StatusText(status) + ")");
    }
}

// Borrows ImageEntry's arithmetic so that the driver and the image list agree on sizes: bounds of
// 100 x 50 give 4 * 100 * 50 = 20000 bytes, and an empty or inverted rectangle gives 0.
std::size_t ImageBytes(const RECT& bounds)
{
    ImageEntry entry;
    entry.bounds = bounds;
    return entry.Bytes();
}

// The byte sizes of the composite and of every layer, in the order the read
// job decodes them.
std::vector<std::size_t> ImageSizes(const char* path)
{
    Check(ZqPsdLoad_Open(path, 30001, nullptr), "open");
    std::vector<std::size_t> sizes;
    // Index -1 is the composite, so a file with 3 layers yields 4 sizes, and layer i has its size
    // at position i + 1.
    for (std::int32_t i = -1; i < ZqPsdLoad_GetLayerCount(); ++i) {
        PsdLayerInfo info{};
        info.index = i;
        Check(ZqPsdLoad_GetImageInfo(&info), "GetImageInfo");
        sizes.push_back(ImageBytes(info.bounds));
    }
    ZqPsdLoad_Close();
    return sizes;
}

// Pairs free with the malloc that fills each Buffer. A std::vector would write zeros into its
// storage, and the fresh job depends on memory nobody has written yet.
struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
using Buffer = std::unique_ptr<std::uint8_t, FreeDeleter>;

// Gets the sizes in a separate open and close, so that allocation, and for a warm run the first
// write to the buffers, is over before the clock starts. The timed part then repeats the whole
// sequence from open to close.
int Read(const char* path, bool warm)
{
    const std::vector<std::size_t> sizes = ImageSizes(path);
    std::vector<Buffer> buffers;
    std::size_t total = 0;
    for (std::size_t size : sizes) {
        // malloc(0) may return null, which the next line would take for exhausted memory; an empty
        // layer therefore gets one byte.
        buffers.emplace_back(static_cast<std::uint8_t*>(std::malloc(size > 0 ? size : 1)));
        if (!buffers.back()) Fail("out of memory");
        if (warm) std::memset(buffers.back().get(), 0, size);
        total += size;
    }

    Stopwatch watch;
    Check(ZqPsdLoad_Open(path, 30001, nullptr), "open");
    const std::int32_t count = ZqPsdLoad_GetLayerCount();
    // The buffers were sized from the first open. A different count now would make buffers[i + 1]
    // run past the end or leave images out of the total.
    if (count < 0 || static_cast<std::size_t>(count) + 1 != sizes.size()) Fail("layer count");
    for (std::int32_t i = -1; i < count; ++i) {
        PsdLayerInfo info{};
        info.index = i;
        Check(ZqPsdLoad_GetImageInfo(&info), "GetImageInfo");
        RECT rect;
        Check(ZqPsdLoad_GetImage(i, buffers[i + 1].get(),
                                 static_cast<std::uint32_t>(ImageBytes(info.bounds)), &rect),
              "GetImage");
    }
    ZqPsdLoad_Close();
    // The seconds are read after the close, so closing is part of the figure. The total is the sum
    // of the decoded image sizes, not the size of the file.
    Report(watch.Seconds(), total);
    return 0;
}

int Dump(const char* path, const std::string& dir)
{
    std::filesystem::create_directories(dir);
    Check(ZqPsdLoad_Open(path, 30001, nullptr), "open");
    PsdLayerInfo composite{};
    composite.index = -1;
    Check(ZqPsdLoad_GetImageInfo(&composite), "GetImageInfo");
    ImageList list;
    list.width = composite.bounds.right;
    list.height = composite.bounds.bottom;
    for (std::int32_t i = -1; i < ZqPsdLoad_GetLayerCount(); ++i) {
        PsdLayerInfo info{};
        info.index = i;
        Check(ZqPsdLoad_GetImageInfo(&info), "GetImageInfo");
        // The spare byte keeps data() pointing at real storage when a layer is empty. The size
        // given to GetImage leaves it out, and pop_back removes it before the pixels are swapped
        // and written.
        Bytes pixels(ImageBytes(info.bounds) + 1);
        RECT rect{};
        Check(ZqPsdLoad_GetImage(i, pixels.data(), static_cast<std::uint32_t>(pixels.size() - 1),
                                 &rect),
              "GetImage");
        pixels.pop_back();
        // The library's pixels have blue first here, while the files hold RGBA; Write makes the
        // same swap in the other direction.
        SwapRedBlue(pixels.data(), pixels.size());
        // Takes the rectangle that GetImage filled in. Starting the loop at -1 puts the composite
        // first in the list, as the images.tsv format wants.
        ImageEntry entry{i, rect, i < 0 ? "composite.rgba" : "layer-" + std::to_string(i) + ".rgba",
                         info.name};
        WriteFile(dir + "/" + entry.file, pixels.data(), pixels.size());
        list.images.push_back(entry);
    }
    ZqPsdLoad_Close();
    WriteImageList(dir, list);
    return 0;
}

// Loads and swaps all pixels before the clock starts, so reading the source files is not counted.
// Images are saved in list order, and a negative index selects the composite call.
int Write(const std::string& dir, const char* out)
{
    const ImageList list = ReadImageList(dir);
    std::vector<Bytes> pixels;
    for (const ImageEntry& image : list.images) {
        pixels.push_back(ReadFile(dir + "/" + image.file));
        // SetLayer gets a pointer and bounds but no byte count, so a file of another length has to
        // be rejected here, before its pixels are handed over.
        if (pixels.back().size() != image.Bytes()) Fail(image.file + ": wrong size");
        SwapRedBlue(pixels.back().data(), pixels.back().size());
    }

    Stopwatch watch;
    Check(ZqPsdSave_Open(out, 0, nullptr), "ZqPsdSave_Open");
    for (std::size_t k = 0; k < list.images.size(); ++k) {
        const ImageEntry& image = list.images[k];
        if (image.index < 0) {
            Check(ZqPsdSave_SetImage(pixels[k].data(), list.width, list.height),
                  "ZqPsdSave_SetImage");
            continue;
        }
        PsdLayerInfo info{};
        info.bounds = image.bounds;
        // snprintf cuts a name that is too long for the field and still terminates it.
        std::snprintf(info.name, sizeof info.name, "%s", image.name.c_str());
        // The four characters are copied without a terminator: this is PSD's blend mode key for
        // normal.
        std::memcpy(info.blendMode, "norm", 4);
        info.visible = 1;
        info.opacity = 255;
        info.maskEnabled = 1;
        Check(ZqPsdSave_SetLayer(pixels[k].data(), &info), "ZqPsdSave_SetLayer");
    }
    Check(ZqPsdSave_Close(), "ZqPsdSave_Close");
    // Stops the clock after the close and before file_size, so that looking up the size of the
    // output is not timed.
    const double seconds = watch.Seconds();
    Report(seconds, std::filesystem::file_size(out));
    return 0;
}

// Opens the document twice: once off the clock to learn the canvas size, then again on the clock,
// so that the figure covers open, render and close.
int Render(const char* path)
{
    zqpsd_document* doc = nullptr;
    Check(zqpsd_open_file(path, &doc), "zqpsd_open_file");
    zqpsd_document_info info{};
    Check(zqpsd_get_document_info(doc, &info), "zqpsd_get_document_info");
    zqpsd_close(doc);
    // Rows are packed without padding: a 1000 x 600 canvas has a stride of 4000 and a size of
    // 2400000 bytes. The casts come before the multiplications so that these are done in size_t.
    const std::size_t stride = static_cast<std::size_t>(info.width) * 4;
    const std::size_t size = stride * static_cast<std::size_t>(info.height);
    const Buffer pixels(static_cast<std::uint8_t*>(std::malloc(size > 0 ? size : 1)));
    if (!pixels) Fail("out of memory");

    Stopwatch watch;
    Check(zqpsd_open_file(path, &doc), "zqpsd_open_file");
    zqpsd_render_options options{};
    options.struct_size = sizeof options;
    options.layer = -1;
    options.flags = ZQPSD_PIXELS_RGBA;
    Check(zqpsd_render(doc, &options, pixels.get(), stride, size), "zqpsd_render");
    zqpsd_close(doc);
    Report(watch.Seconds(), size);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string mode = argc > 1 ? argv[1] : "";
    // The argument count is tested before argv[2] is compared, so a short command line falls
    // through to the usage text. That path returns 2, while a failed job exits with 1.
    if (mode == "read" && argc == 4 &&
        (std::strcmp(argv[2], "fresh") == 0 || std::strcmp(argv[2], "warm") == 0)) {
        return Read(argv[3], std::strcmp(argv[2], "warm") == 0);
    }
    if (mode == "write" && argc == 4) return Write(argv[2], argv[3]);
    if (mode == "dump" && argc == 4) return Dump(argv[2], argv[3]);
    if (mode == "render" && argc == 3) return Render(argv[2]);
    std::fprintf(stderr,
                 "usage: %s read fresh|warm FILE.psd | write DOC_DIR OUT.psd | dump FILE.psd "
                 "OUT_DIR | render FILE.psd\n",
                 argv[0]);
    return 2;
}
