// Which names of archive entries may be written below the installation
// folder.
#include "apply/entry_name.h"

#include <array>

#include "apply/work_folder.h"

namespace {

// Changes ASCII letters only, whatever the locale; the bytes of UTF-8 sequences pass through as
// they are.
char Upper(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }

bool SameLetters(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Upper(a[i]) != Upper(b[i])) return false;
  return true;
}

bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// A name that Windows takes for a device in every folder, whatever follows
// it after a dot, and whatever blanks come before that dot.
bool IsDeviceName(std::string_view element) {
  // Without a dot, find gives npos and the stem is the whole element. "CON .txt" gives "CON " and,
  // once the blank is gone, "CON".
  std::string_view stem = element.substr(0, element.find('.'));
  while (!stem.empty() && stem.back() == ' ') stem.remove_suffix(1);
  for (std::string_view device : {"CON", "PRN", "AUX", "NUL", "CONIN$",
                                  "CONOUT$"})
    if (SameLetters(stem, device)) return true;
  // A port needs three letters and a number, so "LPT" alone is an ordinary name. This also keeps
  // the substr(3) below within the stem.
  if (stem.size() < 4) return false;
  std::string_view port = stem.substr(0, 3);
  if (!SameLetters(port, "COM") && !SameLetters(port, "LPT")) return false;
  std::string_view number = stem.substr(3);
  // Digits, and the superscripts one to three (UTF-8), which Windows
  // counts as digits here.
  static constexpr std::array<std::string_view, 3> kSuperscripts = {
      "\xC2\xB9", "\xC2\xB2", "\xC2\xB3"};
  // Exactly one digit counts: "COM1" is a device, "COM10" is not.
  if (number.size() == 1 && number[0] >= '0' && number[0] <= '9') return true;
  for (std::string_view superscript : kSuperscripts)
    if (number == superscript) return true;
  return false;
}

}  // namespace

// Looks at the start of the raw name first, then walks the elements and returns the first refusal
// it meets. The order decides which reason is given: "C:x.txt" is a drive letter, not a colon, and
// is refused without Windows rules too.
std::optional<Refusal> CheckEntryName(std::string_view name,
                                      bool windows_rules) {
  if (!name.empty() && (name[0] == '/' || name[0] == '\\'))
    return Refusal::kAbsolute;
  if (name.size() >= 2 && IsLetter(name[0]) && name[1] == ':')
    return Refusal::kDriveLetter;

  // Kept in a local variable because `rest` and `element` are views into it.
  const std::string path = PortablePath(name);
  std::string_view rest = path;
  bool named = false;
  while (!rest.empty()) {
    size_t slash = rest.find('/');
    std::string_view element = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? "" : rest.substr(slash + 1);
    if (element.empty() || element == ".") continue;
    if (element == "..") return Refusal::kParentFolder;
    // Only the first real element can name the work folder, since that folder lies directly below
    // the base. "./.update-work/x" is refused, "sub/.update-work/x" is not.
    if (!named && SameLetters(element, kWorkFolderName))
      return Refusal::kWorkFolder;
    named = true;
    // Goes on with the next element instead of accepting, as a later one may still be "..".
    if (!windows_rules) continue;
    if (element.find(':') != std::string_view::npos) return Refusal::kColon;
    // The element is not empty here, so back() is valid.
    if (element.back() == '.' || element.back() == ' ')
      return Refusal::kTrailingDotOrBlank;
    if (IsDeviceName(element)) return Refusal::kDeviceName;
  }
  if (!named) return Refusal::kEmpty;
  return std::nullopt;
}

std::string PortablePath(std::string_view name) {
  std::string path(name);
  for (char& c : path)
    if (c == '\\') c = '/';
  return path;
}

// Splits the name as CheckEntryName does but keeps "..", so the name must have been accepted
// first.
std::string InstallPath(std::string_view name) {
  const std::string portable = PortablePath(name);
  std::string path;
  std::string_view rest = portable;
  while (!rest.empty()) {
    const std::size_t slash = rest.find('/');
    const std::string_view element = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? "" : rest.substr(slash + 1);
    if (element.empty() || element == ".") continue;
    // A slash goes only between two kept elements, so the path neither starts nor ends with one.
    if (!path.empty()) path += '/';
    path += element;
  }
  return path;
}

std::string PrintableName(std::string_view name) {
  std::string text(name);
  // Without the cast, bytes from 128 up would be negative where char is signed, and UTF-8 names
  // would turn into question marks.
  for (char& c : text)
    if (static_cast<unsigned char>(c) < 32 || c == 127) c = '?';
  return text;
}

std::string RefusalText(Refusal refusal) {
  // There is no default case, so that a compiler can warn when a new Refusal has no text here.
  switch (refusal) {
    case Refusal::kEmpty:
      return "the name is empty";
    case Refusal::kAbsolute:
      return "the name is an absolute path";
    case Refusal::kDriveLetter:
      return "the name has a drive letter";
    case Refusal::kParentFolder:
      return "the name contains \"..\"";
    case Refusal::kWorkFolder:
      return "the name is that of the updater's work folder";
    case Refusal::kColon:
      return "the name contains \":\"";
    case Refusal::kDeviceName:
      return "the name is a reserved device name";
    case Refusal::kTrailingDotOrBlank:
      return "a part of the name ends in a dot or a blank";
  }
  return "the name is not allowed";
}
