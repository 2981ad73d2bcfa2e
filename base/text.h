// Text helpers shared by every step of the run.
#pragma once

#include <string>
#include <string_view>

/// `text` without its leading and trailing characters of codes 0 to 32.
std::string Trim(std::string_view text);

/// `text` with the letters A to Z made lower-case, and nothing else
/// changed: how host names, schemes and Windows' file names compare.
std::string Lowered(std::string_view text);

/// The failure box's text: a "." is appended when the last character sorts
/// after "." (so a text ending in "." or "!" stays as it is).
std::string WithFullStop(std::string text);
