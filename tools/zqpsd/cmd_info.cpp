// zqpsd info: each document's size and its layer table.
#include "commands.h"
#include "document.h"
#include "failure.h"
#include "input_file.h"
#include "layer_json.h"
#include "layer_kind.h"
#include "text.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <vector>

namespace zqtool {

// The keys shown for --json are those written by JsonDocument and JsonFailure below, and the
// column order is that of TableRow. Programs may read the JSON, so a renamed key changes what they
// depend on as well as this text.
const char* const kInfoHelp =
    "usage: zqpsd info [--json] [--tree] FILE.psd...\n"
    "\n"
    "Prints each document's size, format (PSD or PSB, colour mode, bits per\n"
    "channel), whether its merged image is real or a placeholder (a file saved\n"
    "without one), and its layer table in file order (bottom first): index,\n"
    "kind (psd-tools' names: pixel, group: a group's own record, group-end:\n"
    "the hidden marker below a group's members, artboard, type, shape,\n"
    "smartobject, solidcolorfill, gradientfill, patternfill, or the\n"
    "adjustment's name such as levels or huesaturation), name (in full\n"
    "Unicode), rectangle (left, top, right, bottom; right and bottom\n"
    "exclusive), visibility, blend mode key, opacity, the user mask (none, on\n"
    "or off), and layer group id. A FILE of '-' is standard input.\n"
    "\n"
    "  --tree   the layers as a tree from the top of the stack down, each name\n"
    "           indented by its depth in the groups, without the group-end\n"
    "           markers\n"
    "  --json   print one JSON object per file, each on one line (JSON Lines):\n"
    "           {\"file\", \"width\", \"height\", \"version\", \"mode\",\n"
    "           \"depth\", \"compositeReal\",\n"
    "           \"layers\": [...]} with each layer's kind, parent and depth, or\n"
    "           for a file that cannot be read\n"
    "           {\"file\", \"error\": {\"status\", \"message\"}}\n"
    "\n"
    "A file that cannot be read gets its error on standard error and the\n"
    "others are still read; the exit status is then 1.\n";

namespace {

// Builds the whole object as one line without a line break; RunInfo adds the one that ends it.
// Text goes through JsonQuoteUtf8, which also escapes line breaks inside names, so one object
// cannot spread over two lines.
std::string JsonDocument(const Document& doc)
{
    std::string layers;
    for (std::int32_t i = 0; i < doc.LayerCount(); ++i) {
        const LayerInfo info = doc.Info(i);
        layers += std::string(i ? ", " : "") + "{" + JsonLayerMembers(info, info.bounds) + "}";
    }
    return "{\"file\": " + JsonQuoteUtf8(doc.Input().Name()) +
           ", \"width\": " + std::to_string(doc.Width()) +
           ", \"height\": " + std::to_string(doc.Height()) +
           ", \"version\": " + std::to_string(doc.Format().version) +
           ", \"mode\": " + JsonQuoteUtf8(ModeName(doc.Format().mode)) +
           ", \"depth\": " + std::to_string(doc.Format().depth) +
           ", \"compositeReal\": " + (doc.HasRealComposite() ? "true" : "false") +
           ", \"layers\": [" + layers + "]}";
}

std::string JsonFailure(const std::string& name, const Failure& failure)
{
    // A failure that carries ZQPSD_OK has no status from the library to report, so it is written
    // as null rather than as a number that means success.
    const std::string status = failure.status != ZQPSD_OK ? std::to_string(failure.status) : "null";
    // The bare reason is preferred because the file is already named in its own member; the full
    // message stands in when there is no reason.
    const std::string& reason = failure.reason.empty() ? failure.message : failure.reason;
    return "{\"file\": " + JsonQuoteUtf8(name) + ", \"error\": {\"status\": " + status +
           ", \"message\": " + JsonQuoteUtf8(reason) + "}}";
}

// One text per column of each row; the first row is the heading.
constexpr std::size_t kColumns = 12;
using Row = std::array<std::string, kColumns>;
constexpr std::size_t kWidestColumn = 64;

// Characters of UTF-8 text, for the widths of the columns.
std::size_t Characters(const std::string& utf8)
{
    std::size_t count = 0;
    // Counts every byte except continuation bytes (10xxxxxx), so 0xC3 0xA9 counts once. Characters
    // that a terminal draws two cells wide also count as one.
    for (const char c : utf8) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
    return count;
}

// The order of the cells has to match the heading row and kLeftAligned in Table. A cell left out
// would still compile, with an empty last column, because std::array fills missing elements with
// empty strings.
Row TableRow(const LayerInfo& info, bool tree)
{
    // Two spaces for each level, so depth 2 gives four. A negative depth is raised to 0 first,
    // since converted to std::size_t it would ask for an enormous string.
    const std::string indent =
        tree ? std::string(2 * static_cast<std::size_t>(std::max(info.depth, 0)), ' ') : "";
    const char* mask = !info.hasMask ? "none" : info.maskEnabled ? "on" : "off";
    return {std::to_string(info.index),
            info.kindName,
            indent + TerminalText(info.name),
            std::to_string(info.bounds.left),
            std::to_string(info.bounds.top),
            std::to_string(info.bounds.right),
            std::to_string(info.bounds.bottom),
            info.visible ? "yes" : "no",
            TerminalText(info.blendMode),
            std::to_string(info.opacity),
            mask,
            std::to_string(info.groupId)};
}

// Works in two passes, because a column's width is known only after every row is made: the first
// collects the rows as text, the second pads and joins them. The summary line comes first and
// stands alone when the document has no layers.
std::string Table(const Document& doc, bool tree)
{
    const zqpsd_format& format = doc.Format();
    std::string text = TerminalText(doc.Label()) + ": " + std::to_string(doc.Width()) + " x " +
                       std::to_string(doc.Height()) + " pixels, " +
                       (format.version == 2 ? "PSB, " : "PSD, ") + ModeName(format.mode) + " " +
                       std::to_string(format.depth) + "-bit, " + std::to_string(doc.LayerCount()) +
                       (doc.LayerCount() == 1 ? " layer" : " layers") + ", merged image " +
                       (doc.HasRealComposite() ? "real" : "a placeholder") + "\n";
    if (doc.LayerCount() == 0) return text;

    std::vector<Row> rows{{"index", "kind", "name", "left", "top", "right", "bottom", "visible",
                           "blend", "opacity", "mask", "group"}};
    for (std::int32_t n = 0; n < doc.LayerCount(); ++n) {
        // The tree reads from the top of the stack, as layer panels show it.
        const LayerInfo info = doc.Info(tree ? doc.LayerCount() - 1 - n : n);
        // Only the tree leaves these markers out, as its indentation already shows where a group
        // ends; the plain table keeps a row for every layer.
        if (tree && info.kind == ZQPSD_LAYER_GROUP_END) continue;
        rows.push_back(TableRow(info, tree));
    }

    // A column is as wide as its widest text, up to kWidestColumn: a longer
    // name runs over its cell rather than widening every row, so that the
    // output stays in proportion to the file.
    std::array<std::size_t, kColumns> widths{};
    for (const Row& row : rows) {
        for (std::size_t c = 0; c < row.size(); ++c) {
            // The heading row takes part too, so a column is never narrower than its title. A name
            // of 80 characters counts as 64 here.
            widths[c] = std::max(widths[c], std::min(Characters(row[c]), kWidestColumn));
        }
    }
    // One flag per column in TableRow's order: text is left-aligned, numbers right-aligned so that
    // their digits line up.
    constexpr std::array<bool, kColumns> kLeftAligned{false, true, true, false, false, false,
                                                      false, true, true, false, true,  false};
    for (const Row& row : rows) {
        std::string line;
        for (std::size_t c = 0; c < row.size(); ++c) {
            const std::size_t characters = Characters(row[c]);
            // The inner minimum keeps the unsigned subtraction from wrapping: a name of 70
            // characters in a column 64 wide gets 64 - 64 = 0 spaces of padding.
            const std::string padding(widths[c] - std::min(characters, widths[c]), ' ');
            line += kLeftAligned[c] ? row[c] + padding : padding + row[c];
            if (c + 1 < row.size()) line += "  ";
        }
        while (!line.empty() && line.back() == ' ') line.pop_back();
        text += line + "\n";
    }
    return text;
}

}  // namespace

// Reads all arguments before opening the first file, so a usage error prints no partial result and
// --json or --tree applies to every file, even those named before it.
int RunInfo(ArgList& args)
{
    std::vector<std::string> files;
    bool json = false;
    bool tree = false;
    while (!args.Done()) {
        const Arg arg = args.Take();
        if (!arg.option) {
            // The first read uses up standard input, so a second '-' would find nothing left. An
            // ordinary path may be repeated.
            if (arg.text == "-" && std::count(files.begin(), files.end(), "-") > 0) {
                args.Fail("standard input ('-') can be read only once");
            }
            files.push_back(arg.text);
        } else if (arg.text == "--json") {
            json = true;
        } else if (arg.text == "--tree") {
            tree = true;
        } else {
            args.Fail("unknown option '" + arg.text + "'");
        }
    }
    if (files.empty()) args.Fail("no PSD file given");

    int status = 0;
    bool printedTable = false;
    for (std::size_t n = 0; n < files.size(); ++n) {
        std::string out;
        // The text is built completely before anything is printed, so a document that fails
        // halfway leaves no partial table or object on standard output. Only Failure is handled
        // here; any other exception ends the run.
        try {
            const InputFile input(files[n]);
            const Document doc(input);
            out = json ? JsonDocument(doc) + "\n" : Table(doc, tree);
        } catch (const Failure& failure) {
            std::fprintf(stderr, "zqpsd info: %s\n", failure.message.c_str());
            // Stays set when later files succeed, so one bad file decides the exit status.
            status = kExitFailed;
            // In text mode a failed file prints nothing to standard output and leaves printedTable
            // alone. In JSON mode it still gets its line, so the output has one line per file, in
            // the order given.
            if (!json) continue;
            out = JsonFailure(files[n], failure) + "\n";
        }
        // Text tables are set apart by a blank line.
        if (!json && printedTable) out = "\n" + out;
        printedTable = !json;
        std::fputs(out.c_str(), stdout);
        // Standard output is usually buffered when it goes to a file or pipe. Flushing after each
        // file keeps its result in step with the error messages and lets a reader have it before
        // the next file is opened.
        std::fflush(stdout);
    }
    return status;
}

}  // namespace zqtool
