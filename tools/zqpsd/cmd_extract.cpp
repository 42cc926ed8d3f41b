// zqpsd extract: layers and the composite as PNG files, with a manifest of
// where each one lies in the document.
#include "commands.h"
#include "document.h"
#include "extract_folder.h"
#include "failure.h"
#include "input_file.h"
#include "manifest.h"
#include "matte.h"
#include "png_io.h"
#include "png_pool.h"
#include "progress.h"
#include "text.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace zqtool {

const char* const kExtractHelp =
    "usage: zqpsd extract FILE.psd OUTDIR [--layer N]... [--canvas] [--trim]\n"
    "                     [--composite-only] [--keep-going] [--jobs N]\n"
    "                     [--png-level N]\n"
    "\n"
    "Writes every layer (or the chosen ones) and the composite as RGBA PNG files\n"
    "into OUTDIR, named by layer index and a file-safe form of the layer name\n"
    "(layer-003-Name.png, composite.png), and OUTDIR/manifest.json with each\n"
    "image's rectangle in the document and each layer's information, from\n"
    "which 'zqpsd create --manifest' builds the document again. FILE.psd may\n"
    "be '-' for standard input.\n"
    "\n"
    "A layer's pixels are its own: opacity, blend mode and visibility are not\n"
    "applied (they are in the manifest). The composite is the document's\n"
    "merged image, its colour taken back from the white that PSD files blend\n"
    "partly transparent merged pixels with.\n"
    "\n"
    "  --layer N          extract layer N (0-based; repeatable) instead of all\n"
    "  --canvas           cut each layer to the document's canvas\n"
    "  --trim             trim each layer to the smallest rectangle that holds\n"
    "                     every pixel of alpha 2 or more (alpha 0 and 1 count\n"
    "                     as transparent); a layer whose pixels of alpha 2 or\n"
    "                     more lie in fewer than two columns or fewer than two\n"
    "                     rows (a single pixel, one row, one column, or none\n"
    "                     at all) is kept whole. With --canvas, the cut comes\n"
    "                     first.\n"
    "  --composite-only   extract only the composite\n"
    "  --keep-going       extract every image that can be, record each failure\n"
    "                     with its status in the manifest, and exit 1 if any\n"
    "                     failed\n"
    "  --jobs N           encode the PNG files on N threads (default: the\n"
    "                     number of processors, at most 8)\n"
    "  --png-level N      zlib compression level of the PNG files, 0 (fastest,\n"
    "                     largest) to 9 (slowest, smallest); default libspng's\n"
    "\n"
    "A layer left empty (nothing of it inside the canvas, or an empty\n"
    "rectangle) gets no PNG; its manifest entry has \"file\": null.\n"
    "\n"
    "OUTDIR changes only when the run succeeds: each PNG is written under a\n"
    "temporary name, then the PNGs and the manifest take their names, and the\n"
    "PNGs that OUTDIR's previous manifest listed and this run did not write\n"
    "are removed. A run that fails removes everything it made, OUTDIR too if\n"
    "it made it. With --keep-going the images that did extract are kept.\n";

namespace {

struct ExtractOptions {
    std::string source;
    std::string outDir;
    std::vector<std::int64_t> layers;
    bool allLayers = true;
    bool canvas = false;
    bool trim = false;
    bool keepGoing = false;
    int jobs = PngPool::DefaultThreads();
    int pngLevel = kDefaultPngLevel;
};

ExtractOptions ParseOptions(ArgList& args)
{
    ExtractOptions options;
    bool compositeOnly = false;
    std::vector<std::string> positional;
    while (!args.Done()) {
        const Arg arg = args.Take();
        if (!arg.option) {
            positional.push_back(arg.text);
        } else if (arg.text == "--layer") {
            const std::string value = args.TakeValue(arg);
            const auto index = ParseInteger(value, 0, INT32_MAX);
            if (!index) args.Fail("--layer needs a layer index, 0 or more: '" + value + "'");
            options.allLayers = false;
            bool seen = false;
            for (const std::int64_t i : options.layers) seen = seen || i == *index;
            if (!seen) options.layers.push_back(*index);
        } else if (arg.text == "--canvas") {
            options.canvas = true;
        } else if (arg.text == "--trim") {
            options.trim = true;
        } else if (arg.text == "--composite-only") {
            compositeOnly = true;
        } else if (arg.text == "--keep-going") {
            options.keepGoing = true;
        } else if (arg.text == "--jobs") {
            options.jobs = static_cast<int>(IntegerValue(args, arg, 1, 256));
        } else if (arg.text == "--png-level") {
            options.pngLevel = static_cast<int>(IntegerValue(args, arg, 0, 9));
        } else {
            args.Fail("unknown option '" + arg.text + "'");
        }
    }
    if (positional.size() < 2) args.Fail("needs a PSD file and an output directory");
    if (positional.size() > 2) args.Fail("unexpected argument '" + positional[2] + "'");
    if (compositeOnly && !options.allLayers)
        args.Fail("--composite-only and --layer exclude each other");
    if (compositeOnly) options.allLayers = false;
    options.source = positional[0];
    options.outDir = positional[1];
    return options;
}

std::string LayerFileName(const PsdLayerInfo& info, std::int32_t layerCount)
{
    const int digits =
        layerCount > 1000 ? static_cast<int>(std::to_string(layerCount - 1).size()) : 3;
    char number[16];
    std::snprintf(number, sizeof number, "%0*d", digits, info.index);
    const std::string safe = FileSafeName({info.name, strnlen(info.name, sizeof info.name)});
    return "layer-" + std::string(number) + (safe.empty() ? "" : "-" + safe) + ".png";
}

// One extract run: the images are decoded here, one after the other, and
// encoded by the pool; the manifest collects where each one went.
class Extraction {
public:
    Extraction(const ExtractOptions& options, const Document& doc)
        : options_(options),
          doc_(doc),
          folder_(options.outDir),
          progress_("extracting"),
          pool_(options.jobs, options.pngLevel,
                [this](PngPool::Result r) { Encoded(std::move(r)); })
    {
        manifest_.source = doc.Input().Name();
        manifest_.width = doc.Width();
        manifest_.height = doc.Height();
        manifest_.canvas = options.canvas;
        manifest_.trim = options.trim;
    }

    // Returns the exit status; throws the first failure unless keeping going.
    int Run(const std::vector<std::int32_t>& layers)
    {
        slots_ = layers.size() + 1;
        manifest_.layers.resize(layers.size());
        for (std::size_t n = 0; n < layers.size() && !Stopped(); ++n) {
            ManifestLayer& entry = manifest_.layers[n];
            Extract(n, layers[n], entry.image, &entry.info);
        }
        if (!Stopped()) Extract(layers.size(), -1, manifest_.composite, nullptr);
        pool_.Finish();
        if (firstFailure_ && !options_.keepGoing) throw *firstFailure_;
        folder_.Commit(ManifestJson(manifest_));
        progress_.Finish();
        return failures_ == 0 ? 0 : kExitFailed;
    }

private:
    bool Stopped() const { return !options_.keepGoing && pool_.Failed(); }

    ManifestImage& ImageOf(std::size_t slot)
    {
        return slot < manifest_.layers.size() ? manifest_.layers[slot].image : manifest_.composite;
    }

    void Extract(std::size_t slot, std::int32_t index, ManifestImage& image, PsdLayerInfo* info)
    {
        try {
            if (info != nullptr) *info = doc_.Info(index);
            RECT rect = doc_.Decode(index, pixels_);
            if (!RectIsEmpty(rect) && index >= 0) {
                const RECT canvas{0, 0, doc_.Width(), doc_.Height()};
                if (options_.canvas) ZqPsd_UnderScan(pixels_.data(), &rect, &canvas);
                if (options_.trim) ZqPsd_Minimize(pixels_.data(), &rect);
            }
            image.bounds = rect;
            if (RectIsEmpty(rect)) {
                Step(2);
                return;
            }
            const std::size_t size = static_cast<std::size_t>(RectWidth(rect) * RectHeight(rect));
            if (index < 0) UnmatteFromWhite(pixels_.data(), size);
            const std::string name =
                info != nullptr ? LayerFileName(*info, doc_.LayerCount()) : "composite.png";
            image.file = name;
            pixels_.resize(size * 4);
            std::vector<std::uint8_t> pixels;
            pixels.swap(pixels_);
            Step(1);
            pool_.Submit({slot, folder_.PathOf(name), std::move(pixels),
                          static_cast<std::int32_t>(RectWidth(rect)),
                          static_cast<std::int32_t>(RectHeight(rect))});
        } catch (const Failure& failure) {
            if (!options_.keepGoing) throw;
            const std::lock_guard<std::mutex> hold(lock_);
            Record(image, failure);
            Step(2);
        }
    }

    // On a worker thread, one call at a time.
    void Encoded(PngPool::Result result)
    {
        ManifestImage& image = ImageOf(result.slot);
        if (result.failure) {
            const std::lock_guard<std::mutex> hold(lock_);
            Record(image, *result.failure);
        } else {
            folder_.Stage(*image.file, std::move(result.file));
        }
        Step(1);
    }

    // Under lock_.
    void Record(ManifestImage& image, const Failure& failure)
    {
        ++failures_;
        if (!firstFailure_) firstFailure_ = failure;
        image.file.reset();
        ImageFailure& reason = image.failure.emplace();
        if (failure.status != ZQPSD_OK) reason.status = failure.status;
        reason.message = failure.reason.empty() ? failure.message : failure.reason;
        if (options_.keepGoing) progress_.Print("zqpsd extract: " + failure.message);
    }

    void Step(int units)
    {
        const int done = steps_ += units;
        progress_.Update(static_cast<int>(static_cast<std::size_t>(done) * 50 / slots_));
    }

    const ExtractOptions& options_;
    const Document& doc_;
    Manifest manifest_;
    ExtractFolder folder_;
    ProgressBar progress_;
    std::mutex lock_;
    std::optional<Failure> firstFailure_;
    int failures_ = 0;
    std::atomic<int> steps_{0};
    std::size_t slots_ = 1;
    std::vector<std::uint8_t> pixels_;
    PngPool pool_;  // last: its workers end before anything they use
};

}  // namespace

int RunExtract(ArgList& args)
{
    const ExtractOptions options = ParseOptions(args);
    const InputFile input(options.source);
    const Document doc(input);

    std::vector<std::int32_t> layers;
    if (options.allLayers) {
        for (std::int32_t i = 0; i < doc.LayerCount(); ++i) layers.push_back(i);
    }
    for (const std::int64_t index : options.layers) {
        doc.CheckLayerIndex(index);
        layers.push_back(static_cast<std::int32_t>(index));
    }
    Extraction extraction(options, doc);
    return extraction.Run(layers);
}

}  // namespace zqtool
