// Applying the downloaded update package, all or nothing.
#include "apply/apply_package.h"

#include "apply/entry_name.h"
#include "apply/file_tree.h"
#include "apply/stage.h"
#include "apply/stream_check.h"
#include "apply/swap.h"
#include "apply/work_folder.h"
#include "apply/zip_directory.h"

namespace {

using Outcome = ApplyReport::Outcome;

// Room each entry takes beyond its bytes (kSpaceMargin: work_folder.h).
constexpr std::uint64_t kSpacePerEntry = 4096;

// Why `entry` is left out, or nullopt when it may be installed.
std::optional<std::string> RefusalOf(const ZipEntry& entry,
                                     bool windows_names) {
  // The name is checked before the type and the encryption flag, so an entry that fails on several
  // counts is reported for its name alone.
  if (std::optional<Refusal> refusal =
          CheckEntryName(entry.name, windows_names))
    return "refused, " + RefusalText(*refusal);
  switch (entry.type) {
    case EntryType::kFile:
    case EntryType::kFolder:
      break;
    case EntryType::kLink:
      return std::string("refused, links are not extracted");
    case EntryType::kOther:
      return std::string("refused, it is neither a file nor a folder");
  }
  if (entry.encrypted())
    return std::string("encrypted, and no password is set");
  return std::nullopt;
}

// Drops what the stream unpacked, with the work folder it lies in, where
// the package is not staged at all.
void DropStream(Files& files, const std::string& folder,
                const StreamedPackage* streamed, ApplyReport& report) {
  // A null `streamed` means nothing was unpacked ahead of time, so the report's stream fields and
  // the work folder are left alone.
  if (!streamed) return;
  report.stream = ApplyReport::Stream::kNotUsed;
  report.stream_not_used = "the package was not staged";
  try {
    ClearWorkFolder(files, WorkPathsIn(folder));
  } catch (const Failure&) {
    // The next update empties the work folder again.
  }
}

// Takes the report by value, so whatever was filled in before the failure, such as refused names
// or space figures, still reaches the caller.
ApplyReport Failed(ApplyReport report, Outcome outcome,
                   std::optional<Failure> failure) {
  report.outcome = outcome;
  report.failure = std::move(failure);
  return report;
}

}  // namespace

// Runs in order: list the entries, sort out the refused ones, settle whether the streamed stage
// can be used, check space, stage, then swap. The early returns go through DropStream; later steps
// clear the work folder themselves.
ApplyReport ApplyPackage(Files& files, UserInterface& ui,
                         Cancellation& cancellation,
                         const std::string& package_file,
                         const std::string& folder,
                         const StreamedPackage* streamed) {
  ApplyReport report;
  if (!files.FileExists(package_file)) {
    DropStream(files, folder, streamed, report);
    return Failed(report, Outcome::kPackageMissing, std::nullopt);
  }
  std::unique_ptr<InputFile> package;
  std::vector<ZipEntry> listed;
  try {
    package = files.OpenInputFile(package_file);
    listed = ReadZipDirectory(*package);
  } catch (const Failure& failure) {
    DropStream(files, folder, streamed, report);
    return Failed(report, Outcome::kPackageUnreadable, failure);
  }
  // The main program, launched next, starts in this folder too.
  if (!files.SetCurrentDirectory(folder)) {
    DropStream(files, folder, streamed, report);
    return Failed(report, Outcome::kFolderNotEntered, std::nullopt);
  }

  // Runs parallel to `listed`, one flag per entry, so the stream check and the loop filling
  // `accepted` can match them by index.
  std::vector<bool> taken;
  for (const ZipEntry& entry : listed) {
    const std::optional<std::string> why =
        RefusalOf(entry, files.WindowsNames());
    // A refused entry does not stop the update; it is named in the report and the others go on.
    if (why) report.refused.push_back(PrintableName(entry.name) + ": " + *why);
    taken.push_back(!why);
  }

  bool use_stream = false;
  StreamCheck check;
  if (streamed) {
    check = CheckStreamedStage(listed, taken, *streamed);
    // A mismatch costs only the streamed files: the entries are then staged from the package
    // itself.
    use_stream = !check.mismatch;
    report.stream =
        use_stream ? ApplyReport::Stream::kUsed : ApplyReport::Stream::kNotUsed;
    report.stream_not_used = check.mismatch.value_or("");
  }

  std::vector<ZipEntry> accepted;
  for (std::size_t i = 0; i < listed.size(); ++i) {
    if (!taken[i]) continue;
    // Two files of 1000 and 5000 bytes plus a folder need 6000 + 3 * 4096 = 18288 bytes. Refused
    // entries count for nothing.
    if (listed[i].type == EntryType::kFile) report.needed += listed[i].size;
    report.needed += kSpacePerEntry;
    // Moves the entry out, so `listed` must not be read after this loop.
    accepted.push_back(std::move(listed[i]));
  }

  const WorkPaths work = WorkPathsIn(folder);
  try {
    // What an earlier run left behind goes first; what the stream
    // unpacked into the stage stays where it is used.
    if (!use_stream) ClearWorkFolder(files, work);
    // Measured after any clearing, so room freed from an earlier run counts.
    report.free = files.FreeSpace(folder);
    // The stream's files take room that staging them gives back.
    if (use_stream &&
        report.needed + kSpaceMargin > report.free + streamed->bytes) {
      // With 100 MB needed including the margin, 70 MB free and 20 MB streamed, 100 > 90 gives up
      // the stream. Free space is then measured again, and the plain check below decides.
      use_stream = false;
      report.stream = ApplyReport::Stream::kNotUsed;
      report.stream_not_used = "the package does not fit";
      ClearWorkFolder(files, work);
      report.free = files.FreeSpace(folder);
    }
    if (!use_stream && report.needed + kSpaceMargin > report.free)
      return Failed(report, Outcome::kNoSpace, std::nullopt);
    CreateFolders(files, folder, kWorkFolderName, 0700);
    CreateFolders(files, work.root, "stage", 0700);
    CreateFolders(files, work.root, "backup", 0700);
  } catch (const Failure& failure) {
    // Rebuilt so that the failure names the work folder, whichever call threw.
    return Failed(report, Outcome::kNotInstalled,
                  Failure(failure.kind(), failure.what(), failure.operation(),
                          kWorkFolderName));
  }

  std::vector<StagedEntry> staged;
  try {
    if (use_stream)
      for (const std::string& stray : check.strays)
        files.RemoveFile(work.stage + stray);
    staged = StageEntries(files, ui, cancellation, *package, accepted, folder,
                          work, use_stream ? streamed : nullptr);
  } catch (const Failure& failure) {
    // A failed cleanup is swallowed so that the failure that stopped staging is the one reported.
    try {
      ClearWorkFolder(files, work);
    } catch (const Failure&) {
    }
    return Failed(report,
                  failure.kind() == ErrorKind::kCancelled
                      ? Outcome::kCancelled
                      : Outcome::kNotInstalled,
                  failure);
  }
  package.reset();
  report.staged = static_cast<int>(staged.size());

  // The counts are copied before the switch, so a failed swap reports them too.
  const SwapResult swap = SwapIn(files, cancellation, folder, work, staged);
  report.added = swap.added;
  report.replaced = swap.replaced;
  report.finishing = swap.finishing;
  switch (swap.outcome) {
    case SwapResult::Outcome::kInstalled:
      // Leaves `outcome` at its initial value, since only Failed sets it.
      return report;
    case SwapResult::Outcome::kNothingChanged:
      return Failed(report, Outcome::kNotInstalled, swap.failure);
    case SwapResult::Outcome::kRolledBack:
      return Failed(report,
                    swap.failure->kind() == ErrorKind::kCancelled
                        ? Outcome::kCancelled
                        : Outcome::kRolledBack,
                    swap.failure);
    // Reported as incomplete even when a cancellation set off the rollback.
    case SwapResult::Outcome::kRollbackIncomplete:
      break;
  }
  return Failed(report, Outcome::kRollbackIncomplete, swap.failure);
}
