// Extracting the update package over the installation, with every problem
// reported to the user in a message box.
#include "apply/extract_package.h"

#include <optional>
#include <string>
#include <vector>

#include "app/text.h"
#include "apply/entry_name.h"
#include "platform/failure.h"

namespace {

constexpr char kCaption[] = "Update";
// A box with more lines than this would not fit on the screen.
constexpr size_t kMostListed = 20;

void Report(Platform& platform, const std::string& text) {
  platform.ui.ShowMessageBox(kCaption, text, BoxIcon::kError);
}

// `name` with control characters shown as "?", so that a name cannot lay
// out the box to look like something else.
std::string Printable(std::string_view name) {
  std::string text(name);
  for (char& c : text)
    if (static_cast<unsigned char>(c) < 32 || c == 127) c = '?';
  return text;
}

// Why `entry` is left out before anything is written, or nullopt.
std::optional<std::string> SkipReason(const ArchiveEntry& entry,
                                      bool windows_names) {
  if (std::optional<Refusal> refusal =
          CheckEntryName(entry.name, windows_names))
    return "refused, " + RefusalText(*refusal);
  switch (entry.type) {
    case EntryType::kFile:
    case EntryType::kDirectory:
      break;
    case EntryType::kSymlink:
    case EntryType::kHardlink:
      return std::string("refused, links are not extracted");
    case EntryType::kOther:
      return std::string("refused, it is neither a file nor a folder");
  }
  if (entry.encrypted) return std::string("encrypted, and no password is set");
  return std::nullopt;
}

std::string NotWrittenText(const std::vector<std::string>& lines) {
  std::string text =
      "The update is incomplete. These entries of " + std::string(kPackageName) +
      " were not written:";
  for (size_t i = 0; i < lines.size() && i < kMostListed; ++i)
    text += "\n" + lines[i];
  if (lines.size() > kMostListed)
    text += "\n... and " + std::to_string(lines.size() - kMostListed) + " more";
  return text;
}

}  // namespace

void ExtractPackage(Platform& platform) {
  const std::string folder = platform.files.ExecutableFolder();
  const std::string package = folder + kPackageName;
  if (!platform.files.FileExists(package)) {
    Report(platform, "The update package " + package +
                         " was not found. Nothing was installed.");
    return;
  }

  std::unique_ptr<ArchiveReader> reader;
  try {
    reader = platform.archives.OpenZip(package, folder);
  } catch (const Failure& failure) {
    Report(platform, "The update package " + package +
                         " cannot be read as a ZIP archive: " +
                         WithFullStop(failure.what()) +
                         " Nothing was installed.");
    return;
  }
  // The main program, launched next, starts in this folder too.
  if (!platform.files.SetCurrentDirectory(folder)) {
    Report(platform, "The folder " + folder +
                         " cannot be made the current folder. Nothing was "
                         "installed.");
    return;
  }

  const bool windows_names = platform.archives.WindowsNames();
  std::vector<std::string> not_written;
  try {
    while (std::optional<ArchiveEntry> entry = reader->NextEntry()) {
      std::optional<std::string> reason = SkipReason(*entry, windows_names);
      if (!reason) reason = reader->WriteEntry(PortablePath(entry->name));
      if (reason) not_written.push_back(Printable(entry->name) + ": " + *reason);
      platform.ui.ProcessMessages();
    }
  } catch (const Failure& failure) {
    Report(platform, "The update package " + package + " is damaged: " +
                         WithFullStop(failure.what()) +
                         " The files extracted before the damage stay in "
                         "place, so the installation is incomplete.");
  }
  reader.reset();
  if (!not_written.empty()) Report(platform, NotWrittenText(not_written));
}
