// zqpsd extract: layers and the composite as PNG files, with a manifest of
// where each one lies in the document.
#include "commands.h"
#include "extract.h"
#include "pixel_limit.h"

#include <string>
#include <vector>

namespace zqtool {

// The defaults, ranges and exclusions described here are enforced in ParseOptions or set by
// constants elsewhere, and nothing checks the two against each other at compile time. A changed
// limit, such as the 0 to 9 of --png-level, has to be changed in both places.
const char* const kExtractHelp =
    "usage: zqpsd extract FILE.psd OUTDIR [--layer N]... [--canvas] [--trim]\n"
    "                     [--composite-only] [--keep-going] [--jobs N]\n"
    "                     [--png-level N] [--depth 8|16] [--flatten]\n"
    "                     [--max-pixels N]\n"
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
    "  --depth 16         16-bit PNG files for the images of a 16- or 32-bit RGB,\n"
    "                     grey or duotone document (a 32-bit document's linear\n"
    "                     light clamped to 0..1, the file's gamma 1.0); its\n"
    "                     layers with an enabled mask, a merged image with\n"
    "                     transparency and the images of other documents stay\n"
    "                     8-bit (default 8: every PNG 8-bit RGBA, converted\n"
    "                     from any mode and depth)\n"
    "  --flatten          when the document's merged image is a placeholder\n"
    "                     (saved without one), make composite.png by rendering\n"
    "                     the layers with the library's compositor, as its\n"
    "                     writer flattens them (blend modes, opacity, masks,\n"
    "                     clipping, groups); a warning counts the visible\n"
    "                     layers it does not draw yet (adjustments, gradient\n"
    "                     and pattern fills, most layer effects)\n"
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

// Collects plain arguments in a list and checks their number after the walk, so options may stand
// before, between or after the two paths. The rules that involve several options are also checked
// at the end, which makes their order on the command line irrelevant.
ExtractOptions ParseOptions(ArgList& args)
{
    ExtractOptions options;
    // Set before the walk so that --max-pixels, when given, replaces it.
    options.maxPixels = kDefaultMaxPixels;
    bool compositeOnly = false;
    std::vector<std::string> positional;
    while (!args.Done()) {
        const Arg arg = args.Take();
        if (!arg.option) {
            positional.push_back(arg.text);
        } else if (arg.text == "--layer") {
            const std::string value = args.TakeValue(arg);
            // Only the form of the index is checked here. Whether the document has such a layer
            // cannot be known until it is opened. The upper bound keeps the index within a 32-bit
            // signed integer.
            const auto index = ParseInteger(value, 0, INT32_MAX);
            if (!index) args.Fail("--layer needs a layer index, 0 or more: '" + value + "'");
            // From here on, allLayers being false tells the check after the loop that --layer was
            // used.
            options.allLayers = false;
            bool seen = false;
            for (const std::int64_t i : options.layers) seen = seen || i == *index;
            // A repeated index is dropped and the first mention keeps its place: "--layer 3
            // --layer 1 --layer 3" leaves 3, 1.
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
            // IntegerValue has already limited the number to 1 to 256, so the cast to int loses
            // nothing. The same holds for --png-level below.
            options.jobs = static_cast<int>(IntegerValue(args, arg, 1, 256));
        } else if (arg.text == "--depth") {
            const std::string value = args.TakeValue(arg);
            // Compared as text, so only these two spellings pass; "08", which ParseInteger would
            // read as 8, is refused.
            if (value != "8" && value != "16") args.Fail("--depth is 8 or 16: '" + value + "'");
            options.depth = value == "8" ? 8 : 16;
        } else if (arg.text == "--png-level") {
            options.pngLevel = static_cast<int>(IntegerValue(args, arg, 0, 9));
        } else if (arg.text == "--max-pixels") {
            // 0 has to be within the range because it is the value that lifts the limit. The
            // number stays 64 bits wide, so no cast is needed here.
            options.maxPixels = IntegerValue(args, arg, 0, INT64_MAX);
        } else {
            args.Fail("unknown option '" + arg.text + "'");
        }
    }
    if (positional.size() < 2) args.Fail("needs a PSD file and an output directory");
    // Names the first surplus argument: for "a.psd out b c" that is 'b'. This often points at an
    // option value that lost its option.
    if (positional.size() > 2) args.Fail("unexpected argument '" + positional[2] + "'");
    // Must come before the next statement, which clears allLayers itself; in the other order every
    // --composite-only run would be refused as if --layer had been given.
    if (compositeOnly && !options.allLayers)
        args.Fail("--composite-only and --layer exclude each other");
    // Composite-only has no field of its own in the options. It is expressed as allLayers false
    // with an empty list of layers, a combination that --layer cannot produce because it always
    // adds an index.
    if (compositeOnly) options.allLayers = false;
    // Safe to index only now that exactly two plain arguments are known to be there.
    options.source = positional[0];
    options.outDir = positional[1];
    return options;
}

}  // namespace

// Unlike create, the exit status comes from the work itself: with --keep-going a run can write its
// output and still have to report 1 for the images that failed.
int RunExtract(ArgList& args)
{
    return ExtractDocument(ParseOptions(args));
}

}  // namespace zqtool
