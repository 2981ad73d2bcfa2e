// Text helpers shared by every step of the run.
#pragma once

#include <string>
#include <string_view>

/// `text` without its leading and trailing characters of codes 0 to 32.
std::string Trim(std::string_view text);

/// `text` with the letters A to Z made lower-case, and nothing else
/// changed: how host names, schemes and Windows' file names compare.
std::string Lowered(std::string_view text);

/// `c` made lower-case if it is one of the letters A to Z.
char LoweredLetter(char c);

/// Whether `a` and `b` are equal when the letters A to Z count as a to z.
bool SameIgnoringCase(std::string_view a, std::string_view b);

/// Whether `text` begins with `prefix` when the letters A to Z count as
/// a to z.
bool StartsWithIgnoringCase(std::string_view text, std::string_view prefix);

/// The failure box's text: a "." is appended when the last character sorts
/// after "." (so a text ending in "." or "!" stays as it is).
std::string WithFullStop(std::string text);
