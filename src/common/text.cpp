/*
 * Converts text between UTF-8, UTF-16 and Mac Roman without ever reporting bad input: malformed
 * units or bytes become U+FFFD, and characters that Mac Roman lacks become '?'. The two
 * conversions to UTF-8 find one code point at a time, hand it to AppendUtf8 and stop at the first
 * zero; the other two run on past a zero. One table serves Mac Roman both ways, by index when
 * reading and by search when writing.
 */
#include "common/text.h"

namespace zq::text {

namespace {

// Mac Roman bytes 0x80 to 0xFF as Unicode code points; bytes below 0x80 are
// ASCII.
constexpr char16_t kMacRomanHigh[128] = {
    0x00C4, 0x00C5, 0x00C7, 0x00C9, 0x00D1, 0x00D6, 0x00DC, 0x00E1, 0x00E0, 0x00E2, 0x00E4, 0x00E3,
    0x00E5, 0x00E7, 0x00E9, 0x00E8, 0x00EA, 0x00EB, 0x00ED, 0x00EC, 0x00EE, 0x00EF, 0x00F1, 0x00F3,
    0x00F2, 0x00F4, 0x00F6, 0x00F5, 0x00FA, 0x00F9, 0x00FB, 0x00FC, 0x2020, 0x00B0, 0x00A2, 0x00A3,
    0x00A7, 0x2022, 0x00B6, 0x00DF, 0x00AE, 0x00A9, 0x2122, 0x00B4, 0x00A8, 0x2260, 0x00C6, 0x00D8,
    0x221E, 0x00B1, 0x2264, 0x2265, 0x00A5, 0x00B5, 0x2202, 0x2211, 0x220F, 0x03C0, 0x222B, 0x00AA,
    0x00BA, 0x03A9, 0x00E6, 0x00F8, 0x00BF, 0x00A1, 0x00AC, 0x221A, 0x0192, 0x2248, 0x2206, 0x00AB,
    0x00BB, 0x2026, 0x00A0, 0x00C0, 0x00C3, 0x00D5, 0x0152, 0x0153, 0x2013, 0x2014, 0x201C, 0x201D,
    0x2018, 0x2019, 0x00F7, 0x25CA, 0x00FF, 0x0178, 0x2044, 0x20AC, 0x2039, 0x203A, 0xFB01, 0xFB02,
    0x2021, 0x00B7, 0x201A, 0x201E, 0x2030, 0x00C2, 0x00CA, 0x00C1, 0x00CB, 0x00C8, 0x00CD, 0x00CE,
    0x00CF, 0x00CC, 0x00D3, 0x00D4, 0xF8FF, 0x00D2, 0x00DA, 0x00DB, 0x00D9, 0x0131, 0x02C6, 0x02DC,
    0x00AF, 0x02D8, 0x02D9, 0x02DA, 0x00B8, 0x02DD, 0x02DB, 0x02C7,
};

constexpr char32_t kReplacement = 0xFFFD;

// The ranges give the shortest form, 1 to 4 bytes: 0x20AC falls in the third and becomes E2 82 AC.
// Surrogates are not checked here, so callers must combine or replace them first.
void AppendUtf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

bool IsHighSurrogate(char32_t u)
{
    return u >= 0xD800 && u < 0xDC00;
}
bool IsLowSurrogate(char32_t u)
{
    return u >= 0xDC00 && u < 0xE000;
}

}  // namespace

std::string Utf16ToUtf8(const std::u16string& units)
{
    std::string out;
    const std::size_t count = units.size();
    const auto unit = [&](std::size_t i) { return static_cast<char32_t>(units[i]); };
    for (std::size_t i = 0; i < count; ++i) {
        const char32_t u = unit(i);
        if (u == 0) break;
        if (IsHighSurrogate(u) && i + 1 < count && IsLowSurrogate(unit(i + 1))) {
            // The pair D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The extra ++i
            // below skips the low half, which would otherwise be taken for a lone surrogate.
            AppendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (unit(i + 1) - 0xDC00));
            ++i;
        } else if (IsHighSurrogate(u) || IsLowSurrogate(u)) {
            AppendUtf8(out, kReplacement);
        } else {
            AppendUtf8(out, u);
        }
    }
    return out;
}

std::string MacRomanToUtf8(const std::uint8_t* bytes, std::size_t count)
{
    std::string out;
    for (std::size_t i = 0; i < count && bytes[i] != 0; ++i) {
        AppendUtf8(out, bytes[i] < 0x80 ? bytes[i] : kMacRomanHigh[bytes[i] - 0x80]);
    }
    return out;
}

std::u16string Utf8ToUtf16(std::string_view utf8)
{
    std::u16string out;
    std::size_t i = 0;
    const auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(utf8[k]); };
    while (i < utf8.size()) {
        const std::uint8_t lead = byte(i);
        std::size_t length = 0;
        char32_t c = 0;
        // The smallest code point that needs this length. It exposes overlong forms: C0 80 decodes
        // to 0, which is below 0x80, and is refused.
        char32_t least = 0;
        if (lead < 0x80) {
            length = 1;
            c = lead;
        } else if ((lead & 0xE0) == 0xC0) {
            length = 2;
            c = lead & 0x1F;
            least = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3;
            c = lead & 0x0F;
            least = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4;
            c = lead & 0x07;
            least = 0x10000;
        }
        // length is still 0 for a stray continuation byte or a lead of 0xF8 and above. The size
        // test comes before the loop so that a sequence cut short at the end is not read past it.
        bool valid = length != 0 && i + length <= utf8.size();
        for (std::size_t k = 1; valid && k < length; ++k) {
            if ((byte(i + k) & 0xC0) != 0x80) {
                valid = false;
            } else {
                c = (c << 6) | (byte(i + k) & 0x3F);
            }
        }
        if (valid && (c < least || c > 0x10FFFF || (c >= 0xD800 && c < 0xE000))) valid = false;
        if (!valid) {
            // One malformed byte at a time, so that what follows is kept.
            out += static_cast<char16_t>(kReplacement);
            // i moves by one byte whatever length the lead announced, so a final E2 82 without its
            // third byte gives two replacement characters.
            ++i;
            continue;
        }
        if (c >= 0x10000) {
            // 0x1F600 less 0x10000 is 0xF600: its upper bits 0x3D give D83D and its low ten bits
            // 0x200 give DE00.
            out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
            out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            out += static_cast<char16_t>(c);
        }
        i += length;
    }
    return out;
}

// Each character written takes one byte, so the cut at maxBytes cannot split one. A zero unit is
// not in the table and comes out as '?', so the result holds no zero byte.
std::string UnicodeToMacRoman(const std::u16string& name, std::size_t maxBytes)
{
    std::string out;
    for (std::size_t i = 0; i < name.size() && out.size() < maxBytes; ++i) {
        const char16_t c = name[i];
        char byte = '?';
        if (c != 0 && c < 0x80) {
            byte = static_cast<char>(c);
        } else {
            for (std::size_t k = 0; k < 128; ++k) {
                if (kMacRomanHigh[k] == c) byte = static_cast<char>(0x80 + k);
            }
        }
        // A character beyond the basic plane is one '?' for its two units.
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < name.size()) ++i;
        out += byte;
    }
    return out;
}

}  // namespace zq::text
