// A command-line argument of the Windows test tools as a wide string, for
// the Unicode forms of the Windows API. Arguments come in the ANSI code page.
#pragma once

#include <windows.h>

#include <string>

inline std::wstring wideArgument(const char *text)
{
    const int size = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
    std::wstring result(size > 0 ? size - 1 : 0, L'\0');
    if (size > 1)
        MultiByteToWideChar(CP_ACP, 0, text, -1, result.data(), size);
    return result;
}
