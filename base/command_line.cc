// Reading a command line as the updater reads its own on Windows.
#include "base/command_line.h"

namespace {

bool IsSeparator(char c) { return static_cast<unsigned char>(c) <= 32; }

// Reads the argument that starts at `at` (not a separator) into `argument`,
// when given; returns where it ends.
std::size_t ReadArgument(std::string_view text, std::size_t at,
                         std::string* argument) {
  bool quoted = false;
  for (; at < text.size() && (quoted || !IsSeparator(text[at])); ++at) {
    if (text[at] == '"')
      quoted = !quoted;
    else if (argument)
      *argument += text[at];
  }
  return at;
}

std::size_t SkipSeparators(std::string_view text, std::size_t at) {
  while (at < text.size() && IsSeparator(text[at])) ++at;
  return at;
}

}  // namespace

std::vector<std::string> SplitCommandLine(std::string_view command_line) {
  std::vector<std::string> arguments;
  for (std::size_t at = SkipSeparators(command_line, 0);
       at < command_line.size(); at = SkipSeparators(command_line, at)) {
    std::string argument;
    at = ReadArgument(command_line, at, &argument);
    arguments.push_back(std::move(argument));
  }
  return arguments;
}

std::string_view AfterProgramName(std::string_view command_line) {
  std::size_t at = SkipSeparators(command_line, 0);
  at = ReadArgument(command_line, at, nullptr);
  return command_line.substr(SkipSeparators(command_line, at));
}
