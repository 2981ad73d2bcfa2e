#include "app/messages.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using Outcome = ApplyReport::Outcome;

ApplyReport Report(Outcome outcome, const char* failure = nullptr,
                   std::vector<std::string> not_written = {}) {
  ApplyReport report;
  report.outcome = outcome;
  if (failure) report.failure = Failure(ErrorKind::kDamaged, failure);
  report.not_written = std::move(not_written);
  return report;
}

}  // namespace

TEST(FailureBoxTextTest, AppendsOnlyAfterCharactersSortingAfterFullStop) {
  EXPECT_EQ(FailureBoxText("File access denied"), "File access denied.");
  EXPECT_EQ(FailureBoxText("Stop!"), "Stop!");
}

TEST(ApplyReportTextsTest, OneBoxPerProblemInOrder) {
  struct Case {
    const char* name;
    ApplyReport report;
    std::vector<std::string> texts;
  } cases[] = {
      {"applied", Report(Outcome::kApplied), {}},
      {"missing",
       Report(Outcome::kPackageMissing),
       {"The update package /install/u.zip was not found. Nothing was "
        "installed."}},
      {"unreadable",
       Report(Outcome::kPackageUnreadable, "Unrecognized archive format"),
       {"The update package /install/u.zip cannot be read as a ZIP archive: "
        "Unrecognized archive format. Nothing was installed."}},
      {"folder",
       Report(Outcome::kFolderNotEntered),
       {"The folder /install/ cannot be made the current folder. Nothing was "
        "installed."}},
      {"damaged, with an entry not written",
       Report(Outcome::kDamaged, "Truncated ZIP file data",
              {"a.txt: Permission denied"}),
       {"The update package /install/u.zip is damaged: Truncated ZIP file "
        "data. The files extracted before the damage stay in place, so the "
        "installation is incomplete.",
        "The update is incomplete. These entries of u.zip were not "
        "written:\na.txt: Permission denied"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ApplyReportTexts(c.report, "/install/u.zip", "/install/"),
              c.texts);
  }
}

TEST(ApplyReportTextsTest, ALongListIsCutShort) {
  std::vector<std::string> lines;
  for (int i = 0; i < 25; ++i)
    lines.push_back("../" + std::to_string(i) + ": refused");
  const std::vector<std::string> texts = ApplyReportTexts(
      Report(Outcome::kApplied, nullptr, lines), "/install/u.zip", "/install/");
  ASSERT_EQ(texts.size(), 1u);
  const std::string& text = texts[0];
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 21);
  EXPECT_NE(text.find("\n../19: "), std::string::npos);
  EXPECT_EQ(text.find("\n../20: "), std::string::npos);
  EXPECT_EQ(text.substr(text.rfind('\n')), "\n... and 5 more");
}
