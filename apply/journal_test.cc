#include "apply/journal.h"

#include <gtest/gtest.h>

#include "base/failure.h"

namespace {

using Kind = JournalStep::Kind;

}  // namespace

TEST(JournalTest, StepsReadBackAsTheyWereWritten) {
  const std::vector<JournalStep> steps = {
      {Kind::kFolder, "plugins"},
      {Kind::kNew, "plugins/a file with blanks.dll"},
      {Kind::kTree, "plugins/pdf"},
      {Kind::kReplace, "Velto20.exe"},
      {Kind::kReplace, "100% \xC3\xBC\n\tname"},
  };
  const std::string text = FormatJournal(steps);
  EXPECT_EQ(text,
            "update-journal 1\nfolder plugins\n"
            "new plugins/a%20file%20with%20blanks.dll\ntree plugins/pdf\n"
            "replace Velto20.exe\n"
            "replace 100%25%20\xC3\xBC%0A%09name\nend\n");
  EXPECT_EQ(ParseJournal(text, false), steps);
  EXPECT_EQ(ParseJournal(FormatJournal({}), true), std::vector<JournalStep>{});
}

TEST(JournalTest, AJournalWithoutItsEndTellsOfNoChange) {
  const std::string text = FormatJournal({{Kind::kNew, "a.txt"}});
  for (std::size_t cut = 0; cut < text.size(); ++cut)
    EXPECT_EQ(ParseJournal(text.substr(0, cut), false), std::nullopt) << cut;
}

TEST(JournalTest, MalformedJournalsAndPathsOutOfTheFolderAreRefused) {
  for (const char* text : {
           "update-journal 2\nnew a\nend\n",
           "update-journal 1\ncopy a\nend\n",
           "update-journal 1\nnew\nend\n",
           "update-journal 1\nnew a%2\nend\n",
           "update-journal 1\nnew a%zz\nend\n",
           "update-journal 1\nnew ../x\nend\n",
           "update-journal 1\nreplace /etc/passwd\nend\n",
           "update-journal 1\nnew a/./b\nend\n",
           "update-journal 1\nnew a\\b\nend\n",
           "update-journal 1\nnew .update-work/x\nend\n",
       }) {
    EXPECT_THROW(ParseJournal(text, false), Failure) << text;
  }
  EXPECT_THROW(ParseJournal("update-journal 1\nnew CON\nend\n", true), Failure);
  EXPECT_EQ(ParseJournal("update-journal 1\nnew CON\nend\n", false)->size(),
            1u);
}
