// `zqpsd extract`: layers and the composite as PNG files, with a manifest of
// where each one lies in the document.
#include "extract.h"

#include "document.h"
#include "extract_folder.h"
#include "failure.h"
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
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace zqtool {

namespace {

// Keeps of an image of `from` (bytes per pixel each) the part `to` inside
// it, rows moved up in place.
void CropInPlace(std::vector<std::uint8_t>& pixels, const RECT& from, const RECT& to,
                 std::size_t bytes)
{
    // `to` must lie inside `from`; otherwise the offsets below would wrap as unsigned numbers or
    // the copy would read past the image.
    const auto fromRow = static_cast<std::size_t>(RectWidth(from)) * bytes;
    const auto toRow = static_cast<std::size_t>(RectWidth(to)) * bytes;
    const auto left = static_cast<std::size_t>(std::int64_t{to.left} - from.left) * bytes;
    const auto top = static_cast<std::size_t>(std::int64_t{to.top} - from.top);
    // Rows go from the top down, and no row's target lies after its source, so a row is never
    // overwritten before it has been moved. memmove is needed because the two can overlap. Cutting
    // a 60 x 40 image at 8 bytes per pixel to the 40 columns from column 10 copies row 1 from byte
    // 560 to byte 320.
    for (std::size_t y = 0; y < static_cast<std::size_t>(RectHeight(to)); ++y) {
        std::memmove(pixels.data() + y * toRow, pixels.data() + (top + y) * fromRow + left, toRow);
    }
    pixels.resize(toRow * static_cast<std::size_t>(RectHeight(to)));
}

// The zero-padded index makes names sort in layer order and keeps layers with equal names apart.
// Index 7 with the safe name "Sky" gives "layer-007-Sky.png"; an empty safe name gives
// "layer-007.png".
std::string LayerFileName(const LayerInfo& info, std::int32_t layerCount)
{
    // Sized for the highest index, not the count: 1000 layers end at 999 and need 3 digits, 1001
    // end at 1000 and need 4.
    const int digits =
        layerCount > 1000 ? static_cast<int>(std::to_string(layerCount - 1).size()) : 3;
    char number[16];
    std::snprintf(number, sizeof number, "%0*d", digits, info.index);
    const std::string safe = FileSafeNameUtf8(info.name);
    return "layer-" + std::string(number) + (safe.empty() ? "" : "-" + safe) + ".png";
}

// One extract run: the images are decoded here, one after the other, and
// encoded by the pool; the manifest collects where each one went.
class Extraction {
public:
    // Holds options and doc by reference, so both must outlive the run. The pool's callback
    // captures `this`, and pool_ is initialised last, once the lock, counters and folder that
    // Encoded uses exist.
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
        manifest_.version = doc.Format().version;
        manifest_.mode = doc.Format().mode;
        manifest_.depth = doc.Format().depth;
        manifest_.canvas = options.canvas;
        manifest_.trim = options.trim;
    }

    // Returns the exit status; throws the first failure unless keeping going.
    int Run(const std::vector<std::int32_t>& layers)
    {
        // One slot for each layer and a last one for the composite; the slot number is how a
        // result finds its way back to its manifest entry.
        slots_ = layers.size() + 1;
        // Sized once, before anything is submitted: Extract holds references into this vector
        // while workers reach it through ImageOf, and growing it later would move the entries
        // under them.
        manifest_.layers.resize(layers.size());
        for (std::size_t n = 0; n < layers.size() && !Stopped(); ++n) {
            ManifestLayer& entry = manifest_.layers[n];
            Extract(n, layers[n], entry.image, &entry.info);
        }
        if (!Stopped()) Extract(layers.size(), -1, manifest_.composite, nullptr);
        if (!flattenWarning_.empty()) Say("warning: " + doc_.Label() + ": " + flattenWarning_);
        pool_.Finish();
        // Thrown before Commit, so a failed run without keepGoing never commits its folder. With
        // keepGoing the manifest is committed with the failures written in it, and the exit status
        // tells of them.
        if (firstFailure_ && !options_.keepGoing) throw *firstFailure_;
        folder_.Commit(ManifestJson(manifest_));
        progress_.Finish();
        return failures_ == 0 ? 0 : kExitFailed;
    }

private:
    // Asks only about encoding, since a failure to decode without keepGoing leaves Run as an
    // exception.
    bool Stopped() const { return !options_.keepGoing && pool_.Failed(); }

    ManifestImage& ImageOf(std::size_t slot)
    {
        return slot < manifest_.layers.size() ? manifest_.layers[slot].image : manifest_.composite;
    }

    // Decodes one image and hands it to the pool. Each image accounts for two units of progress:
    // one when it is decoded and one when Encoded gets its result, or both at once when there is
    // nothing to encode. With keepGoing a Failure is recorded in the entry and the run goes on to
    // the next image.
    void Extract(std::size_t slot, std::int32_t index, ManifestImage& image, LayerInfo* info)
    {
        try {
            if (info != nullptr) *info = doc_.Info(index);
            RECT rect{};
            bool linear = false;
            // The order matters: a composite that has to be flattened must not reach Decode16,
            // which would return the placeholder merged image. Rendering gives 8-bit pixels only,
            // so such a composite is written with 8 bits even when 16 were asked for.
            const bool deep = options_.depth == 16 &&
                              (index >= 0 || !options_.flatten || doc_.HasRealComposite()) &&
                              doc_.Decode16(index, pixels_, rect, &linear);
            if (!deep) {
                rect = index < 0 ? CompositeImage(doc_, options_.flatten, pixels_, flattenWarning_)
                                 : doc_.Decode(index, pixels_);
            }
            // The composite is left out, so composite.png keeps the size of the whole canvas.
            if (!RectIsEmpty(rect) && index >= 0 && (options_.canvas || options_.trim)) {
                rect = CutAndTrim(index, rect, deep);
            }
            image.bounds = rect;
            if (RectIsEmpty(rect)) {
                // Nothing goes to the pool, so Encoded will not add the second unit; the entry
                // keeps its bounds and has no file.
                Step(2);
                return;
            }
            const std::size_t size = static_cast<std::size_t>(RectWidth(rect) * RectHeight(rect));
            const std::string name =
                info != nullptr ? LayerFileName(*info, doc_.LayerCount()) : "composite.png";
            // Must be set before Submit, because Encoded reads it on a worker thread to stage the
            // result.
            image.file = name;
            image.pngDepth = deep ? 16 : 8;
            // Cutting and trimming leave the smaller image at the front of the buffer; this drops
            // the rest, so the length matches the rectangle at 8 or 4 bytes per pixel.
            pixels_.resize(size * (deep ? 8 : 4));
            std::vector<std::uint8_t> pixels;
            // Gives the job a buffer of its own and leaves pixels_ empty, so decoding the next
            // image cannot overwrite one still being encoded.
            pixels.swap(pixels_);
            Step(1);
            pool_.Submit({slot, folder_.PathOf(name), std::move(pixels),
                          static_cast<std::int32_t>(RectWidth(rect)),
                          static_cast<std::int32_t>(RectHeight(rect)), deep ? 16 : 8, linear});
        } catch (const Failure& failure) {
            if (!options_.keepGoing) throw;
            // Workers may be recording failures of earlier images at the same moment.
            const std::lock_guard<std::mutex> hold(lock_);
            Record(image, failure);
            Step(2);
        }
    }

    // The layer's rectangle cut to the canvas and trimmed, as the library's
    // two pixel utilities do it to 8-bit pixels; pixels_ is then the image
    // of that rectangle. A 16-bit image is cut where its 8-bit form is.
    RECT CutAndTrim(std::int32_t index, const RECT& bounds, bool deep)
    {
        std::vector<std::uint8_t> eight;
        // Both utilities read 8-bit pixels, so a 16-bit layer is decoded a second time just to
        // find the rectangle; pixels_ keeps the full 16-bit image until it is cropped below.
        if (deep) doc_.Decode(index, eight);
        std::vector<std::uint8_t>& bgra = deep ? eight : pixels_;
        RECT rect = bounds;
        const RECT canvas{0, 0, doc_.Width(), doc_.Height()};
        // The canvas cut comes first, so trimming sees only what is left inside the canvas. Bounds
        // (-10, 0, 50, 40) on a 40 x 40 canvas are cut to (0, 0, 40, 40) before the trim.
        if (options_.canvas) ZqPsd_UnderScan(bgra.data(), &rect, &canvas);
        if (options_.trim) ZqPsd_Minimize(bgra.data(), &rect);
        if (deep && !RectIsEmpty(rect)) CropInPlace(pixels_, bounds, rect, 8);
        return rect;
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
        // The first to be recorded, which with several workers need not be the lowest layer.
        if (!firstFailure_) firstFailure_ = failure;
        // The name was set before encoding; clearing it keeps the manifest from listing a file
        // that was not written.
        image.file.reset();
        ImageFailure& reason = image.failure.emplace();
        if (failure.status != ZQPSD_OK) reason.status = failure.status;
        reason.message = failure.reason.empty() ? failure.message : failure.reason;
        // Without keepGoing the failure reaches the caller as an exception, so a line here would
        // report it twice.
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
        // Workers and the decoding thread both add to steps_; using the result of the atomic
        // addition gives each call its own total.
        const int done = steps_ += units;
        // Two units per slot make 100 at the end: with 4 layers and the composite there are 5
        // slots, so 5 units show 50 and 10 show 100.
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
    std::string flattenWarning_;
    PngPool pool_;  // last: its workers end before anything they use
};

}  // namespace

// Rendering is the exception, used only when flatten is set and the merged image is a placeholder.
// `warning` is written only when layers were left out, so the caller should pass it in empty.
RECT CompositeImage(const Document& doc, bool flatten, std::vector<std::uint8_t>& pixels,
                    std::string& warning)
{
    // The library gives the merged image's colour straight, taken back from
    // white.
    if (!flatten || doc.HasRealComposite()) return doc.Decode(-1, pixels);
    const std::int32_t notDrawn = doc.Render(pixels);
    if (notDrawn > 0) {
        warning = "the flattened composite leaves out " + std::to_string(notDrawn) +
                  (notDrawn == 1 ? " visible layer" : " visible layers") +
                  " that the library does not draw yet (adjustments, gradient and pattern "
                  "fills, most layer effects)";
    }
    return RECT{0, 0, doc.Width(), doc.Height()};
}

int ExtractDocument(const ExtractOptions& options, std::vector<std::string>* messages)
{
    const InputFile input(options.source);
    // Declared after input because the Document refers to it and must be destroyed first.
    const Document doc(input);

    std::vector<std::int32_t> layers;
    if (options.allLayers) {
        for (std::int32_t i = 0; i < doc.LayerCount(); ++i) layers.push_back(i);
    }
    for (const std::int64_t index : options.layers) {
        // Checked while still 64 bits wide: narrowed first, 4294967296 would turn into layer 0 and
        // pass.
        doc.CheckLayerIndex(index);
        layers.push_back(static_cast<std::int32_t>(index));
    }
    // Done before the Extraction exists, so the limit is applied before any image is decoded.
    CheckPixelLimit(doc, layers, options.maxPixels);
    Extraction extraction(options, doc, messages);
    return extraction.Run(layers);
}

}  // namespace zqtool
