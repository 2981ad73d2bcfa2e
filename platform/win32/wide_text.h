// Conversions between the program's byte strings and the wide strings of
// the Windows API. Two kinds of byte strings meet the system: UTF-8 (paths,
// system messages, every text the user reads) and the ANSI code page (the
// settings file, the update document and what comes from them, the command
// line); each is converted here, once, with its own code page.
#pragma once

#include <string>
#include <string_view>

/// `text` (UTF-8) as UTF-16; invalid bytes become U+FFFD.
std::wstring Utf8ToWide(std::string_view text);

/// `text` (UTF-16) as UTF-8.
std::string WideToUtf8(std::wstring_view text);

/// `text` (bytes in the system's ANSI code page) as UTF-16.
std::wstring AnsiToWide(std::string_view text);
