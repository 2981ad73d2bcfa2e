/*
 * Compares the boxes' texts with whole expected sentences, so a change of wording in the messages
 * has to be made here as well. The reports and results are built in memory, and the paths in them
 * are plain text that is never opened. A table covers the outcomes of applying a package, and two
 * further tests cover the list of entries left out, at its limit and beyond it. Recovery is
 * checked both for the outcomes that stay silent and for those that give a box.
 */
#include "app/messages.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using Outcome = ApplyReport::Outcome;

// Builds a report with just the fields a case needs. The error kind and the operation are fixed,
// because the texts made from a report use only the failure's description and path. `entry` is
// stored inside the failure, so it has no effect when `failure` is null.
ApplyReport Report(Outcome outcome, const char* failure = nullptr,
                   std::vector<std::string> refused = {},
                   const char* entry = "") {
  ApplyReport report;
  report.outcome = outcome;
  if (failure)
    report.failure = Failure(ErrorKind::kDamaged, failure, "read", entry);
  report.refused = std::move(refused);
  return report;
}

}  // namespace

// In ASCII "d" sorts after "." and gets a full stop, while "!" sorts before it and is left alone.
TEST(FailureBoxTextTest, AppendsOnlyAfterCharactersSortingAfterFullStop) {
  EXPECT_EQ(FailureBoxText("File access denied"), "File access denied.");
  EXPECT_EQ(FailureBoxText("Stop!"), "Stop!");
}

// Each case gives the complete list of boxes, so an extra one fails too. The case that cannot be
// staged also carries a refused entry, which must not be listed: nothing was installed, and the
// list belongs to an update that was otherwise applied.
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
      {"refused entries, the rest installed",
       Report(Outcome::kApplied, nullptr, {"../a.txt: refused"}),
       {"The update is incomplete. These entries of u.zip were not "
        "written:\n../a.txt: refused"}},
      {"no space",
       [] {
         // The two sizes test both sides of the rounding: 123456789 lies between tenths and goes
         // up to 123.5, while 1000000 is an exact tenth and must stay at 1.0.
         ApplyReport report = Report(Outcome::kNoSpace);
         report.needed = 123456789;
         report.free = 1000000;
         return report;
       }(),
       {"The update needs 123.5 MB of disk space in /install/, but only 1.0 "
        "MB are free there. Nothing was installed."}},
      {"an entry that cannot be staged",
       Report(Outcome::kNotInstalled, "No space left on device",
              {"../a.txt: refused"}, "big.dat"),
       {"The update could not be installed: big.dat: No space left on "
        "device. Nothing was installed."}},
      {"rolled back",
       Report(Outcome::kRolledBack, "The file is in use", {}, "Velto20.exe"),
       {"The update could not be installed: Velto20.exe could not be "
        "replaced: The file is in use. Every file was put back as it was."}},
      {"rolled back in part",
       Report(Outcome::kRollbackIncomplete, "Access is denied", {},
              "update.exe"),
       {"The update could not be installed: update.exe could not be "
        "replaced: Access is denied. Not every file could be put back; "
        "nothing was removed, and the next start of the updater tries "
        "again."}},
      {"rolled back when it was to be made final",
       [] {
         // The same outcome as the plain rollback, but with `finishing` set. The failure has the
         // journal's path, and the expected text must not show it, as it means nothing to the
         // user.
         ApplyReport report = Report(Outcome::kRolledBack, "Input/output error",
                                     {}, ".update-work/journal");
         report.finishing = true;
         return report;
       }(),
       {"The update could not be completed: once every file was in place, "
        "it could not be made final: Input/output error. Every file was put "
        "back as it was."}},
  };
  for (const Case& c : cases) {
    // Names the case in the failure message, since all cases share one assertion.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ApplyReportTexts(c.report, "/install/u.zip", "/install/"),
              c.texts);
  }
}

TEST(RecoveryTextTest, OnlyARecoveryThatCouldNotUndoEverythingIsShown) {
  using Recovery = RecoveryResult::Outcome;
  // In these three outcomes nothing is left for the user to act on, so no box may appear.
  for (Recovery outcome :
       {Recovery::kNothingFound, Recovery::kCleanedUp, Recovery::kRolledBack})
    EXPECT_EQ(RecoveryText({outcome, std::nullopt}), std::nullopt);
  EXPECT_EQ(RecoveryText({Recovery::kFailed,
                          Failure(ErrorKind::kInUse, "Sharing violation",
                                  "rename", "Velto20.exe")}),
            "An interrupted update could not be undone: Velto20.exe: Sharing "
            "violation. Nothing was removed, and the next start of the "
            "updater tries again.");
  // No failure is set, as this text needs only the flag and the folder. The number in `kept` does
  // not appear in the box either.
  RecoveryResult kept{Recovery::kKeptAside};
  kept.journal_damaged = true;
  kept.kept = 2;
  kept.kept_in = "/install/.update-work/kept-1";
  EXPECT_EQ(RecoveryText(kept),
            "An interrupted update could not be undone completely: its "
            "journal is damaged. Nothing was removed: its journal and the "
            "files it had moved aside are kept in "
            "/install/.update-work/kept-1.");
}

// The longest list that is still shown whole, which would catch a limit that is off by one.
TEST(ApplyReportTextsTest, TwentyLinesAreShownWhole) {
  std::vector<std::string> lines;
  for (int i = 0; i < 20; ++i)
    lines.push_back("../" + std::to_string(i) + ": refused");
  const std::vector<std::string> texts = ApplyReportTexts(
      Report(Outcome::kApplied, nullptr, lines), "/install/u.zip", "/install/");
  ASSERT_EQ(texts.size(), 1u);
  // A newline stands before each entry and none at the end, so the newlines count the entries
  // exactly.
  EXPECT_EQ(std::count(texts[0].begin(), texts[0].end(), '\n'), 20);
  EXPECT_EQ(texts[0].find("more"), std::string::npos);
  // The text after the last newline is the twentieth entry, number 19 counted from zero, so
  // nothing follows it.
  EXPECT_EQ(texts[0].substr(texts[0].rfind('\n')), "\n../19: refused");
}

// Five entries over the limit of 20: the first 20 stay in order and the others are only counted.
TEST(ApplyReportTextsTest, ALongListIsCutShort) {
  std::vector<std::string> lines;
  for (int i = 0; i < 25; ++i)
    lines.push_back("../" + std::to_string(i) + ": refused");
  const std::vector<std::string> texts = ApplyReportTexts(
      Report(Outcome::kApplied, nullptr, lines), "/install/u.zip", "/install/");
  ASSERT_EQ(texts.size(), 1u);
  const std::string& text = texts[0];
  // Twenty entries and the closing count line make 21 newlines.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 21);
  // Entry 19 is the last one listed and 20 the first one dropped. The newline and colon in the
  // search make it match a whole entry name and not part of another.
  EXPECT_NE(text.find("\n../19: "), std::string::npos);
  EXPECT_EQ(text.find("\n../20: "), std::string::npos);
  EXPECT_EQ(text.substr(text.rfind('\n')), "\n... and 5 more");
}
