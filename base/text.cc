// Text helpers shared by every step of the run.
#include "base/text.h"

namespace {

// These helpers work byte by byte and ignore the locale, so the bytes of UTF-8 letters beyond
// ASCII pass through unchanged. LoweredLetter holds the one rule for case, on which lowering and
// both comparisons rest.
bool IsBlankOrControl(char c) { return static_cast<unsigned char>(c) <= 32; }

}  // namespace

std::string Trim(std::string_view text) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && IsBlankOrControl(text[begin])) ++begin;
  while (end > begin && IsBlankOrControl(text[end - 1])) --end;
  return std::string(text.substr(begin, end - begin));
}

char LoweredLetter(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string Lowered(std::string_view text) {
  std::string lowered(text);
  for (char& c : lowered) c = LoweredLetter(c);
  return lowered;
}

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  // Has to come first, as the loop indexes `b` by the length of `a`.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (LoweredLetter(a[i]) != LoweredLetter(b[i])) return false;
  return true;
}

bool StartsWithIgnoringCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() &&
         SameIgnoringCase(text.substr(0, prefix.size()), prefix);
}

std::string WithFullStop(std::string text) {
  // Unsigned, since a byte such as 0xE9 would be negative as a signed char and get no full stop.
  if (!text.empty() && static_cast<unsigned char>(text.back()) > '.')
    text += '.';
  return text;
}
