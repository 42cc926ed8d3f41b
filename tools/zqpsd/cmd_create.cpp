// zqpsd create: a layered document from PNG files, or from the manifest of
// an extract.
#include "commands.h"
#include "create.h"
#include "layer_argument.h"
#include "png_io.h"
#include "zqpsd_document.h"

#include <filesystem>
#include <optional>
#include <string>

namespace zqtool {

// The limits and blend keys are written out by hand. The assertion below stops the build when
// ZQPSD_WRITER_MAX_SIDE moves away from the 30000 given here, but a key added to kKeys in
// blend_keys.cpp has to be added to this text too.
const char* const kCreateHelp =
    "usage: zqpsd create OUT.psd [--manifest MANIFEST.json] [--composite IMAGE.png]\n"
    "                    [--size WxH] [--user-mask]\n"
    "                    [LAYER.png[@X,Y][:name=TEXT][:hidden][:opacity=N]\n"
    "                              [:blend=KEY]]...\n"
    "\n"
    "Writes a layered PSD document. OUT.psd may be '-' for standard output.\n"
    "Each LAYER.png becomes a layer, the first one at the bottom of the stack:\n"
    "  @X,Y        place its top left corner at document column X, row Y\n"
    "              (default 0,0; may be negative or beyond the canvas)\n"
    "  :name=TEXT  the layer name (default: the file name without .png), in\n"
    "              full Unicode; the name goes on up to the next ':' that\n"
    "              starts an option\n"
    "  :hidden     the layer is not visible\n"
    "  :opacity=N  the layer opacity, 0 to 255, or N% (default 255)\n"
    "  :blend=KEY  the blend mode key (default norm), one of\n"
    "              norm diss dark mul idiv lbrn dkCl lite scrn div lddg lgCl\n"
    "              over sLit hLit vLit lLit pLit hMix diff smud fsub fdiv hue\n"
    "              sat colr lum pass (the keys 'mul ', 'div ', 'hue ', 'sat ' and\n"
    "              'lum ' end in a space, which may be left out)\n"
    "An argument that names an existing file is that file, even when it\n"
    "contains '@' or ':'; otherwise a suffix that does not parse is an error.\n"
    "\n"
    "  --manifest M.json      rebuild the layers that 'zqpsd extract' wrote,\n"
    "                         from its manifest: their PNG files, positions,\n"
    "                         names, groups, visibility, opacity, blend modes,\n"
    "                         mask states and group ids, the document's size\n"
    "                         and its composite.png; LAYER.png arguments go on\n"
    "                         top\n"
    "  --composite IMAGE.png  the document's composite image; its size is the\n"
    "                         document's size\n"
    "  --size WxH             the document's size (1 to 30000 each); without it\n"
    "                         and a composite, the canvas reaches from (0,0) to\n"
    "                         the farthest right and bottom edge of any layer\n"
    "  --user-mask            write each layer's alpha as its user mask (the\n"
    "                         transparency channel is then opaque)\n"
    "\n"
    "Without a composite, the library renders the layers with its compositor\n"
    "(blend modes, opacity, masks, groups), as 'extract --flatten' does.\n"
    "The composite is stored as PSD readers expect: where it is partly\n"
    "transparent, its colour is blended over white (colour x a + 255 x (1 - a),\n"
    "a = alpha / 255), which they take back out when they show it.\n"
    "\n"
    "OUT.psd is replaced only when the document is complete: it is written\n"
    "under a temporary name in the same folder and renamed at the end; on any\n"
    "failure the old file is left as it was.\n";

// The help gives the limits in words.
static_assert(ZQPSD_MAX_NAME_LENGTH == 67 && ZQPSD_WRITER_MAX_SIDE == 30000);

namespace {

// Handed to ParseLayerArgument as its test for existing files. The error_code overload does not
// throw for a path that cannot be examined; such a path counts as not existing.
bool FileExists(const std::string& path)
{
    std::error_code error;
    return std::filesystem::exists(path, error);
}

CanvasSize ParseSize(ArgList& args, const Arg& option)
{
    const std::string value = args.TakeValue(option);
    // Splits at the first 'x': "1920x1080" gives "1920" and "1080". In "10x20x30" the second part
    // is "20x30", which ParseInteger refuses. Without an 'x' both sides stay empty, so every
    // malformed size ends in the same message.
    const std::size_t x = value.find('x');
    const auto side = [&](const std::string& text) { return ParseInteger(text, 1, kMaxPngSide); };
    const auto width = x == std::string::npos ? std::nullopt : side(value.substr(0, x));
    const auto height = x == std::string::npos ? std::nullopt : side(value.substr(x + 1));
    if (!width || !height) {
        args.Fail("--size takes WIDTHxHEIGHT, each from 1 to " + std::to_string(kMaxPngSide) +
                  ": '" + value + "'");
    }
    // Both numbers have passed the range check by now, and the narrowing to 32 bits relies on it:
    // kMaxPngSide must stay within std::int32_t.
    return {static_cast<std::int32_t>(*width), static_cast<std::int32_t>(*height)};
}

// Options and plain arguments may be mixed in any order. The first plain argument is the output
// and each later one a layer, kept in the order given because that is the stacking order. When
// --composite, --manifest or --size is repeated, the last one counts.
CreateOptions ParseOptions(ArgList& args)
{
    CreateOptions options;
    bool haveOutput = false;
    while (!args.Done()) {
        const Arg arg = args.Take();
        // A flag of its own, rather than a test for an empty output name, so that an empty first
        // argument still takes the output's place and the next one is read as a layer.
        if (!arg.option && !haveOutput) {
            options.output = arg.text;
            haveOutput = true;
        } else if (!arg.option) {
            LayerArgument argument;
            // ParseLayerArgument returns a problem text on failure and fills `argument` otherwise,
            // so the layer is added only after this test.
            if (const auto problem = ParseLayerArgument(arg.text, argument, FileExists)) {
                args.Fail("layer '" + arg.text + "': " + *problem);
            }
            options.layers.push_back(std::move(argument));
        } else if (arg.text == "--composite") {
            options.composite = args.TakeValue(arg);
        } else if (arg.text == "--manifest") {
            options.manifest = args.TakeValue(arg);
        } else if (arg.text == "--size") {
            options.size = ParseSize(args, arg);
        } else if (arg.text == "--user-mask") {
            options.userMask = true;
        } else {
            // Take has already cut off anything after '=', so "--foo=3" is reported as '--foo'.
            args.Fail("unknown option '" + arg.text + "'");
        }
    }
    // These checks have to wait for the end of the walk, since the output or the content may come
    // after any option.
    if (!haveOutput) args.Fail("no output file given");
    // --size and --user-mask do not count as content: they only shape a document that gets its
    // pixels elsewhere.
    if (options.layers.empty() && !options.composite && !options.manifest) {
        args.Fail("nothing to write: give layer PNG files, --manifest or --composite");
    }
    return options;
}

}  // namespace

// Parsing is complete before CreateDocument starts, so a usage error comes before any work on the
// document. The return value is always 0; a failure reaches the caller only as an exception.
int RunCreate(ArgList& args)
{
    CreateDocument(ParseOptions(args), args.Command());
    return 0;
}

}  // namespace zqtool
