// zqpsd info: the document's size and its layer table.
#include "commands.h"
#include "document.h"
#include "failure.h"
#include "layer_json.h"
#include "text.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <vector>

namespace zqtool {

const char* const kInfoHelp =
    "usage: zqpsd info FILE.psd [--json]\n"
    "\n"
    "Prints the document's size and its layer table: index, name, rectangle\n"
    "(left, top, right, bottom; right and bottom exclusive), visibility, blend\n"
    "mode key, opacity, whether the layer mask is enabled, and layer group id.\n"
    "\n"
    "  --json   print the same as one JSON object, for scripts\n";

namespace {

void PrintJson(const Document& doc)
{
    std::printf("{\n  \"file\": %s,\n  \"width\": %d,\n  \"height\": %d,\n  \"layers\": [",
                JsonQuoteUtf8(doc.Path()).c_str(), doc.Width(), doc.Height());
    for (std::int32_t i = 0; i < doc.LayerCount(); ++i) {
        const PsdLayerInfo info = doc.Info(i);
        std::printf("%s\n    {%s}", i ? "," : "", JsonLayerMembers(info, info.bounds).c_str());
    }
    std::printf("%s]\n}\n", doc.LayerCount() ? "\n  " : "");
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

void PrintTable(const Document& doc)
{
    std::printf("%s: %d x %d pixels, %d layer%s\n", doc.Path().c_str(), doc.Width(), doc.Height(),
                doc.LayerCount(), doc.LayerCount() == 1 ? "" : "s");
    if (doc.LayerCount() == 0) return;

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
            const std::string text = c == 1 ? Latin1ToUtf8(row[c]) : row[c];
            line += kLeftAligned[c] ? text + padding : padding + text;
            if (c + 1 < row.size()) line += "  ";
        }
        while (!line.empty() && line.back() == ' ') line.pop_back();
        std::printf("%s\n", line.c_str());
    }
}

}  // namespace

int RunInfo(ArgList& args)
{
    std::string path;
    bool json = false;
    while (!args.Done()) {
        const std::string& arg = args.Take();
        if (arg == "--json") {
            json = true;
        } else if (IsOption(arg)) {
            args.Fail("unknown option '" + arg + "'");
        } else if (path.empty()) {
            path = arg;
        } else {
            args.Fail("more than one file given");
        }
    }
    if (path.empty()) args.Fail("no PSD file given");

    const Document doc(path);
    if (json) {
        PrintJson(doc);
    } else {
        PrintTable(doc);
    }
    return 0;
}

}  // namespace zqtool
