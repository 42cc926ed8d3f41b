// A strict JSON reader for the manifests that `extract` writes and `create`
// reads back: the whole grammar, strings as UTF-8, numbers as integers when
// they are whole.
#pragma once

#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace zqtool {

struct JsonValue {
    enum class Kind { Null, Bool, Number, String, Array, Object };
    Kind kind = Kind::Null;
    bool boolean = false;
    std::int64_t number = 0;  // the value, when it is a whole number
    bool whole = false;       // the number is an integer within int64
    std::string text;         // a string, as UTF-8
    std::vector<JsonValue> items;
    std::map<std::string, JsonValue> members;

    bool IsNull() const { return kind == Kind::Null; }
    // The member `key`; throws JsonError when this is not an object that has it.
    const JsonValue& operator[](const std::string& key) const;
    // The member `key`, or null when there is none.
    const JsonValue* Find(const std::string& key) const;
};

struct JsonError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Throws JsonError with the line and column of the first fault.
JsonValue ParseJson(const std::string& text);

}  // namespace zqtool
