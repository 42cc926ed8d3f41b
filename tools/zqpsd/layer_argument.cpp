/*
 * Splits a layer argument, a PNG path with an optional "@X,Y" and ":option" parts, into a
 * LayerArgument. A path may itself contain ':' or '@', so ParseLayerArgument uses the `exists`
 * callback to find where it ends, trying the whole text, then each ':' from the left, and finally
 * settling for the first ':'. Each try runs ParseParts, which hands the head to ParsePosition and
 * the rest to ParseOptions. These return a message on failure and nullopt on success; in
 * ParseOpacity nullopt means failure.
 */
#include "layer_argument.h"

#include "args.h"
#include "blend_keys.h"

#include <limits>
#include <vector>

namespace zqtool {

namespace {

bool StartsWith(const std::string& text, const char* prefix)
{
    // With a start of 0, rfind can match only at the beginning and does not search the rest of the
    // text.
    return text.rfind(prefix, 0) == 0;
}

// Must accept the same options as ApplyOption, whose last branch takes whatever is left to be
// "blend=".
bool IsOptionPart(const std::string& part)
{
    return part == "hidden" || StartsWith(part, "name=") || StartsWith(part, "opacity=") ||
           StartsWith(part, "blend=");
}

// Empty parts are kept: "a::b" gives "a", "" and "b", and an empty text gives one empty part.
std::vector<std::string> Split(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = text.find(separator, start);
        parts.push_back(text.substr(start, end == std::string::npos ? end : end - start));
        if (end == std::string::npos) return parts;
        start = end + 1;
    }
}

// "N" from 0 to 255, or "P%" from 0 to 100.
std::optional<std::int32_t> ParseOpacity(const std::string& text)
{
    if (!text.empty() && text.back() == '%') {
        const auto percent = ParseInteger(text.substr(0, text.size() - 1), 0, 100);
        if (!percent) return std::nullopt;
        // Adding 50 rounds to the nearest step: 50% gives (12750 + 50) / 100 = 128, and 100% gives
        // 255.
        return static_cast<std::int32_t>((*percent * 255 + 50) / 100);
    }
    const auto value = ParseInteger(text, 0, 255);
    if (!value) return std::nullopt;
    return static_cast<std::int32_t>(*value);
}

// Options are applied in order, so a repeated one overrides the earlier. The substr offsets are
// the lengths of the prefixes, such as 5 for "name=".
std::optional<std::string> ApplyOption(const std::string& part, LayerArgument& argument)
{
    if (part == "hidden") {
        argument.hidden = true;
    } else if (StartsWith(part, "name=")) {
        argument.name = part.substr(5);
    } else if (StartsWith(part, "opacity=")) {
        const auto opacity = ParseOpacity(part.substr(8));
        if (!opacity) return "':" + part + "': opacity is 0 to 255, or 0% to 100%";
        argument.opacity = *opacity;
    } else {
        const auto key = FindBlendKey(part.substr(6));
        if (!key) {
            return "':" + part + "': unknown blend mode key '" + part.substr(6) +
                   "' (known: " + BlendKeyList() + ")";
        }
        argument.blendKey = *key;
    }
    return std::nullopt;
}

// The options after the path: each part starts an option, except that the
// parts after a name that start none belong to the name.
std::optional<std::string> ParseOptions(const std::string& text, LayerArgument& argument)
{
    // Collected before any is applied, because a name is complete only when the next option
    // starts: "name=a:b:hidden" becomes "name=a:b" and "hidden".
    std::vector<std::string> options;
    for (std::string& part : Split(text, ':')) {
        if (IsOptionPart(part)) {
            options.push_back(std::move(part));
        } else if (!options.empty() && StartsWith(options.back(), "name=")) {
            options.back() += ":" + part;
        } else {
            return "unknown option ':" + part + "' (options are :name=TEXT, :hidden, " +
                   ":opacity=N and :blend=KEY)";
        }
    }
    for (const std::string& option : options) {
        if (auto problem = ApplyOption(option, argument)) return problem;
    }
    return std::nullopt;
}

// Splits "PATH@X,Y"; an '@' in the last path component must start a
// position.
std::optional<std::string> ParsePosition(const std::string& head, LayerArgument& argument)
{
    argument.path = head;
    const std::size_t at = head.rfind('@');
    const std::size_t slash = head.rfind('/');
    // An '@' before the last '/' belongs to a folder: "icons@2x/a.png" has no position and stays
    // whole.
    if (at == std::string::npos || (slash != std::string::npos && at < slash)) return std::nullopt;
    const std::string position = head.substr(at + 1);
    const std::vector<std::string> xy = Split(position, ',');
    constexpr std::int64_t kMin = std::numeric_limits<std::int32_t>::min();
    constexpr std::int64_t kMax = std::numeric_limits<std::int32_t>::max();
    // Anything but two parts, such as "1,2,3", leaves both empty and gets the same message as a
    // bad number. The limits make the casts below lossless.
    const auto x = xy.size() == 2 ? ParseInteger(xy[0], kMin, kMax) : std::nullopt;
    const auto y = xy.size() == 2 ? ParseInteger(xy[1], kMin, kMax) : std::nullopt;
    if (!x || !y) return "'@" + position + "' is not a position @X,Y of whole numbers";
    argument.path = head.substr(0, at);
    argument.x = static_cast<std::int32_t>(*x);
    argument.y = static_cast<std::int32_t>(*y);
    return std::nullopt;
}

// A head that names an existing file is kept whole, '@' included. Null `options` means there was
// no ':' at all; an empty string means a ':' with nothing after it, which ParseOptions refuses.
std::optional<std::string> ParseParts(const std::string& head, const std::string* options,
                                      bool headIsFile, LayerArgument& argument)
{
    argument = LayerArgument{};
    argument.path = head;
    if (!headIsFile) {
        if (auto problem = ParsePosition(head, argument)) return problem;
    }
    if (argument.path.empty()) return "no PNG file named";
    return options != nullptr ? ParseOptions(*options, argument) : std::nullopt;
}

}  // namespace

std::optional<std::string> ParseLayerArgument(const std::string& text, LayerArgument& argument,
                                              const std::function<bool(const std::string&)>& exists)
{
    // An existing file wins over any other reading, even when its name contains ':' or looks like
    // options.
    if (exists(text)) return ParseParts(text, nullptr, true, argument);

    // A path that exists, with or without a position, followed by options.
    for (std::size_t colon = text.find(':'); colon != std::string::npos;
         colon = text.find(':', colon + 1)) {
        const std::string head = text.substr(0, colon);
        const std::string rest = text.substr(colon + 1);
        LayerArgument candidate;
        const bool headIsFile = exists(head);
        // ParseParts returns nullopt on success, hence the '!'. For "a:b.png:hidden" the first ':'
        // fails, as "b.png" is no option; the second gives "a:b.png" and "hidden", taken if that
        // file exists. Working on `candidate` keeps failed tries out of `argument`.
        if (!ParseParts(head, &rest, headIsFile, candidate) &&
            (headIsFile || exists(candidate.path))) {
            argument = std::move(candidate);
            return std::nullopt;
        }
    }

    // No such file: the path ends at the first ':'.
    const std::size_t colon = text.find(':');
    // A well-formed argument succeeds here although no such file was found, so success does not
    // mean that the path exists.
    if (colon == std::string::npos) return ParseParts(text, nullptr, false, argument);
    const std::string rest = text.substr(colon + 1);
    return ParseParts(text.substr(0, colon), &rest, false, argument);
}

}  // namespace zqtool
