/*
 * Converts text between Latin-1 and UTF-8 and makes it fit for JSON, a terminal or a file name.
 * The functions share no state: each reads a view and returns a new string. JsonQuoteUtf8 joins
 * three of them, testing its input with IsValidUtf8, converting through Latin1ToUtf8 when the test
 * fails, and handing the result to JsonQuote.
 */
#include "text.h"

#include <cstdint>
#include <cstdio>

namespace zqtool {

std::string Latin1ToUtf8(std::string_view latin1)
{
    std::string out;
    out.reserve(latin1.size());
    for (const char c : latin1) {
        const auto byte = static_cast<std::uint8_t>(c);
        if (byte < 0x80) {
            out += c;
        } else {
            // Codes 0x80 to 0xFF need exactly two bytes: the top two bits go into the lead, the
            // low six into the continuation byte. 0xE9 becomes 0xC3 0xA9.
            out += static_cast<char>(0xC0 | (byte >> 6));
            out += static_cast<char>(0x80 | (byte & 0x3F));
        }
    }
    return out;
}

std::string Utf8ToLatin1(std::string_view utf8)
{
    std::string out;
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const auto lead = static_cast<std::uint8_t>(utf8[i]);
        // The lead byte proposes a length, and the checks below cut it to 1 when the bytes don't
        // bear it out: an unusable lead, a sequence running past the end, or a follower that is no
        // continuation byte.
        std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        if (lead < 0x80 || lead >= 0xF8 || i + length > utf8.size()) length = 1;
        for (std::size_t k = 1; k < length; ++k) {
            // Setting length to 1 also ends this loop, since k is then no longer below it.
            if ((static_cast<std::uint8_t>(utf8[i + k]) & 0xC0) != 0x80) length = 1;
        }
        // Copies ASCII and malformed bytes alike. Only one byte is consumed, so the byte after a
        // broken lead is tried as a lead itself.
        if (length == 1) {
            out += utf8[i];
            continue;
        }
        // The shift leaves just the payload bits of the lead: 0x1F for two bytes, 0x0F for three,
        // 0x07 for four. For 0xC3 0xA9 that gives 3, then 3 * 64 + 0x29 = 0xE9.
        std::uint32_t code = lead & (0x7F >> length);
        for (std::size_t k = 1; k < length; ++k) {
            code = (code << 6) | (static_cast<std::uint8_t>(utf8[i + k]) & 0x3F);
        }
        out += code < 256 ? static_cast<char>(code) : '?';
        // The loop's own ++i steps over the remaining byte.
        i += length - 1;
    }
    return out;
}

namespace {

// Length 0 marks a byte that cannot start a sequence: continuation bytes, 0xC0 and 0xC1 (which
// could only encode ASCII in two bytes), and 0xF5 upward (beyond U+10FFFF). Empty text is valid.
bool IsValidUtf8(std::string_view text)
{
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<std::uint8_t>(text[i]);
        const std::size_t length = lead < 0x80   ? 1
                                   : lead < 0xC2 ? 0
                                   : lead < 0xE0 ? 2
                                   : lead < 0xF0 ? 3
                                   : lead < 0xF5 ? 4
                                                 : 0;
        if (length == 0 || i + length > text.size()) return false;
        for (std::size_t k = 1; k < length; ++k) {
            if ((static_cast<std::uint8_t>(text[i + k]) & 0xC0) != 0x80) return false;
        }
        i += length;
    }
    return true;
}

std::string JsonQuote(std::string_view utf8)
{
    std::string out = "\"";
    for (const char c : utf8) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                // Without the cast, bytes from 0x80 up would be negative where char is signed and
                // would be escaped as controls.
                if (static_cast<std::uint8_t>(c) < 0x20) {
                    char escape[8];
                    std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(c));
                    out += escape;
                } else {
                    out += c;
                }
        }
    }
    return out + "\"";
}

}  // namespace

std::string JsonQuoteUtf8(std::string_view utf8)
{
    // Paths are bytes; one that is not UTF-8 is read as Latin-1 so that the
    // JSON stays valid.
    return JsonQuote(IsValidUtf8(utf8) ? std::string(utf8) : Latin1ToUtf8(utf8));
}

std::string TerminalText(std::string_view utf8)
{
    std::string out;
    out.reserve(utf8.size());
    for (std::size_t k = 0; k < utf8.size(); ++k) {
        const auto c = static_cast<std::uint8_t>(utf8[k]);
        // C1 controls are U+0080 to U+009F: 0xC2 then 0x80 to 0x9F.
        const bool c1 = c == 0xC2 && k + 1 < utf8.size() &&
                        static_cast<std::uint8_t>(utf8[k + 1]) >= 0x80 &&
                        static_cast<std::uint8_t>(utf8[k + 1]) <= 0x9F;
        unsigned code = c;
        if (c1) code = static_cast<std::uint8_t>(utf8[++k]);
        if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c < 0x20 || c == 0x7F || c1) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", code);
            out += escape;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// Leading unsafe characters vanish, since '_' is added only after something was kept, and trailing
// '_' and '.' are stripped at the end: "..My Layer!" becomes "My_Layer".
std::string FileSafeNameUtf8(std::string_view utf8)
{
    constexpr std::size_t kMaxLength = 48;
    std::string out;
    for (std::size_t i = 0; i < utf8.size();) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        // A whole UTF-8 sequence: its lead byte and the continuation bytes.
        std::size_t length = 1;
        if (c >= 0x80) {
            while (i + length < utf8.size() &&
                   (static_cast<unsigned char>(utf8[i + length]) & 0xC0) == 0x80) {
                ++length;
            }
        }
        const bool safe = c >= 0x80 || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                          (c >= '0' && c <= '9') || c == '-' || c == '_' ||
                          (c == '.' && !out.empty());
        if (safe) {
            // Stops before a sequence that would not fit whole: with 47 bytes kept, a two-byte
            // character would make 49.
            if (out.size() + length > kMaxLength) break;
            out.append(utf8.substr(i, length));
        } else if (!out.empty() && out.back() != '_') {
            if (out.size() + 1 > kMaxLength) break;
            out += '_';
        }
        i += length;
    }
    while (!out.empty() && (out.back() == '_' || out.back() == '.')) out.pop_back();
    return out;
}

}  // namespace zqtool
