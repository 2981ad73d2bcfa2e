// Every text the run shows the user, in one place.
#include "app/messages.h"

#include "base/text.h"

namespace {

// A box with more lines than this would not fit on the screen.
constexpr std::size_t kMostListed = 20;

std::string NotWrittenText(const std::vector<std::string>& lines) {
  std::string text =
      "The update is incomplete. These entries of u.zip were not written:";
  for (std::size_t i = 0; i < lines.size() && i < kMostListed; ++i)
    text += "\n" + lines[i];
  if (lines.size() > kMostListed)
    text += "\n... and " + std::to_string(lines.size() - kMostListed) + " more";
  return text;
}

}  // namespace

std::string FailureBoxText(const std::string& description) {
  return WithFullStop(description);
}

std::vector<std::string> ApplyReportTexts(const ApplyReport& report,
                                          const std::string& package_file,
                                          const std::string& folder) {
  std::vector<std::string> texts;
  const std::string why =
      report.failure ? WithFullStop(report.failure->what()) : "";
  switch (report.outcome) {
    case ApplyReport::Outcome::kApplied:
      break;
    case ApplyReport::Outcome::kPackageMissing:
      texts.push_back("The update package " + package_file +
                      " was not found. Nothing was installed.");
      break;
    case ApplyReport::Outcome::kPackageUnreadable:
      texts.push_back("The update package " + package_file +
                      " cannot be read as a ZIP archive: " + why +
                      " Nothing was installed.");
      break;
    case ApplyReport::Outcome::kFolderNotEntered:
      texts.push_back("The folder " + folder +
                      " cannot be made the current folder. Nothing was "
                      "installed.");
      break;
    case ApplyReport::Outcome::kDamaged:
      texts.push_back("The update package " + package_file +
                      " is damaged: " + why +
                      " The files extracted before the damage stay in "
                      "place, so the installation is incomplete.");
      break;
  }
  if (!report.not_written.empty())
    texts.push_back(NotWrittenText(report.not_written));
  return texts;
}

std::string UnverifiedPackageText(const std::string& reason) {
  return "The update could not be verified: " + reason +
         ". Nothing was installed, and the program starts as it was.";
}
