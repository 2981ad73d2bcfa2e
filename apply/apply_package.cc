// Applying the downloaded update package over the installation.
#include "apply/apply_package.h"

#include "apply/entry_name.h"

namespace {

// `name` with control characters shown as "?", so that a name cannot lay
// out a box to look like something else.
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

}  // namespace

ApplyReport ApplyPackage(Files& files, Archives& archives, UserInterface& ui,
                         const std::string& package_file,
                         const std::string& folder) {
  ApplyReport report;
  if (!files.FileExists(package_file)) {
    report.outcome = ApplyReport::Outcome::kPackageMissing;
    return report;
  }
  std::unique_ptr<ArchiveReader> reader;
  try {
    reader = archives.OpenZip(package_file, folder);
  } catch (const Failure& failure) {
    report.outcome = ApplyReport::Outcome::kPackageUnreadable;
    report.failure = failure;
    return report;
  }
  // The main program, launched next, starts in this folder too.
  if (!files.SetCurrentDirectory(folder)) {
    report.outcome = ApplyReport::Outcome::kFolderNotEntered;
    return report;
  }

  const bool windows_names = archives.WindowsNames();
  try {
    while (std::optional<ArchiveEntry> entry = reader->NextEntry()) {
      std::optional<std::string> reason = SkipReason(*entry, windows_names);
      if (!reason) reason = reader->WriteEntry(PortablePath(entry->name));
      if (reason)
        report.not_written.push_back(Printable(entry->name) + ": " + *reason);
      ui.ProcessMessages();
    }
  } catch (const Failure& failure) {
    report.outcome = ApplyReport::Outcome::kDamaged;
    report.failure = failure;
  }
  return report;
}
