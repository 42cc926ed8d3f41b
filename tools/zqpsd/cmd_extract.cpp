// zqpsd extract: layers and the composite as PNG files, with a manifest of
// where each one lies in the document.
#include "commands.h"
#include "document.h"
#include "extract.h"
#include "extract_folder.h"
#include "failure.h"
#include "flatten.h"
#include "input_file.h"
#include "manifest.h"
#include "pixel_limit.h"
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
    "                     [--png-level N] [--flatten] [--max-pixels N]\n"
    "\n"
    "Writes every layer (or the chosen ones) and the composite as RGBA PNG files\n"
    "into OUTDIR, named by layer index and a file-safe form of the layer name\n"
    "(layer-003-Name.png, composite.png; the name in full Unicode, characters\n"
    "that file names cannot hold as '_'), and OUTDIR/manifest.json with each\n"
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
    "  --flatten          when the document's merged image is a placeholder\n"
    "                     (saved without one), make composite.png from the\n"
    "                     visible layers, blended in order with the normal\n"
    "                     blend mode and their opacity (masks applied); a\n"
    "                     warning names the layers whose other blend modes\n"
    "                     this does not render\n"
    "  --max-pixels N     refuse a document whose canvas or any layer to extract\n"
    "                     has more than N pixels (default 268435456, 16384 x\n"
    "                     16384), before decoding anything; 0 lifts the limit\n"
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

ExtractOptions ParseOptions(ArgList& args)
{
    ExtractOptions options;
    options.maxPixels = kDefaultMaxPixels;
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
        } else if (arg.text == "--flatten") {
            options.flatten = true;
        } else if (arg.text == "--jobs") {
            options.jobs = static_cast<int>(IntegerValue(args, arg, 1, 256));
        } else if (arg.text == "--png-level") {
            options.pngLevel = static_cast<int>(IntegerValue(args, arg, 0, 9));
        } else if (arg.text == "--max-pixels") {
            options.maxPixels = IntegerValue(args, arg, 0, INT64_MAX);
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

std::string LayerFileName(const LayerInfo& info, std::int32_t layerCount)
{
    const int digits =
        layerCount > 1000 ? static_cast<int>(std::to_string(layerCount - 1).size()) : 3;
    char number[16];
    std::snprintf(number, sizeof number, "%0*d", digits, info.index);
    const std::string safe = FileSafeNameUtf8(info.name);
    return "layer-" + std::string(number) + (safe.empty() ? "" : "-" + safe) + ".png";
}

// The visible pixel layers (inside visible groups) blended in file order
// with the normal blend mode and their opacity, into pixels; returns the
// canvas. `ignored` receives the layers whose blend mode this leaves out.
RECT FlattenLayers(const Document& doc, std::vector<std::uint8_t>& pixels,
                   std::vector<std::string>& ignored)
{
    Bitmap canvas = BlankCanvas(doc.Width(), doc.Height());
    std::vector<LayerInfo> infos;
    for (std::int32_t i = 0; i < doc.LayerCount(); ++i) infos.push_back(doc.Info(i));
    const auto shown = [&](const LayerInfo& info) {
        for (std::int32_t at = info.index; at >= 0;
             at = infos[static_cast<std::size_t>(at)].parent) {
            if (!infos[static_cast<std::size_t>(at)].visible) return false;
        }
        return true;
    };
    std::vector<std::uint8_t> layer;
    for (const LayerInfo& info : infos) {
        if (!shown(info)) continue;
        const bool group = info.kind == ZQPSD_LAYER_GROUP_START;
        if ((group && info.blendMode != "pass" && info.blendMode != "norm") ||
            (info.kind == ZQPSD_LAYER_PIXEL && info.blendMode != "norm")) {
            ignored.push_back(std::string(group ? "group " : "layer ") +
                              std::to_string(info.index) + " '" + info.name + "' (" +
                              info.blendMode + ")");
        }
        if (info.kind != ZQPSD_LAYER_PIXEL || RectIsEmpty(info.bounds)) continue;
        const RECT rect = doc.Decode(info.index, layer);
        BlendNormal(canvas, layer.data(), rect, info.opacity);
    }
    pixels = std::move(canvas.bgra);
    return RECT{0, 0, doc.Width(), doc.Height()};
}

// One extract run: the images are decoded here, one after the other, and
// encoded by the pool; the manifest collects where each one went.
class Extraction {
public:
    Extraction(const ExtractOptions& options, const Document& doc,
               std::vector<std::string>* messages)
        : options_(options),
          doc_(doc),
          messages_(messages),
          folder_(options.outDir),
          progress_("extracting", messages == nullptr),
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
        if (!ignoredBlends_.empty()) {
            std::string list;
            for (const std::string& layer : ignoredBlends_) {
                list += (list.empty() ? "" : ", ") + layer;
            }
            Say("warning: " + doc_.Label() +
                ": the flattened composite draws every layer with the normal blend mode, not " +
                list);
        }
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

    void Extract(std::size_t slot, std::int32_t index, ManifestImage& image, LayerInfo* info)
    {
        try {
            if (info != nullptr) *info = doc_.Info(index);
            RECT rect = index < 0 ? CompositeImage(doc_, options_.flatten, pixels_, ignoredBlends_)
                                  : doc_.Decode(index, pixels_);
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
        if (options_.keepGoing) Say(failure.message);
    }

    // A line for standard error, or for the caller's messages.
    void Say(const std::string& line)
    {
        if (messages_ != nullptr) {
            messages_->push_back(line);
        } else {
            progress_.Print("zqpsd extract: " + line);
        }
    }

    void Step(int units)
    {
        const int done = steps_ += units;
        progress_.Update(static_cast<int>(static_cast<std::size_t>(done) * 50 / slots_));
    }

    const ExtractOptions& options_;
    const Document& doc_;
    std::vector<std::string>* messages_;
    Manifest manifest_;
    ExtractFolder folder_;
    ProgressBar progress_;
    std::mutex lock_;
    std::optional<Failure> firstFailure_;
    int failures_ = 0;
    std::atomic<int> steps_{0};
    std::size_t slots_ = 1;
    std::vector<std::uint8_t> pixels_;
    std::vector<std::string> ignoredBlends_;
    PngPool pool_;  // last: its workers end before anything they use
};

}  // namespace

RECT CompositeImage(const Document& doc, bool flatten, std::vector<std::uint8_t>& pixels,
                    std::vector<std::string>& ignored)
{
    if (flatten && !doc.HasRealComposite()) return FlattenLayers(doc, pixels, ignored);
    // The library gives the merged image's colour straight, taken back from
    // white.
    return doc.Decode(-1, pixels);
}

int ExtractDocument(const ExtractOptions& options, std::vector<std::string>* messages)
{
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
    CheckPixelLimit(doc, layers, options.maxPixels);
    Extraction extraction(options, doc, messages);
    return extraction.Run(layers);
}

int RunExtract(ArgList& args)
{
    return ExtractDocument(ParseOptions(args));
}

}  // namespace zqtool
