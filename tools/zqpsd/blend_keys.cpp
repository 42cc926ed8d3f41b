#include "blend_keys.h"

namespace zqtool {

namespace {

// Normal, dissolve, darken, multiply, colour burn, linear burn, darker
// colour, lighten, screen, colour dodge, linear dodge, lighter colour,
// overlay, soft light, hard light, vivid light, linear light, pin light,
// hard mix, difference, exclusion, subtract, divide, hue, saturation,
// colour, luminosity, and pass through (groups).
constexpr const char* kKeys[] = {"norm", "diss", "dark", "mul ", "idiv", "lbrn", "dkCl",
                                 "lite", "scrn", "div ", "lddg", "lgCl", "over", "sLit",
                                 "hLit", "vLit", "lLit", "pLit", "hMix", "diff", "smud",
                                 "fsub", "fdiv", "hue ", "sat ", "colr", "lum ", "pass"};

}  // namespace

std::optional<std::string> FindBlendKey(const std::string& text)
{
    if (text.empty() || text.size() > 4) return std::nullopt;
    std::string key = text;
    key.resize(4, ' ');
    for (const char* known : kKeys) {
        if (key == known) return key;
    }
    return std::nullopt;
}

std::string BlendKeyList()
{
    std::string list;
    for (const char* key : kKeys) list += std::string(list.empty() ? "" : ", ") + "'" + key + "'";
    return list;
}

}  // namespace zqtool
