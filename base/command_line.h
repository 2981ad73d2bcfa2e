// Reading a command line as the updater reads its own on Windows, where the
// system hands a program one text rather than a list of arguments.
#pragma once

#include <string>
#include <string_view>
#include <vector>

/// The arguments of `command_line`: split at blanks and control characters
/// (codes 0 to 32) outside double quotes; a quoted stretch belongs to one
/// argument, the quotes are dropped, and a backslash is an ordinary
/// character. `a "" b` has three arguments, the second empty.
std::vector<std::string> SplitCommandLine(std::string_view command_line);

/// What follows the first argument of `command_line` (the program's name)
/// and the blanks and control characters after it, exactly as given.
std::string_view AfterProgramName(std::string_view command_line);
