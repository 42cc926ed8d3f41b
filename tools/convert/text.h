// Layer names and the text around them: the library gives names as UTF-8,
// as the terminal, JSON and the command line speak it; blend mode keys are
// single bytes (Latin-1).
#pragma once

#include <string>
#include <string_view>

namespace zqtool {

std::string Latin1ToUtf8(std::string_view latin1);

// Characters beyond U+00FF become '?'; bytes that are not valid UTF-8 are
// taken as they stand.
std::string Utf8ToLatin1(std::string_view utf8);

// A quoted JSON string for UTF-8 text such as a layer name, or a path,
// which need not be UTF-8 (one that is not is read as Latin-1).
std::string JsonQuoteUtf8(std::string_view utf8);

// UTF-8 text that a terminal shows as it is: control characters (C0, DEL
// and C1, which terminals act on) become escapes as in JSON, such as \n,
// \r, \t and \u001b.
std::string TerminalText(std::string_view utf8);

// A name that is safe in any file system: letters, digits, '-', '_', '.'
// (no leading '.') and every character beyond ASCII (file names take UTF-8)
// kept, every other run of characters one '_', at most 48 bytes, never a
// character cut; empty when nothing is left.
std::string FileSafeNameUtf8(std::string_view utf8);

}  // namespace zqtool
