// The journal of an update's changes.
#include "apply/journal.h"

#include <zlib.h>

#include <charconv>

#include "apply/entry_name.h"

namespace {

constexpr std::string_view kFirstLineV1 = "update-journal 1";
constexpr std::string_view kFirstLineV2 = "update-journal 2";
constexpr std::string_view kEndWord = "end";

// Paths may hold any byte; those that would break a line, and "%", are
// written as "%" and two hex digits.
std::string Encode(std::string_view path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string text;
  for (char c : path) {
    const auto byte = static_cast<unsigned char>(c);
    // The unsigned value matters: as a signed char, the bytes of a UTF-8 letter could be negative
    // and count as control characters. They pass through unchanged, while "a b%" becomes
    // "a%20b%25". Escaping "%" itself is what lets Decode reverse the text without ambiguity.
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
  // Upper case is what Encode writes; "%2f" is refused.
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<std::string> Decode(std::string_view text) {
  std::string path;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      path += text[i];
      continue;
    }
    // Both digits must still be there: in "a%2" the "%" is at 1 and 1 + 2 reaches the size 3, so
    // the text is refused.
    if (i + 2 >= text.size()) return std::nullopt;
    const int high = HexDigit(text[i + 1]);
    const int low = HexDigit(text[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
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

std::optional<JournalStep::Kind> KindOf(std::string_view word) {
  if (word == "folder") return JournalStep::Kind::kFolder;
  if (word == "new") return JournalStep::Kind::kNew;
  if (word == "replace") return JournalStep::Kind::kReplace;
  if (word == "tree") return JournalStep::Kind::kTree;
  return std::nullopt;
}

// An identity as "volume.index.size.modified", in decimal.
std::string IdentityText(const std::optional<FileIdentity>& identity) {
  // An absent identity is written as a default one, so it reads back as present, not as nullopt.
  const FileIdentity id = identity.value_or(FileIdentity{});
  return std::to_string(id.volume) + "." + std::to_string(id.index) + "." +
         std::to_string(id.size) + "." + std::to_string(id.modified);
}

template <typename Number>
bool ReadNumber(std::string_view text, Number& number) {
  auto [end, error] =
      std::from_chars(text.data(), text.data() + text.size(), number);
  // The number must fill the whole text: "12x" stops early, and a value too large for the type
  // sets the error.
  return !text.empty() && error == std::errc() &&
         end == text.data() + text.size();
}

std::optional<FileIdentity> ReadIdentity(std::string_view text) {
  std::string_view parts[4];
  for (int i = 0; i < 4; ++i) {
    // The first three parts end at a dot and the fourth takes the rest. "1.2.3" fails for want of
    // a third dot; "1.2.3.4.5" leaves "4.5" for the last number, which ReadNumber refuses.
    const std::size_t dot = i < 3 ? text.find('.') : text.size();
    if (dot == std::string_view::npos) return std::nullopt;
    parts[i] = text.substr(0, dot);
    text.remove_prefix(i < 3 ? dot + 1 : dot);
  }
  FileIdentity identity;
  if (!ReadNumber(parts[0], identity.volume) ||
      !ReadNumber(parts[1], identity.index) ||
      !ReadNumber(parts[2], identity.size) ||
      !ReadNumber(parts[3], identity.modified))
    return std::nullopt;
  return identity;
}

// The words of a line between single blanks.
std::vector<std::string_view> Words(std::string_view line) {
  std::vector<std::string_view> words;
  for (std::size_t start = 0;;) {
    const std::size_t blank = line.find(' ', start);
    // For the last word `blank` is npos and substr cuts the huge length down to what is left. Two
    // blanks in a row give an empty word, which upsets the word counts the callers check. Even an
    // empty line gives one word, so front() is valid.
    words.push_back(line.substr(start, blank - start));
    if (blank == std::string_view::npos) return words;
    start = blank + 1;
  }
}

// A step's line as this version writes it, or as version 1 wrote it.
std::optional<JournalStep> ReadStep(std::string_view line, int version,
                                    bool windows_names) {
  const std::vector<std::string_view> words = Words(line);
  const std::optional<JournalStep::Kind> kind = KindOf(words.front());
  if (!kind) return std::nullopt;
  JournalStep step{*kind, ""};
  std::string_view path;
  if (version == 1) {
    if (words.size() != 2) return std::nullopt;
    path = words[1];
  } else {
    // The words follow the order FormatJournal writes: "replace", backup, replaced, placed, path
    // make five; "new" or "tree", placed, path make three. Encode leaves no blank in a path, so
    // the counts are exact.
    const bool replace = *kind == JournalStep::Kind::kReplace;
    if (*kind == JournalStep::Kind::kFolder ||
        words.size() != (replace ? 5u : 3u))
      return std::nullopt;
    std::size_t at = 1;
    if (replace) {
      // Backup numbers start at 1, as 0 stands for a step of version 1, which has none.
      if (!ReadNumber(words[at++], step.backup) || step.backup <= 0)
        return std::nullopt;
      step.replaced = ReadIdentity(words[at++]);
      if (!step.replaced) return std::nullopt;
    }
    step.placed = ReadIdentity(words[at++]);
    if (!step.placed) return std::nullopt;
    path = words[at];
  }
  // Decoded before it is checked, so that "%2E%2E/x" is judged as "../x" and an escape cannot hide
  // a separator or a dot.
  std::optional<std::string> decoded = Decode(path);
  // Never obeyed where it would lead out of the installation.
  if (!decoded || decoded->empty() || CheckEntryName(*decoded, windows_names) ||
      *decoded != InstallPath(*decoded))
    return std::nullopt;
  step.path = std::move(*decoded);
  return step;
}

// An "in" line: a file or folder below a tree step.
std::optional<std::pair<std::string, FileIdentity>> ReadContent(
    std::string_view line, bool windows_names) {
  const std::vector<std::string_view> words = Words(line);
  if (words.size() != 3) return std::nullopt;
  // The same tests as for a step's path, but this path is relative to the tree's folder.
  std::optional<FileIdentity> identity = ReadIdentity(words[1]);
  std::optional<std::string> path = Decode(words[2]);
  if (!identity || !path || path->empty() ||
      CheckEntryName(*path, windows_names) || *path != InstallPath(*path))
    return std::nullopt;
  return std::make_pair(std::move(*path), *identity);
}

std::string Checksum(std::string_view text) {
  // Gives the length in bytes and the CRC-32, both in decimal; an empty text gives "0 0".
  const uLong crc =
      crc32(0, reinterpret_cast<const Bytef*>(text.data()),
            static_cast<uInt>(text.size()));
  return std::to_string(text.size()) + " " + std::to_string(crc);
}

}  // namespace

std::string FormatJournal(const std::vector<JournalStep>& steps) {
  std::string text(kFirstLineV2);
  text += '\n';
  for (const JournalStep& step : steps) {
    text += KindWord(step.kind);
    // Both sides must agree on this order: the replaced file's identity comes before the placed
    // one's, the reverse of their order in JournalStep.
    if (step.kind == JournalStep::Kind::kReplace)
      text += ' ' + std::to_string(step.backup) + ' ' +
              IdentityText(step.replaced);
    text += ' ' + IdentityText(step.placed) + ' ' + Encode(step.path) + '\n';
    for (const auto& [below, identity] : step.contents)
      text += "in " + IdentityText(identity) + ' ' + Encode(below) + '\n';
  }
  // The right side is complete before anything is appended, so the checksum covers the text up to
  // and including the line break before the end line. ReadJournal takes it over the same range.
  text += std::string(kEndWord) + ' ' + Checksum(text) + '\n';
  return text;
}

Journal ReadJournal(std::string_view text, bool windows_names) {
  Journal journal;
  std::size_t start = 0;
  bool first = true;
  bool last_was_tree = false;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    // A line cut short is no line.
    if (end == std::string_view::npos) {
      ++journal.unreadable;
      break;
    }
    const std::string_view line = text.substr(start, end - start);
    const std::size_t line_start = start;
    start = end + 1;
    if (first) {
      first = false;
      // A known first line is used up here. An unknown one counts as unreadable and then goes on
      // through the loop, so a step that stands on the first line is still read.
      if (line == kFirstLineV1) journal.version = 1;
      if (line == kFirstLineV2) journal.version = 2;
      if (journal.version != 0) continue;
      // An unknown first line: its steps are read as this version writes
      // them, each on its own.
      ++journal.unreadable;
    }
    // Version 1 ends with a bare "end" and no checksum. Text after it leaves the journal
    // incomplete.
    if (line == kEndWord && journal.version == 1) {
      journal.complete = start == text.size();
      break;
    }
    if (line.starts_with(std::string(kEndWord) + ' ')) {
      journal.complete = start == text.size();
      // The checksum is compared as text over everything before this line, so a changed digit in
      // the end line is noticed just like a changed step.
      journal.intact = journal.complete && journal.version == 2 &&
                       line.substr(kEndWord.size() + 1) ==
                           Checksum(text.substr(0, line_start));
      break;
    }
    if (line.starts_with("in ") && journal.version != 1) {
      // Belongs to the tree step right before it.
      std::optional<std::pair<std::string, FileIdentity>> below =
          ReadContent(line, windows_names);
      // A true `last_was_tree` means that `steps` is not empty. It stays true across "in" lines,
      // so a run of them goes to one tree.
      if (below && last_was_tree)
        journal.steps.back().contents.push_back(std::move(*below));
      else
        ++journal.unreadable;
      continue;
    }
    // Cleared before the line is read: after an unreadable step, the "in" lines that follow count
    // as unreadable too instead of joining an earlier tree.
    last_was_tree = false;
    if (std::optional<JournalStep> step = ReadStep(
            line, journal.version == 1 ? 1 : 2, windows_names)) {
      last_was_tree = step->kind == JournalStep::Kind::kTree;
      journal.steps.push_back(std::move(*step));
    } else {
      ++journal.unreadable;
    }
  }
  // Without a checksum, an end line in its place is the proof version 1 can give. An unreadable
  // line then takes intactness away in either version.
  if (journal.version == 1) journal.intact = journal.complete;
  journal.intact = journal.intact && journal.unreadable == 0;
  return journal;
}
