// A small JSON reader for the tests that check what the tool writes: enough
// of the grammar for its manifests (objects, arrays, strings, integers, true,
// false, null), failing the test on anything it cannot read.
#pragma once

#include <cctype>
#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace zqtest {

// One parsed value. The kind tells which of the fields below is meaningful; the others keep their
// defaults.
struct JsonValue {
    enum class Kind { Null, Bool, Number, String, Array, Object } kind = Kind::Null;
    bool boolean = false;
    std::int64_t number = 0;
    std::string text;
    std::vector<JsonValue> items;
    // Sorted by key, so the order of the text is lost.
    std::map<std::string, JsonValue> members;

    // Unlike the operator of std::map this never inserts: a missing key throws, and so does asking
    // a value that is not an object. The reference lives as long as this value does.
    const JsonValue& operator[](const std::string& key) const
    {
        const auto it = members.find(key);
        if (kind != Kind::Object || it == members.end()) {
            throw std::runtime_error("no member '" + key + "'");
        }
        return it->second;
    }
    bool IsNull() const { return kind == Kind::Null; }
};

// A recursive descent parser over one shared position: each step leaves pos_ just behind what it
// has read, and the next one continues there.
class JsonParser {
public:
    explicit JsonParser(const std::string& text) : text_(text) {}

    // Accepts exactly one value with optional white space around it: "1 2" fails at byte 2.
    JsonValue ParseDocument()
    {
        JsonValue value = Parse();
        SkipSpace();
        if (pos_ != text_.size()) Fail("text after the value");
        return value;
    }

private:
    [[noreturn]] void Fail(const std::string& what) const
    {
        throw std::runtime_error("JSON: " + what + " at byte " + std::to_string(pos_));
    }
    // The cast is needed because std::isspace is undefined for negative values other than EOF.
    void SkipSpace()
    {
        while (pos_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[pos_]))) ++pos_;
    }
    // Moves on only when the whole word matches, so a failed attempt leaves the position for the
    // next one. Text that ends too early compares as different.
    bool Consume(const char* word)
    {
        const std::string w(word);
        if (text_.compare(pos_, w.size(), w) != 0) return false;
        pos_ += w.size();
        return true;
    }
    // Skips white space first, which is what allows it before colons, keys and closing brackets.
    void Expect(char c)
    {
        SkipSpace();
        if (pos_ >= text_.size() || text_[pos_] != c) Fail(std::string("expected '") + c + "'");
        ++pos_;
    }

    std::string ParseString()
    {
        Expect('"');
        std::string out;
        while (pos_ < text_.size() && text_[pos_] != '"') {
            char c = text_[pos_++];
            if (c != '\\') {
                out += c;
                continue;
            }
            if (pos_ >= text_.size()) Fail("unfinished escape");
            c = text_[pos_++];
            switch (c) {
                case 'n': out += '\n'; break;
                case 'r': out += '\r'; break;
                case 't': out += '\t'; break;
                case 'u': {
                    const unsigned code =
                        static_cast<unsigned>(std::stoul(text_.substr(pos_, 4), nullptr, 16));
                    pos_ += 4;
                    if (code >= 0x80) Fail("escape beyond ASCII");
                    out += static_cast<char>(code);
                    break;
                }
                // Quote, backslash and slash stand for themselves.
                default: out += c;
            }
        }
        // Also catches text that ended inside the string.
        Expect('"');
        return out;
    }

    JsonValue Parse()
    {
        SkipSpace();
        JsonValue value;
        if (pos_ >= text_.size()) Fail("missing value");
        const char c = text_[pos_];
        if (c == '{') {
            value.kind = JsonValue::Kind::Object;
            ++pos_;
            SkipSpace();
            // The empty object is handled here because the loop below insists on a key. The comma
            // operator steps over the brace before returning.
            if (pos_ < text_.size() && text_[pos_] == '}') return ++pos_, value;
            // The ++pos_ in the condition steps over the comma and is always nonzero, so after a
            // comma another member is required.
            do {
                std::string key = ParseString();
                Expect(':');
                // A repeated key keeps its last value.
                value.members[key] = Parse();
                SkipSpace();
            } while (pos_ < text_.size() && text_[pos_] == ',' && ++pos_);
            Expect('}');
        } else if (c == '[') {
            value.kind = JsonValue::Kind::Array;
            ++pos_;
            SkipSpace();
            if (pos_ < text_.size() && text_[pos_] == ']') return ++pos_, value;
            do {
                value.items.push_back(Parse());
                SkipSpace();
            } while (pos_ < text_.size() && text_[pos_] == ',' && ++pos_);
            Expect(']');
        } else if (c == '"') {
            value.kind = JsonValue::Kind::String;
            value.text = ParseString();
        } else if (Consume("true")) {
            value.kind = JsonValue::Kind::Bool;
            value.boolean = true;
        } else if (Consume("false")) {
            value.kind = JsonValue::Kind::Bool;
        } else if (Consume("null")) {
        } else {
            std::size_t used = 0;
            value.kind = JsonValue::Kind::Number;
            // Reads integers only: of "1.5" it takes the 1, and the caller then fails on the
            // point. Text that is no number at all makes std::stoll throw its own exception.
            value.number = std::stoll(text_.substr(pos_), &used);
            pos_ += used;
        }
        return value;
    }

    // A reference, not a copy: the text has to outlive the parser.
    const std::string& text_;
    std::size_t pos_ = 0;
};

// The result owns copies of all its strings, so the text may go away afterwards.
inline JsonValue ParseJson(const std::string& text)
{
    return JsonParser(text).ParseDocument();
}

}  // namespace zqtest
