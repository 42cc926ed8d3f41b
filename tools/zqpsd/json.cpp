/*
 * Parses JSON text into a tree of JsonValue by recursive descent. ParseJson starts Document, which
 * calls Value; Value looks at the next character, picks the routine for it and calls itself for
 * members and elements. The routines share one position, pos_, which moves forward as text is
 * accepted. Errors go through Fail, which reports the place pos_ stands at, so a routine that has
 * already passed the faulty character steps back first.
 */
#include "json.h"

#include <charconv>

namespace zqtool {

const JsonValue& JsonValue::operator[](const std::string& key) const
{
    const JsonValue* member = Find(key);
    if (member == nullptr) throw JsonError("no member \"" + key + "\"");
    return *member;
}

const JsonValue* JsonValue::Find(const std::string& key) const
{
    // A value of another kind simply has no members, so a lookup in it gives null here and a
    // JsonError from operator[].
    if (kind != Kind::Object) return nullptr;
    const auto it = members.find(key);
    return it == members.end() ? nullptr : &it->second;
}

namespace {

// Deep enough for any manifest, shallow enough for the stack.
constexpr int kMaxDepth = 64;

class Parser {
public:
    explicit Parser(const std::string& text) : text_(text) {}

    JsonValue Document()
    {
        JsonValue value = Value(0);
        SkipSpace();
        // Only white space may follow the value: "{} x" is refused.
        if (pos_ != text_.size()) Fail("text after the value");
        return value;
    }

private:
    [[noreturn]] void Fail(const std::string& what) const
    {
        std::size_t line = 1, column = 1;
        for (std::size_t i = 0; i < pos_ && i < text_.size(); ++i) {
            column = text_[i] == '\n' ? 1 : column + 1;
            if (text_[i] == '\n') ++line;
        }
        throw JsonError(what + " at line " + std::to_string(line) + ", column " +
                        std::to_string(column));
    }

    bool AtEnd() const { return pos_ >= text_.size(); }
    // The '\0' at the end matches no character the grammar looks for, so callers can compare
    // without a bounds check.
    char Peek() const { return AtEnd() ? '\0' : text_[pos_]; }

    void SkipSpace()
    {
        while (!AtEnd() && (Peek() == ' ' || Peek() == '\t' || Peek() == '\n' || Peek() == '\r')) {
            ++pos_;
        }
    }

    void Expect(char c)
    {
        SkipSpace();
        if (Peek() != c) Fail(std::string("expected '") + c + "'");
        ++pos_;
    }

    // Moves pos_ only on a match, so alternatives can be tried in turn. What follows the word is
    // not checked: in "truex" the word is accepted and the x is refused by whoever reads on.
    bool Word(const char* word)
    {
        const std::string w(word);
        if (text_.compare(pos_, w.size(), w) != 0) return false;
        pos_ += w.size();
        return true;
    }

    unsigned Hex4()
    {
        if (pos_ + 4 > text_.size()) Fail("unfinished \\u escape");
        unsigned code = 0;
        const auto [ptr, ec] =
            std::from_chars(text_.data() + pos_, text_.data() + pos_ + 4, code, 16);
        // from_chars stops at the first character that is not a hex digit, so `ptr` must have
        // reached the fourth: "00g1" stops after two and is refused.
        if (ec != std::errc() || ptr != text_.data() + pos_ + 4) Fail("bad \\u escape");
        pos_ += 4;
        return code;
    }

    // The lead byte marks the length and each further byte carries six bits: 0x20AC becomes E2 82
    // AC.
    static void PutUtf8(std::string& out, std::uint32_t code)
    {
        if (code < 0x80) {
            out += static_cast<char>(code);
        } else if (code < 0x800) {
            out += static_cast<char>(0xC0 | (code >> 6));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            out += static_cast<char>(0xE0 | (code >> 12));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (code >> 18));
            out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        }
    }

    std::uint32_t Escape()
    {
        if (AtEnd()) Fail("unfinished escape");
        switch (text_[pos_++]) {
            case '"': return '"';
            case '\\': return '\\';
            case '/': return '/';
            case 'b': return '\b';
            case 'f': return '\f';
            case 'n': return '\n';
            case 'r': return '\r';
            case 't': return '\t';
            case 'u': break;
            // Steps back so that the error points at the unknown letter. Fail throws, so control
            // does not run on into Hex4.
            default: --pos_; Fail("unknown escape");
        }
        const unsigned high = Hex4();
        // A code outside the surrogate range stands for itself. A high surrogate needs a low one
        // straight after it; either one alone is no character.
        if (high < 0xD800 || high > 0xDFFF) return high;
        if (high > 0xDBFF || !Word("\\u")) Fail("lone surrogate in \\u escape");
        const unsigned low = Hex4();
        if (low < 0xDC00 || low > 0xDFFF) Fail("lone surrogate in \\u escape");
        return 0x10000 + ((high - 0xD800) << 10) + (low - 0xDC00);
    }

    std::string String()
    {
        Expect('"');
        std::string out;
        while (true) {
            if (AtEnd()) Fail("unfinished string");
            const char c = text_[pos_++];
            if (c == '"') return out;
            // Where char is signed, bytes from 0x80 up are negative; without the cast every
            // non-ASCII character would be taken for a control character.
            if (static_cast<unsigned char>(c) < 0x20) {
                --pos_;
                Fail("control character in string");
            }
            if (c == '\\') {
                PutUtf8(out, Escape());
            } else {
                out += c;
            }
        }
    }

    void Number(JsonValue& value)
    {
        const std::size_t start = pos_;
        if (Peek() == '-') ++pos_;
        const auto digits = [&] {
            const std::size_t from = pos_;
            while (Peek() >= '0' && Peek() <= '9') ++pos_;
            return pos_ - from;
        };
        const std::size_t integerDigits = digits();
        // A lone 0 is allowed but leading zeros are not: in "012" the three digits start with '0',
        // so it fails.
        if (integerDigits == 0 || (integerDigits > 1 && text_[pos_ - integerDigits] == '0')) {
            Fail("bad number");
        }
        bool integer = true;
        if (Peek() == '.') {
            ++pos_;
            integer = false;
            if (digits() == 0) Fail("bad number");
        }
        if (Peek() == 'e' || Peek() == 'E') {
            ++pos_;
            integer = false;
            if (Peek() == '+' || Peek() == '-') ++pos_;
            if (digits() == 0) Fail("bad number");
        }
        value.kind = JsonValue::Kind::Number;
        // A fraction or exponent leaves `whole` false and `number` 0, even for 1e3. So does an
        // integer beyond int64, which from_chars reports as out of range. Readers must check
        // `whole` before using `number`.
        if (integer) {
            const auto [ptr, ec] =
                std::from_chars(text_.data() + start, text_.data() + pos_, value.number);
            value.whole = ec == std::errc() && ptr == text_.data() + pos_;
        }
    }

    JsonValue Value(int depth)
    {
        // The outermost value has depth 0, so 64 nested arrays are accepted as long as the
        // innermost is empty; a value inside it would be at depth 64.
        if (depth >= kMaxDepth) Fail("nested too deeply");
        SkipSpace();
        // Starts as Null with `boolean` false, which is why the "null" branch is empty and "false"
        // sets only the kind.
        JsonValue value;
        const char c = Peek();
        if (c == '{') {
            value.kind = JsonValue::Kind::Object;
            ++pos_;
            SkipSpace();
            if (Peek() == '}') return ++pos_, value;
            // The condition steps over the comma, after which a key is required, so a trailing
            // comma as in {"a":1,} is refused. Arrays behave alike, since Value does not accept
            // ']'.
            do {
                SkipSpace();
                std::string key = String();
                Expect(':');
                // When a key occurs twice the later value replaces the earlier one.
                value.members[key] = Value(depth + 1);
                SkipSpace();
            } while (Peek() == ',' && ++pos_);
            Expect('}');
        } else if (c == '[') {
            value.kind = JsonValue::Kind::Array;
            ++pos_;
            SkipSpace();
            if (Peek() == ']') return ++pos_, value;
            do {
                value.items.push_back(Value(depth + 1));
                SkipSpace();
            } while (Peek() == ',' && ++pos_);
            Expect(']');
        } else if (c == '"') {
            value.kind = JsonValue::Kind::String;
            value.text = String();
        } else if (Word("true")) {
            value.kind = JsonValue::Kind::Bool;
            value.boolean = true;
        } else if (Word("false")) {
            value.kind = JsonValue::Kind::Bool;
        } else if (Word("null")) {
        } else if (c == '-' || (c >= '0' && c <= '9')) {
            Number(value);
        } else {
            Fail(AtEnd() ? "missing value" : "unexpected character");
        }
        return value;
    }

    // A reference: the text must outlive the parser, as it does within ParseJson's single
    // expression.
    const std::string& text_;
    std::size_t pos_ = 0;
};

}  // namespace

JsonValue ParseJson(const std::string& text)
{
    return Parser(text).Document();
}

}  // namespace zqtool
