#include "args.h"

#include "failure.h"

#include <charconv>
#include <limits>

namespace zqtool {

ArgList::ArgList(std::string command, int argc, char** argv)
    : command_(std::move(command)), args_(argv, argv + argc)
{
}

const std::string& ArgList::Take()
{
    return args_.at(next_++);
}

const std::string& ArgList::TakeValue(const std::string& option)
{
    if (Done()) Fail(option + " needs a value");
    return Take();
}

void ArgList::Fail(const std::string& message) const
{
    throw UsageError{command_, message};
}

bool IsHelp(const std::string& arg)
{
    return arg == "--help" || arg == "-h";
}

bool IsOption(const std::string& arg)
{
    return arg.size() > 1 && arg[0] == '-';
}

std::optional<std::int64_t> ParseInteger(const std::string& text, std::int64_t min,
                                         std::int64_t max)
{
    std::int64_t value = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (text.empty() || ec != std::errc() || ptr != end || value < min || value > max) {
        return std::nullopt;
    }
    return value;
}

namespace {

bool StartsWith(const std::string& text, const char* prefix)
{
    return text.rfind(prefix, 0) == 0;
}

bool IsKey(const std::string& part)
{
    return StartsWith(part, "name=") || part == "hidden" || StartsWith(part, "opacity=");
}

constexpr std::int64_t kMinCoordinate = std::numeric_limits<std::int32_t>::min();
constexpr std::int64_t kMaxCoordinate = std::numeric_limits<std::int32_t>::max();

// Splits "PATH@X,Y" when X and Y are integers; otherwise all of it is the path.
void SplitPosition(const std::string& head, LayerSpec& layerArg)
{
    layerArg.path = head;
    const std::size_t at = head.rfind('@');
    if (at == std::string::npos || at == 0) return;
    const std::string position = head.substr(at + 1);
    const std::size_t comma = position.find(',');
    if (comma == std::string::npos) return;
    const auto x = ParseInteger(position.substr(0, comma), kMinCoordinate, kMaxCoordinate);
    const auto y = ParseInteger(position.substr(comma + 1), kMinCoordinate, kMaxCoordinate);
    if (!x || !y) return;
    layerArg.path = head.substr(0, at);
    layerArg.positioned = true;
    layerArg.x = static_cast<std::int32_t>(*x);
    layerArg.y = static_cast<std::int32_t>(*y);
}

}  // namespace

std::optional<std::string> ParseLayerSpec(const std::string& text, LayerSpec& layerArg)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t colon = text.find(':', start);
        std::string part = text.substr(start, colon == std::string::npos ? colon : colon - start);
        if (parts.empty() || IsKey(part)) {
            parts.push_back(std::move(part));
        } else {
            parts.back() += ":" + part;
        }
        if (colon == std::string::npos) break;
        start = colon + 1;
    }

    SplitPosition(parts[0], layerArg);
    if (layerArg.path.empty()) return "no PNG file named";
    for (std::size_t i = 1; i < parts.size(); ++i) {
        const std::string& part = parts[i];
        if (part == "hidden") {
            layerArg.hidden = true;
        } else if (StartsWith(part, "name=")) {
            layerArg.name = part.substr(5);
        } else {
            const auto opacity = ParseInteger(part.substr(8), 0, 255);
            if (!opacity) return "opacity must be a whole number from 0 to 255: '" + part + "'";
            layerArg.opacity = static_cast<std::int32_t>(*opacity);
        }
    }
    return std::nullopt;
}

}  // namespace zqtool
