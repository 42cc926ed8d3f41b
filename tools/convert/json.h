// JSON for the manifests that `extract` writes and `create` reads back, and
// for `info --json`: read with nlohmann/json (Debian's nlohmann-json3-dev),
// strict, strings as UTF-8.
#pragma once

#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>

namespace zqtool {

using Json = nlohmann::json;

struct JsonError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Throws JsonError with the line and column of the first fault, and for
// arrays and objects nested more than 64 deep (any manifest is far
// shallower; what reads the value walks it by recursion).
Json ParseJson(const std::string& text);

// The member `key` of an object, or null when the value is no object or
// has no such member.
const Json* FindMember(const Json& value, const std::string& key);

// Whether the value is an integer that int64 holds.
bool IsWholeNumber(const Json& value);

}  // namespace zqtool
