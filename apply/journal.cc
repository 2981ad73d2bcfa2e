// The journal of an update's changes.
#include "apply/journal.h"

#include "apply/entry_name.h"
#include "base/failure.h"

namespace {

constexpr std::string_view kFirstLine = "update-journal 1";
constexpr std::string_view kLastLine = "end";

[[noreturn]] void Damaged(const std::string& why) {
  throw Failure(ErrorKind::kDamaged,
                "The journal of an interrupted update is damaged: " + why,
                "read");
}

// Paths may hold any byte; those that would break a line, and "%", are
// written as "%" and two hex digits.
std::string Encode(std::string_view path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string text;
  for (char c : path) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 32 || byte == 127 || c == '%') {
      text += '%';
      text += kHex[byte >> 4];
      text += kHex[byte & 15];
    } else {
      text += c;
    }
  }
  return text;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string Decode(std::string_view text) {
  std::string path;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      path += text[i];
      continue;
    }
    if (i + 2 >= text.size()) Damaged("a path is malformed");
    const int high = HexDigit(text[i + 1]);
    const int low = HexDigit(text[i + 2]);
    if (high < 0 || low < 0) Damaged("a path is malformed");
    path += static_cast<char>(high << 4 | low);
    i += 2;
  }
  return path;
}

const char* KindWord(JournalStep::Kind kind) {
  switch (kind) {
    case JournalStep::Kind::kFolder:
      return "folder";
    case JournalStep::Kind::kNew:
      return "new";
    case JournalStep::Kind::kReplace:
      return "replace";
    case JournalStep::Kind::kTree:
      break;
  }
  return "tree";
}

}  // namespace

std::string FormatJournal(const std::vector<JournalStep>& steps) {
  std::string text(kFirstLine);
  text += '\n';
  for (const JournalStep& step : steps)
    text += std::string(KindWord(step.kind)) + ' ' + Encode(step.path) + '\n';
  text += kLastLine;
  text += '\n';
  return text;
}

std::optional<std::vector<JournalStep>> ParseJournal(std::string_view text,
                                                     bool windows_names) {
  std::vector<std::string_view> lines;
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) break;  // a line cut short
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  if (lines.empty() || lines.back() != kLastLine) return std::nullopt;
  if (lines.front() != kFirstLine) Damaged("its first line is unknown");
  std::vector<JournalStep> steps;
  for (std::size_t i = 1; i + 1 < lines.size(); ++i) {
    const std::string_view line = lines[i];
    const std::size_t blank = line.find(' ');
    if (blank == std::string_view::npos) Damaged("a line is malformed");
    const std::string_view word = line.substr(0, blank);
    JournalStep step;
    if (word == "folder")
      step.kind = JournalStep::Kind::kFolder;
    else if (word == "new")
      step.kind = JournalStep::Kind::kNew;
    else if (word == "replace")
      step.kind = JournalStep::Kind::kReplace;
    else if (word == "tree")
      step.kind = JournalStep::Kind::kTree;
    else
      Damaged("a line is malformed");
    step.path = Decode(line.substr(blank + 1));
    if (CheckEntryName(step.path, windows_names) ||
        step.path != InstallPath(step.path))
      Damaged("a path leads out of the installation");
    steps.push_back(std::move(step));
  }
  return steps;
}
