/*
 * Runs the extraction step through Tupdate over fake files, archives and message boxes, and checks
 * what the user sees and what happens afterwards. A test lists the package's entries with Add,
 * sets any failure in the fake platform, calls Run, and then compares the boxes and the shared
 * event log. The log holds opening, writing, closing, boxes and the launch in one sequence, so it
 * also proves their order. Run has to come last, after all entries and failures are in place.
 */
#include "apply/extract_package.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <new>

#include "app/auto.h"
#include "platform/failure.h"
#include "platform/testing/fake_platform.h"

namespace {

constexpr char kPackage[] = "/install/u.zip";

// veltoDownloadComplete run as the creation handler runs it, over a fake
// package whose entries the test lists.
class ExtractTest : public ::testing::Test {
 protected:
  // ExtractPackage looks for the file before it opens the archive, so the package must exist here
  // even though its entries are listed separately.
  void SetUp() override { fake_.files.files[kPackage] = "PK"; }

  // A `write_error` is the reason the write of this entry reports, and it appears after the
  // entry's name in the final box.
  void Add(const std::string& name, EntryType type = EntryType::kFile,
           bool encrypted = false, const std::string& write_error = "") {
    fake_.archives.archives[kPackage].push_back(
        {{name, type, encrypted, 1}, write_error});
  }

  // RunStep is what turns an escaping exception into a box and an ending, so calling
  // veltoDownloadComplete directly would let it out into the test. The program name and the
  // "-open" argument set here come back in the first line of kLaunch.
  Ending Run() {
    Tupdate update(fake_.platform, {"-open"});
    update.run().MainExeName = "Velto20.exe";
    update.RunStep([&] { update.veltoDownloadComplete(); });
    return update.ending();
  }

  // The log after the package was closed: the last boxes and the launch.
  std::vector<std::string> LogAfterClose() {
    // When no "close" was logged, the check fails but the test goes on, so the range returned is
    // empty rather than starting past the end.
    auto close = std::find(fake_.log.begin(), fake_.log.end(), "close");
    EXPECT_NE(close, fake_.log.end());
    return {close == fake_.log.end() ? close : close + 1, fake_.log.end()};
  }

  const std::vector<std::string> kLaunch = {"start Velto20.exe  -open",
                                            "quit"};
  FakePlatform fake_;
};

ShownBox ErrorBox(const std::string& text) {
  return {"Update", text, BoxIcon::kError};
}

}  // namespace

TEST_F(ExtractTest, EveryEntryIsWrittenInTheFolderThenTheMainProgramStarts) {
  Add("Velto20.exe");
  Add("data/", EntryType::kDirectory);
  Add("data/a.txt");
  Add("data\\b.txt");
  EXPECT_EQ(Run(), Ending::kLaunched);
  // The directory changes only after the package has opened. The entry "data\b.txt" is written
  // with a forward slash, as PortablePath turns it round.
  EXPECT_EQ(fake_.log, (std::vector<std::string>{
                           "open /install/u.zip in /install/", "cd /install/",
                           "write Velto20.exe", "write data/",
                           "write data/a.txt", "write data/b.txt", "close",
                           "start Velto20.exe  -open", "quit"}));
  EXPECT_TRUE(fake_.ui.boxes.empty());
  // Messages are processed once per entry, which keeps the window responsive during a long
  // extraction.
  EXPECT_EQ(fake_.ui.message_pumps, 4);
  EXPECT_EQ(fake_.files.current_directory, "/install/");
  EXPECT_TRUE(fake_.files.FileExists(kPackage));
}

TEST_F(ExtractTest, MissingPackageIsReportedOnceAndTheLaunchFollows) {
  fake_.files.files.clear();
  EXPECT_EQ(Run(), Ending::kLaunched);
  EXPECT_EQ(fake_.ui.boxes,
            std::vector<ShownBox>{ErrorBox(
                "The update package /install/u.zip was not found. Nothing "
                "was installed.")});
  // Neither an "open" nor a "close" is among them: the missing file is noticed before the archive
  // is touched.
  EXPECT_EQ(fake_.log.size(), 3u);  // the box and the launch
  EXPECT_EQ(fake_.files.current_directory, "");
}

TEST_F(ExtractTest, UnreadablePackageIsReportedOnceAndTheLaunchFollows) {
  // This text has no full stop, but the expected box does: WithFullStop adds it before the next
  // sentence.
  fake_.archives.unreadable[kPackage] = "Unrecognized archive format";
  EXPECT_EQ(Run(), Ending::kLaunched);
  EXPECT_EQ(fake_.ui.boxes,
            std::vector<ShownBox>{ErrorBox(
                "The update package /install/u.zip cannot be read as a ZIP "
                "archive: Unrecognized archive format. Nothing was "
                "installed.")});
  EXPECT_EQ(fake_.log[0], "open /install/u.zip in /install/");
  // The box is the second event and the launch follows at once. There is no "close", because
  // opening failed and no reader exists.
  EXPECT_EQ(std::vector<std::string>(fake_.log.begin() + 2, fake_.log.end()),
            kLaunch);
  EXPECT_EQ(fake_.files.current_directory, "");
}

TEST_F(ExtractTest, NothingIsWrittenWhenTheFolderCannotBeEntered) {
  Add("a.txt");
  fake_.files.can_change_directory = false;
  EXPECT_EQ(Run(), Ending::kLaunched);
  // The "cd" is logged although it fails. The box comes before "close" here, since the reader is
  // released only when ExtractPackage returns.
  EXPECT_EQ(fake_.log,
            (std::vector<std::string>{
                "open /install/u.zip in /install/", "cd /install/",
                "box Update: The folder /install/ cannot be made the current "
                "folder. Nothing was installed.",
                "close", kLaunch[0], kLaunch[1]}));
}

// The parameter says whether the fake archive applies the Windows name rules. Of the entries
// below, only "CON.txt" depends on it.
class RefusalTest : public ExtractTest,
                    public ::testing::WithParamInterface<bool> {};

INSTANTIATE_TEST_SUITE_P(WindowsNames, RefusalTest, ::testing::Bool());

TEST_P(RefusalTest, RefusedLinkedAndEncryptedEntriesAreSkippedAndListed) {
  const bool windows = GetParam();
  {
    fake_.archives.windows_names = windows;
    Add("ok.txt");
    Add("../outside.txt");
    Add("/etc/passwd");
    Add("C:\\boot.ini");
    Add("CON.txt");
    Add("link", EntryType::kSymlink);
    Add("hard", EntryType::kHardlink);
    Add("pipe", EntryType::kOther);
    Add("secret.txt", EntryType::kFile, true);
    // Has a line break in its name, which must appear as "?" in the box; otherwise the rest of the
    // name would look like a line of its own.
    Add("bad\nname/../x");
    Add("last.txt");
    EXPECT_EQ(Run(), Ending::kLaunched);

    // A refused entry must not reach WriteEntry at all, so it may leave no "write" event, not even
    // a failed one.
    std::vector<std::string> writes;
    for (const std::string& event : fake_.log)
      if (event.rfind("write ", 0) == 0) writes.push_back(event);
    std::vector<std::string> expected_writes = {"write ok.txt"};
    if (!windows) expected_writes.push_back("write CON.txt");
    expected_writes.push_back("write last.txt");
    EXPECT_EQ(writes, expected_writes);

    // The lines keep the order of the archive, and "CON.txt" belongs between the drive letter and
    // the links.
    std::string listed =
        "The update is incomplete. These entries of u.zip were not written:\n"
        "../outside.txt: refused, the name contains \"..\"\n"
        "/etc/passwd: refused, the name is an absolute path\n"
        "C:\\boot.ini: refused, the name has a drive letter\n";
    if (windows) listed += "CON.txt: refused, the name is a reserved device name\n";
    listed +=
        "link: refused, links are not extracted\n"
        "hard: refused, links are not extracted\n"
        "pipe: refused, it is neither a file nor a folder\n"
        "secret.txt: encrypted, and no password is set\n"
        "bad?name/../x: refused, the name contains \"..\"";
    EXPECT_EQ(fake_.ui.boxes, std::vector<ShownBox>{ErrorBox(listed)});
    // The reader is released before the list is shown, so the box comes after "close" and before
    // the launch.
    EXPECT_EQ(LogAfterClose(),
              (std::vector<std::string>{"box Update: " + listed, kLaunch[0],
                                        kLaunch[1]}));
  }
}

TEST_F(ExtractTest, FilesThatCannotBeWrittenAreListedInOneBoxAtTheEnd) {
  Add("a.txt");
  Add("Velto20.exe", EntryType::kFile, false, "Text file busy");
  Add("b.txt");
  Add("big.dat", EntryType::kFile, false, "No space left on device");
  EXPECT_EQ(Run(), Ending::kLaunched);
  // All four writes are attempted: a file that fails does not stop the ones after it.
  EXPECT_EQ(std::count_if(fake_.log.begin(), fake_.log.end(),
                          [](const std::string& e) {
                            return e.rfind("write ", 0) == 0;
                          }),
            4);
  const std::string listed =
      "The update is incomplete. These entries of u.zip were not written:\n"
      "Velto20.exe: Text file busy\n"
      "big.dat: No space left on device";
  EXPECT_EQ(LogAfterClose(), (std::vector<std::string>{"box Update: " + listed,
                                                       kLaunch[0], kLaunch[1]}));
}

TEST_F(ExtractTest, ALongListIsCutShort) {
  // All 25 names are refused, which is five more than the box lists.
  for (int i = 0; i < 25; ++i) Add("../" + std::to_string(i));
  Run();
  ASSERT_EQ(fake_.ui.boxes.size(), 1u);
  const std::string& text = fake_.ui.boxes[0].text;
  // One line break before each of the 20 listed entries and one before the closing line; the
  // heading has none.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 21);
  EXPECT_NE(text.find("\n../19: "), std::string::npos);
  EXPECT_EQ(text.find("\n../20: "), std::string::npos);
  EXPECT_EQ(text.substr(text.rfind('\n')), "\n... and 5 more");
}

TEST_F(ExtractTest, DamageFoundMidwayIsReportedAndTheLaunchFollows) {
  // Fails before the damage is met, to show that the list of unwritten entries still appears, in a
  // second box after the one about the damage.
  Add("a.txt", EntryType::kFile, false, "Permission denied");
  Add("b.txt");
  Add("c.txt");
  // Counted from zero, so the archive fails on reaching "c.txt", after "b.txt" was written.
  fake_.archives.failing_entry = 2;
  fake_.archives.entry_failure =
      std::make_exception_ptr(Failure("Truncated ZIP file data"));
  EXPECT_EQ(Run(), Ending::kLaunched);
  EXPECT_EQ(
      fake_.ui.boxes,
      (std::vector<ShownBox>{
          ErrorBox("The update package /install/u.zip is damaged: Truncated "
                   "ZIP file data. The files extracted before the damage stay "
                   "in place, so the installation is incomplete."),
          ErrorBox("The update is incomplete. These entries of u.zip were not "
                   "written:\na.txt: Permission denied")}));
  EXPECT_EQ(std::count(fake_.log.begin(), fake_.log.end(), "write b.txt"), 1);
  EXPECT_EQ(std::count(fake_.log.begin(), fake_.log.end(), "write c.txt"), 0);
  EXPECT_EQ(std::vector<std::string>(fake_.log.end() - 2, fake_.log.end()),
            kLaunch);
}

TEST_F(ExtractTest, AnErrorOfAnotherKindReachesTheFailureBoxWithoutLaunch) {
  Add("a.txt");
  Add("b.txt");
  fake_.archives.failing_entry = 1;
  // Not a Failure, so the handlers in ExtractPackage let it pass and it reaches RunStep.
  fake_.archives.entry_failure = std::make_exception_ptr(std::bad_alloc());
  EXPECT_EQ(Run(), Ending::kAbandoned);
  EXPECT_EQ(fake_.ui.boxes, std::vector<ShownBox>{ErrorBox("Out of memory.")});
  // Unwinding destroys the reader, so the package is closed before the box appears, and no launch
  // follows.
  EXPECT_EQ(LogAfterClose(),
            std::vector<std::string>{"box Update: Out of memory."});
  EXPECT_TRUE(fake_.processes.started.empty());
  EXPECT_EQ(fake_.ui.quit_requests, 0);
}
