/*
 * Adapts nlohmann/json to the tool: parse failures come out as JsonError with a cleaned message,
 * and lookups return null instead of throwing.
 */
#include "json.h"

#include <cstdint>
#include <limits>

namespace zqtool {

namespace {

constexpr int kMaxDepth = 64;

// nlohmann's messages start with their own id, "[json.exception.parse_error.101] ".
std::string WithoutId(const char* what)
{
    const std::string text = what;
    const std::size_t end = text.find("] ");
    const bool tagged = text.rfind("[json.exception.", 0) == 0 && end != std::string::npos;
    return tagged ? text.substr(end + 2) : text;
}

}  // namespace

Json ParseJson(const std::string& text)
{
    const Json::parser_callback_t depthLimit = [](int depth, Json::parse_event_t event, Json&) {
        // depth counts the enclosing arrays and objects, 0 for the outermost, so 64 levels pass
        // and the 65th throws. JsonError is not a parse_error, so it passes the catch below
        // unchanged.
        if (depth >= kMaxDepth && (event == Json::parse_event_t::object_start ||
                                   event == Json::parse_event_t::array_start)) {
            throw JsonError("nested more than " + std::to_string(kMaxDepth) + " deep");
        }
        return true;
    };
    try {
        return Json::parse(text, depthLimit);
    } catch (const Json::parse_error& e) {
        throw JsonError(WithoutId(e.what()));
    }
}

const Json* FindMember(const Json& value, const std::string& key)
{
    if (!value.is_object()) return nullptr;
    const auto it = value.find(key);
    return it == value.end() ? nullptr : &*it;
}

bool IsWholeNumber(const Json& value)
{
    // The parser stores non-negative integers as unsigned, so 9223372036854775808 must be refused
    // here; 3.0 is a float and fails the last test.
    if (value.is_number_unsigned()) {
        return value.get<std::uint64_t>() <=
               static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    }
    return value.is_number_integer();
}

}  // namespace zqtool
