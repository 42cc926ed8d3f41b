// Layer name text: the UTF-16 of a Unicode name and the Mac Roman of a
// Pascal name turned into UTF-8, and a UTF-8 name turned back into both.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace zq::text {

// UTF-16 units up to the first zero unit. A surrogate without its partner
// becomes U+FFFD.
std::string Utf16ToUtf8(const std::u16string& units);

// Mac Roman bytes, up to the first zero byte.
std::string MacRomanToUtf8(const std::uint8_t* bytes, std::size_t count);

// The UTF-16 units of a UTF-8 string; a malformed sequence becomes U+FFFD.
std::u16string Utf8ToUtf16(std::string_view utf8);

// The Pascal name of a Unicode name: each character that Mac Roman holds as
// its byte, every other one as '?', at most maxBytes bytes.
std::string UnicodeToMacRoman(const std::u16string& name, std::size_t maxBytes);

}  // namespace zq::text
