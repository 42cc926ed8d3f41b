// zqpsd info: each document's size and its layer table.
#include "commands.h"
#include "document.h"
#include "failure.h"
#include "input_file.h"
#include "layer_json.h"
#include "text.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <vector>

namespace zqtool {

const char* const kInfoHelp =
    "usage: zqpsd info [--json] FILE.psd...\n"
    "\n"
    "Prints each document's size and its layer table: index, name, rectangle\n"
    "(left, top, right, bottom; right and bottom exclusive), visibility, blend\n"
    "mode key, opacity, whether the layer mask is enabled, and layer group id.\n"
    "A FILE of '-' is standard input.\n"
    "\n"
    "  --json   print one JSON object per file, each on one line (JSON Lines):\n"
    "           {\"file\", \"width\", \"height\", \"layers\": [...]}, or for a file\n"
    "           that cannot be read {\"file\", \"error\": {\"status\", \"message\"}}\n"
    "\n"
    "A file that cannot be read gets its error on standard error and the\n"
    "others are still read; the exit status is then 1.\n";

namespace {

std::string JsonDocument(const Document& doc)
{
    std::string layers;
    for (std::int32_t i = 0; i < doc.LayerCount(); ++i) {
        const PsdLayerInfo info = doc.Info(i);
        layers += std::string(i ? ", " : "") + "{" + JsonLayerMembers(info, info.bounds) + "}";
    }
    return "{\"file\": " + JsonQuoteUtf8(doc.Input().Name()) +
           ", \"width\": " + std::to_string(doc.Width()) +
           ", \"height\": " + std::to_string(doc.Height()) + ", \"layers\": [" + layers + "]}";
}

std::string JsonFailure(const std::string& name, const Failure& failure)
{
    const std::string status = failure.status != ZQPSD_OK ? std::to_string(failure.status) : "null";
    const std::string& reason = failure.reason.empty() ? failure.message : failure.reason;
    return "{\"file\": " + JsonQuoteUtf8(name) + ", \"error\": {\"status\": " + status +
           ", \"message\": " + JsonQuoteUtf8(reason) + "}}";
}

// One text per column of each row; the first row is the heading.
using Row = std::array<std::string, 11>;

Row TableRow(const PsdLayerInfo& info)
{
    const std::string name(info.name, strnlen(info.name, sizeof info.name));
    return {std::to_string(info.index),        name,
            std::to_string(info.bounds.left),  std::to_string(info.bounds.top),
            std::to_string(info.bounds.right), std::to_string(info.bounds.bottom),
            info.visible ? "yes" : "no",       BlendKey(info),
            std::to_string(info.opacity),      info.maskEnabled ? "on" : "off",
            std::to_string(info.groupId)};
}

std::string Table(const Document& doc)
{
    std::string text = doc.Label() + ": " + std::to_string(doc.Width()) + " x " +
                       std::to_string(doc.Height()) + " pixels, " +
                       std::to_string(doc.LayerCount()) +
                       (doc.LayerCount() == 1 ? " layer\n" : " layers\n");
    if (doc.LayerCount() == 0) return text;

    std::vector<Row> rows{{"index", "name", "left", "top", "right", "bottom", "visible", "blend",
                           "opacity", "mask", "group"}};
    for (std::int32_t i = 0; i < doc.LayerCount(); ++i) rows.push_back(TableRow(doc.Info(i)));

    // Widths count characters: names are Latin-1, one byte per character.
    std::array<std::size_t, 11> widths{};
    for (const Row& row : rows) {
        for (std::size_t c = 0; c < row.size(); ++c) widths[c] = std::max(widths[c], row[c].size());
    }
    constexpr std::array<bool, 11> kLeftAligned{false, true, false, false, false, false,
                                                true,  true, false, true,  false};
    for (const Row& row : rows) {
        std::string line;
        for (std::size_t c = 0; c < row.size(); ++c) {
            const std::string padding(widths[c] - row[c].size(), ' ');
            const std::string cell = c == 1 ? Latin1ToUtf8(row[c]) : row[c];
            line += kLeftAligned[c] ? cell + padding : padding + cell;
            if (c + 1 < row.size()) line += "  ";
        }
        while (!line.empty() && line.back() == ' ') line.pop_back();
        text += line + "\n";
    }
    return text;
}

}  // namespace

int RunInfo(ArgList& args)
{
    std::vector<std::string> files;
    bool json = false;
    while (!args.Done()) {
        const Arg arg = args.Take();
        if (!arg.option) {
            if (arg.text == "-" && std::count(files.begin(), files.end(), "-") > 0) {
                args.Fail("standard input ('-') can be read only once");
            }
            files.push_back(arg.text);
        } else if (arg.text == "--json") {
            json = true;
        } else {
            args.Fail("unknown option '" + arg.text + "'");
        }
    }
    if (files.empty()) args.Fail("no PSD file given");

    int status = 0;
    bool printedTable = false;
    for (std::size_t n = 0; n < files.size(); ++n) {
        std::string out;
        try {
            const InputFile input(files[n]);
            const Document doc(input);
            out = json ? JsonDocument(doc) + "\n" : Table(doc);
        } catch (const Failure& failure) {
            std::fprintf(stderr, "zqpsd info: %s\n", failure.message.c_str());
            status = kExitFailed;
            if (!json) continue;
            out = JsonFailure(files[n], failure) + "\n";
        }
        // Text tables are set apart by a blank line.
        if (!json && printedTable) out = "\n" + out;
        printedTable = !json;
        std::fputs(out.c_str(), stdout);
        std::fflush(stdout);
    }
    return status;
}

}  // namespace zqtool
