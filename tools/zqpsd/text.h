// Layer names and the text around them. The library keeps names as single
// bytes, one per character of code point below 256 (Latin-1); the terminal,
// JSON and the command line speak UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace zqtool {

std::string Latin1ToUtf8(std::string_view latin1);

// Characters beyond U+00FF become '?'; bytes that are not valid UTF-8 are
// taken as they stand.
std::string Utf8ToLatin1(std::string_view utf8);

// A quoted JSON string for a Latin-1 layer name or an UTF-8 path.
std::string JsonQuoteLatin1(std::string_view latin1);
std::string JsonQuoteUtf8(std::string_view utf8);

// UTF-8 text that a terminal shows as it is: control characters (C0, DEL
// and C1, which terminals act on) become escapes as in JSON, such as \n,
// \r, \t and \u001b.
std::string TerminalText(std::string_view utf8);

// A name that is safe in any file system: letters, digits, '-', '_' and '.'
// kept (no leading '.'), every other run of characters one '_', at most 48
// bytes; empty when nothing is left.
std::string FileSafeName(std::string_view latin1);
// The same for a UTF-8 name: every character beyond ASCII is kept as it is
// (file names take UTF-8), at most 48 bytes, never a character cut.
std::string FileSafeNameUtf8(std::string_view utf8);

}  // namespace zqtool
