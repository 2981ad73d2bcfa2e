/*
 * Checks the journal's text format from both sides: what FormatJournal writes, and what
 * ReadJournal makes of good, old, damaged and hostile text. One shared list of steps is written
 * and read back, then cut and altered at each byte position in turn. The remaining cases are
 * journals written out by hand, for version 1 and for lines that must be refused. The tests work
 * on strings alone, so no file system or fake platform is needed.
 */
#include "apply/journal.h"

#include <gtest/gtest.h>

namespace {

using Kind = JournalStep::Kind;

// Identities stand here as placed, then replaced, while a "replace" line has them the other way
// round. The values reach for edges: a time too large for 32 bits, a negative one, and a path with
// a percent sign, a blank, UTF-8, a line break and a tab.
const std::vector<JournalStep> kSteps = {
    {Kind::kNew, "plugins/a file with blanks.dll", 0,
     FileIdentity{2049, 131, 7, 1600000000000000000}},
    {Kind::kTree, "plugins/pdf", 0, FileIdentity{2049, 140, 0, 0}},
    {Kind::kReplace, "Velto20.exe", 1, FileIdentity{2049, 150, 11, 5},
     FileIdentity{2049, 12, 9, -3}},
    {Kind::kReplace, "100% \xC3\xBC\n\tname", 2, FileIdentity{1, 2, 3, 4},
     FileIdentity{5, 6, 7, 8}},
};

}  // namespace

TEST(JournalTest, StepsReadBackAsTheyWereWritten) {
  const std::string text = FormatJournal(kSteps);
  // Compared as far as "end ", which leaves the length and the checksum to the reading below.
  EXPECT_TRUE(text.starts_with(
      "update-journal 2\n"
      "new 2049.131.7.1600000000000000000 "
      "plugins/a%20file%20with%20blanks.dll\n"
      "tree 2049.140.0.0 plugins/pdf\n"
      "replace 1 2049.12.9.-3 2049.150.11.5 Velto20.exe\n"
      "replace 2 5.6.7.8 1.2.3.4 100%25%20\xC3\xBC%0A%09name\n"
      "end "))
      << text;
  const Journal journal = ReadJournal(text, false);
  EXPECT_EQ(journal.version, 2);
  EXPECT_TRUE(journal.intact);
  EXPECT_TRUE(journal.complete);
  EXPECT_EQ(journal.unreadable, 0);
  EXPECT_EQ(journal.steps, kSteps);
  // A journal without steps is still whole: its first line and its end line are enough.
  EXPECT_TRUE(ReadJournal(FormatJournal({}), true).intact);
}

TEST(JournalTest, JournalsOfVersionOneAreStillRead) {
  const Journal journal = ReadJournal(
      "update-journal 1\nfolder plugins\nnew plugins/a%20b.dll\n"
      "replace Velto20.exe\ntree lang\nend\n",
      false);
  EXPECT_EQ(journal.version, 1);
  EXPECT_TRUE(journal.intact);
  // Lines of version 1 carry a kind and a path, so the backup number stays 0 and the identities
  // stay empty.
  EXPECT_EQ(journal.steps,
            (std::vector<JournalStep>{{Kind::kFolder, "plugins"},
                                      {Kind::kNew, "plugins/a b.dll"},
                                      {Kind::kReplace, "Velto20.exe"},
                                      {Kind::kTree, "lang"}}));
  EXPECT_FALSE(ReadJournal("update-journal 1\nnew a\n", false).intact);
}

TEST(JournalTest, AJournalCutOrDamagedAnywhereIsNeverIntact) {
  const std::string text = FormatJournal(kSteps);
  // `at` stays below the size, so even the longest cut loses the last line break, and the end line
  // no longer counts as a line.
  for (std::size_t at = 0; at < text.size(); ++at) {
    SCOPED_TRACE(at);
    // Cut: only whole lines before the cut are read, each as written.
    const Journal cut = ReadJournal(text.substr(0, at), false);
    EXPECT_FALSE(cut.intact);
    EXPECT_FALSE(cut.complete);
    // Has to stop the test here, since the loop below indexes kSteps by the steps read.
    ASSERT_LE(cut.steps.size(), kSteps.size());
    for (std::size_t i = 0; i < cut.steps.size(); ++i)
      EXPECT_EQ(cut.steps[i], kSteps[i]);
    // One byte changed: the checksum or the line tells.
    std::string damaged = text;
    // XOR with a value other than zero changes any byte. A line break, 0x0A, becomes "+", 0x2B,
    // which joins two lines.
    damaged[at] = static_cast<char>(damaged[at] ^ 0x21);
    EXPECT_FALSE(ReadJournal(damaged, false).intact);
  }
  for (const char* other : {"", "\n", "garbage without an end", "end\n"})
    EXPECT_FALSE(ReadJournal(other, false).intact) << other;
}

TEST(JournalTest, MalformedLinesAndPathsOutOfTheFolderAreNeverSteps) {
  const char* kId = "1.2.3.4";
  for (const std::string& line : {
           std::string("copy ") + kId + " a",
           std::string("new ") + kId,
           std::string("new 1.2.3 a"),
           std::string("new ") + kId + " a%2",
           std::string("new ") + kId + " a%zz",
           std::string("new ") + kId + " ../x",
           std::string("replace 1 ") + kId + " " + kId + " /etc/passwd",
           std::string("replace 0 ") + kId + " " + kId + " a",
           std::string("new ") + kId + " a/./b",
           std::string("new ") + kId + " a\\b",
           std::string("new ") + kId + " .update-work/x",
           std::string("folder ") + kId + " a",
       }) {
    SCOPED_TRACE(line);
    const Journal journal =
        ReadJournal("update-journal 2\n" + line + "\nend 0 0\n", false);
    EXPECT_TRUE(journal.steps.empty());
    EXPECT_EQ(journal.unreadable, 1);
    EXPECT_FALSE(journal.intact);
  }
  // CON is a device name on Windows and an ordinary file name elsewhere, so `windows_names`
  // decides. The missing end line does not keep the step from being read.
  const std::string con = std::string("update-journal 2\nnew ") + kId + " CON\n";
  EXPECT_TRUE(ReadJournal(con, true).steps.empty());
  EXPECT_EQ(ReadJournal(con, false).steps.size(), 1u);
}
