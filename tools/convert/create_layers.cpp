/*
 * Builds a DocumentPlan out of PNG files and manifests. AddLayer and AddManifest append to the
 * same plan, so the order of their calls is the order of the layers, and each appended layer takes
 * its position in plan.layers as its index. Bounds are worked out from the decoded image, which is
 * why a layer's PNG is read before it is placed. DocumentSize and ReadComposite only read the plan
 * and belong after the last append. Bad input ends in a Failure, and layers appended before it
 * stay in the plan.
 */
#include "create_layers.h"

#include "document.h"
#include "failure.h"
#include "file_io.h"
#include "manifest.h"
#include "text.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace zqtool {

namespace fs = std::filesystem;

namespace {

// Manifests of the largest documents stay far below this.
constexpr std::uint64_t kMaxManifestSize = std::uint64_t{256} << 20;

// Checks the opened descriptor rather than the path, so the file that passes the checks is the one
// that is read.
std::string ReadManifestText(const std::string& path)
{
    // Without O_NONBLOCK, opening a FIFO that has no writer would hang here, before the
    // regular-file check below could refuse it.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd.Valid()) FailErrno(path, "", errno);
    struct stat st {};
    if (::fstat(fd.Get(), &st) != 0) FailErrno(path, "", errno);
    // A directory opens without error for reading, so EISDIR is raised by hand to give the usual
    // system message.
    if (S_ISDIR(st.st_mode)) FailErrno(path, "", EISDIR);
    if (!S_ISREG(st.st_mode)) throw Failure{kExitFailed, path + ": not a regular file"};
    // Must come before the allocation below, which takes the file's stated size at its word.
    if (static_cast<std::uint64_t>(st.st_size) > kMaxManifestSize) {
        throw Failure{kExitFailed, path + ": too large for a manifest"};
    }
    std::string text(static_cast<std::size_t>(st.st_size), '\0');
    std::size_t done = 0;
    // read may return fewer bytes than asked for or be interrupted by a signal, so the loop goes
    // on until the buffer is full or the file ends.
    while (done < text.size()) {
        const ssize_t got = ::read(fd.Get(), text.data() + done, text.size() - done);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) FailErrno(path, "", errno);
        if (got == 0) break;
        done += static_cast<std::size_t>(got);
    }
    // A file that shrank after fstat ends early; cutting the text to what arrived keeps padding
    // zeros out of the parser.
    text.resize(done);
    return text;
}

// Needs layer.image loaded, since the right and bottom edges come from its size. Negative
// positions are allowed: x = -10 with a width of 50 gives left -10 and right 40.
void PlaceLayer(Layer& layer, std::int32_t x, std::int32_t y, const std::string& label)
{
    // Added in 64 bits because the sum can pass the 32-bit range: x = 2147483600 and a width of
    // 100 make 2147483700, above 2147483647, and are refused.
    const std::int64_t right = std::int64_t{x} + layer.image.width;
    const std::int64_t bottom = std::int64_t{y} + layer.image.height;
    if (right > std::numeric_limits<std::int32_t>::max() ||
        bottom > std::numeric_limits<std::int32_t>::max()) {
        throw Failure{kExitFailed, label + ": the layer reaches beyond the largest coordinate"};
    }
    layer.info.bounds =
        RECT{x, y, static_cast<std::int32_t>(right), static_cast<std::int32_t>(bottom)};
}

// Tests the cases in order: a recorded failure, a group record without pixels, a layer without a
// file, and last a layer whose PNG must match its bounds.
Layer ManifestLayerToLayer(const ManifestLayer& entry, const fs::path& folder,
                           const std::string& label)
{
    const ManifestImage& image = entry.image;
    if (image.failure) {
        throw Failure{kExitFailed, label + ": it was not extracted (" + image.failure->message +
                                       "), so it cannot be rebuilt"};
    }
    Layer layer;
    layer.info = entry.info;
    if (entry.info.kind != ZQPSD_LAYER_PIXEL) {
        // A group's record or end marker carries no pixels.
        layer.info.bounds = RECT{};
        return layer;
    }
    if (!image.file) {
        // A layer without pixels keeps its place; an inverted rectangle,
        // which no document can store, becomes an empty one.
        const RECT& b = image.bounds;
        // Left and top stay and only the far edges move: left 10 and right 4 become 10 and 10, a
        // width of 0.
        layer.info.bounds =
            RECT{b.left, b.top, std::max(b.left, b.right), std::max(b.top, b.bottom)};
        // Tests the manifest's own bounds, so missing pixels are reported instead of turning into
        // an empty layer.
        if (!RectIsEmpty(image.bounds)) {
            throw Failure{kExitFailed, label + ": its bounds are not empty but it names no file"};
        }
        return layer;
    }
    const std::string path = (folder / *image.file).string();
    layer.image = ReadPng(path);
    if (layer.image.width != RectWidth(image.bounds) ||
        layer.image.height != RectHeight(image.bounds)) {
        throw Failure{kExitFailed, path + ": the PNG is " + std::to_string(layer.image.width) +
                                       " x " + std::to_string(layer.image.height) +
                                       " pixels, but its bounds in the manifest are " +
                                       std::to_string(RectWidth(image.bounds)) + " x " +
                                       std::to_string(RectHeight(image.bounds))};
    }
    PlaceLayer(layer, image.bounds.left, image.bounds.top, path);
    return layer;
}

// Negative left and top edges do not count, as the canvas starts at (0, 0). Bounds (-10, 0, 40,
// 30) and (20, 5, 120, 25) give 120 x 30.
CanvasSize LayersExtent(const std::vector<Layer>& layers)
{
    // Starting at 1 keeps the canvas at least 1 x 1 when there are no layers or they all lie left
    // of or above the origin.
    std::int64_t width = 1, height = 1;
    for (const Layer& layer : layers) {
        width = std::max<std::int64_t>(width, layer.info.bounds.right);
        height = std::max<std::int64_t>(height, layer.info.bounds.bottom);
    }
    if (width > kMaxPngSide || height > kMaxPngSide) {
        throw Failure{kExitFailed, "the layers span " + std::to_string(width) + " x " +
                                       std::to_string(height) +
                                       " pixels, more than a PSD document can hold; give --size"};
    }
    return {static_cast<std::int32_t>(width), static_cast<std::int32_t>(height)};
}

}  // namespace

void AddLayer(DocumentPlan& plan, const LayerArgument& argument)
{
    Layer layer;
    layer.image = ReadPng(argument.path);
    LayerInfo& info = layer.info;
    info.index = static_cast<std::int32_t>(plan.layers.size());
    PlaceLayer(layer, argument.x, argument.y, argument.path);
    // stem drops the folder and the last extension only: "art/sky.v2.png" becomes "sky.v2".
    info.name = argument.name ? *argument.name : fs::path(argument.path).stem().string();
    info.visible = !argument.hidden;
    info.blendMode = argument.blendKey;
    info.opacity = argument.opacity;
    info.maskEnabled = true;
    plan.layers.push_back(std::move(layer));
}

void AddManifest(DocumentPlan& plan, const std::string& manifestPath)
{
    const Manifest manifest = ParseManifest(ReadManifestText(manifestPath), manifestPath);
    // Empty for a bare file name, so the image files are then looked up in the working directory.
    const fs::path folder = fs::path(manifestPath).parent_path();
    for (const ManifestLayer& entry : manifest.layers) {
        // Uses the index written in the manifest, so that a message points at the entry as the
        // user sees it there; the layer is renumbered afterwards.
        const std::string label = manifestPath + ": layer " + std::to_string(entry.info.index);
        Layer layer = ManifestLayerToLayer(entry, folder, label);
        // With 2 layers already in the plan, a manifest's first three layers become 2, 3 and 4.
        layer.info.index = static_cast<std::int32_t>(plan.layers.size());
        plan.layers.push_back(std::move(layer));
    }
    // Replaces a size already in the plan, so a size that should win over the manifest's has to be
    // set after this call.
    if (manifest.width > 0 && manifest.height > 0) {
        plan.size = CanvasSize{manifest.width, manifest.height};
    }
    if (manifest.composite.file) plan.compositeFile = (folder / *manifest.composite.file).string();
}

CanvasSize DocumentSize(const DocumentPlan& plan)
{
    if (plan.size) return *plan.size;
    return LayersExtent(plan.layers);
}

std::optional<Bitmap> ReadComposite(const DocumentPlan& plan)
{
    if (!plan.compositeFile) return std::nullopt;
    Bitmap composite = ReadPng(*plan.compositeFile);
    // Without a size in the plan there is nothing to compare with, and the composite is returned
    // whatever its dimensions.
    if (plan.size &&
        (composite.width != plan.size->width || composite.height != plan.size->height)) {
        throw Failure{kExitFailed, *plan.compositeFile + ": the composite is " +
                                       std::to_string(composite.width) + " x " +
                                       std::to_string(composite.height) + " pixels, the document " +
                                       std::to_string(plan.size->width) + " x " +
                                       std::to_string(plan.size->height)};
    }
    return composite;
}

}  // namespace zqtool
