// Every text the run shows the user, in one place.
#include "app/messages.h"

#include "base/text.h"

namespace {

// A box with more lines than this would not fit on the screen.
constexpr std::size_t kMostListed = 20;

// Puts each entry on a line of its own below the heading and stops after kMostListed. With 25
// entries the box shows the first 20 and then "... and 5 more".
std::string NotWrittenText(const std::vector<std::string>& lines) {
  std::string text =
      "The update is incomplete. These entries of u.zip were not written:";
  for (std::size_t i = 0; i < lines.size() && i < kMostListed; ++i)
    text += "\n" + lines[i];
  // Exactly 20 entries get no closing line. The comparison also guards the unsigned subtraction,
  // which would wrap to a huge number for a shorter list.
  if (lines.size() > kMostListed)
    text += "\n... and " + std::to_string(lines.size() - kMostListed) + " more";
  return text;
}

// `bytes` in megabytes with one decimal, rounded up.
std::string Megabytes(std::uint64_t bytes) {
  // Adding 99999 before the division rounds up to the next tenth of a million bytes: 123456789
  // gives 1235 and so "123.5 MB", while 1000000 gives exactly 10 and "1.0 MB". A single byte shows
  // as 0.1 MB, not as nothing.
  const std::uint64_t tenths = (bytes + 99999) / 100000;
  return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) +
         " MB";
}

// The start of the box for a swap that was rolled back.
std::string NotReplacedText(const ApplyReport& report,
                            const std::string& entry, const std::string& why) {
  // While finishing, the files are already in place and no single one is to blame, so `entry` is
  // left out. `why` must come with its full stop, since the callers append their next sentence
  // directly.
  if (report.finishing)
    return "The update could not be completed: once every file was in "
           "place, it could not be made final: " +
           why;
  return "The update could not be installed: " + entry +
         " could not be replaced: " + why;
}

}  // namespace

// Goes through the same WithFullStop as the other texts, so a description that already ends in "."
// or "!" does not get a second mark.
std::string FailureBoxText(const std::string& description) {
  return WithFullStop(description);
}

std::string NotLaunchedText(const std::string& program,
                            const Failure& failure) {
  return program + " could not be started: " + WithFullStop(failure.what());
}

// The outcome picks at most one box. kApplied and kCancelled add none in the switch, but an
// applied update gets one afterwards if entries were left out.
std::vector<std::string> ApplyReportTexts(const ApplyReport& report,
                                          const std::string& package_file,
                                          const std::string& folder) {
  using Outcome = ApplyReport::Outcome;
  std::vector<std::string> texts;
  // The full stop is added here once, so the cases below can go on with a new sentence after a
  // space. Without a failure `why` and `entry` are empty, which suits the outcomes that use
  // neither.
  const std::string why =
      report.failure ? WithFullStop(report.failure->what()) : "";
  const std::string entry = report.failure ? report.failure->path() : "";
  // There is no default, so an outcome added without a case of its own would show the user
  // nothing.
  switch (report.outcome) {
    case Outcome::kApplied:
      break;
    case Outcome::kPackageMissing:
      texts.push_back("The update package " + package_file +
                      " was not found. Nothing was installed.");
      break;
    case Outcome::kPackageUnreadable:
      texts.push_back("The update package " + package_file +
                      " cannot be read as a ZIP archive: " + why +
                      " Nothing was installed.");
      break;
    case Outcome::kFolderNotEntered:
      texts.push_back("The folder " + folder +
                      " cannot be made the current folder. Nothing was "
                      "installed.");
      break;
    // This text is built from the two byte counts in the report and not from `failure`, which may
    // be empty here.
    case Outcome::kNoSpace:
      texts.push_back("The update needs " + Megabytes(report.needed) +
                      " of disk space in " + folder + ", but only " +
                      Megabytes(report.free) +
                      " are free there. Nothing was installed.");
      break;
    case Outcome::kNotInstalled:
      texts.push_back("The update could not be installed: " + entry + ": " +
                      why + " Nothing was installed.");
      break;
    case Outcome::kRolledBack:
      texts.push_back(NotReplacedText(report, entry, why) +
                      " Every file was put back as it was.");
      break;
    // The user stopped the update and needs no box to learn of it.
    case Outcome::kCancelled:
      break;
    case Outcome::kRollbackIncomplete:
      texts.push_back(NotReplacedText(report, entry, why) +
                      " Not every file could be put back; nothing was "
                      "removed, and the next start of the updater tries "
                      "again.");
      break;
  }
  // Entries left out are listed only where the rest was installed.
  if (report.outcome == Outcome::kApplied && !report.refused.empty())
    texts.push_back(NotWrittenText(report.refused));
  return texts;
}

std::string LocalDownloadText(const Failure& failure,
                              const std::string& package_file,
                              const std::string& folder) {
  // For a full disk the folder matters, as that is where space must be made. Other failures name
  // the file and give the reason reported.
  if (failure.kind() == ErrorKind::kNoSpace)
    return "The update could not be downloaded: not enough disk space in " +
           folder + ". Nothing was installed.";
  return "The update could not be downloaded: " + package_file +
         " cannot be written: " + WithFullStop(failure.what()) +
         " Nothing was installed.";
}

// Only two outcomes give a box: files kept aside, and an undo that failed. The rest return
// nothing, so the caller has to check the result before showing it.
std::optional<std::string> RecoveryText(const RecoveryResult& result) {
  // The text names one of two reasons, chosen by `journal_damaged`, and the folder where the files
  // can be found. It does not use `failure`.
  if (result.outcome == RecoveryResult::Outcome::kKeptAside)
    return "An interrupted update could not be undone completely: " +
           std::string(result.journal_damaged
                           ? "its journal is damaged"
                           : "files it had moved aside match no change") +
           ". Nothing was removed: its journal and the files it had moved "
           "aside are kept in " +
           result.kept_in + ".";
  if (result.outcome != RecoveryResult::Outcome::kFailed) return std::nullopt;
  // The separator is added only after a path that is not empty; otherwise the reason would follow
  // a stray ": ".
  std::string where = result.failure ? result.failure->path() : "";
  if (!where.empty()) where += ": ";
  return "An interrupted update could not be undone: " + where +
         WithFullStop(result.failure ? result.failure->what() : "") +
         " Nothing was removed, and the next start of the updater tries "
         "again.";
}

// `reason` is expected without a full stop, since one is added here unconditionally, unlike in the
// texts that use WithFullStop.
std::string UnverifiedPackageText(const std::string& reason) {
  return "The update could not be verified: " + reason +
         ". Nothing was installed, and the program starts as it was.";
}
