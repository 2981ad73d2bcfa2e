// Conversions between the program's byte strings and the wide strings of
// the Windows API.
#pragma once

#include <string>
#include <string_view>

/// `text` (UTF-8) as UTF-16; invalid bytes become U+FFFD.
std::wstring Utf8ToWide(std::string_view text);

/// `text` (UTF-16) as UTF-8.
std::string WideToUtf8(std::wstring_view text);

/// `text` (UTF-16) in the system's ANSI code page; characters that it
/// cannot show become the code page's default character.
std::string WideToAnsi(std::wstring_view text);
