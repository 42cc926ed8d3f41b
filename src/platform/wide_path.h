// UTF-8 paths as Windows' wide calls take them.
#pragma once

#include <string>
#include <windows.h>

namespace zq::platform {

// The UTF-16 form of a UTF-8 path; empty when it is not UTF-8.
inline std::wstring WidePath(const char* utf8)
{
    const int units = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8, -1, nullptr, 0);
    if (units <= 1) return {};
    std::wstring wide(static_cast<std::size_t>(units), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8, -1, wide.data(), units);
    wide.pop_back();  // the terminating zero, which the string keeps itself
    return wide;
}

// The UTF-8 form of a wide path.
inline std::string Utf8Path(const wchar_t* wide)
{
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    if (bytes <= 1) return {};
    std::string utf8(static_cast<std::size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide, -1, utf8.data(), bytes, nullptr, nullptr);
    utf8.pop_back();
    return utf8;
}

}  // namespace zq::platform
