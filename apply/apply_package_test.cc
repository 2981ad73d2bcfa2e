// Applying a package through the fake file system: what is installed, what
// is refused, and that every failure and every crash leaves the
// installation wholly old or wholly new.
#include "apply/apply_package.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <new>
#include <utility>

#include "apply/installation_fixture_test.h"
#include "apply/recovery.h"
#include "apply/swap.h"
#include "base/failure.h"
#include "platform/testing/fake_platform.h"
#include "platform/testing/zip_builder.h"

namespace {

using namespace installation_fixture;
using Outcome = ApplyReport::Outcome;
using Type = ZipItem::Type;

// Gives each test a freshly arranged fake platform of its own. The static overload runs the same
// apply on a platform handed in, which the loops below need: they build a new one for every case
// so that no operation count, fault or file carries over from the case before.
class ApplyTest : public ::testing::Test {
 protected:
  void SetUp() override { Arrange(fake_); }

  ApplyReport Apply() { return Apply(fake_); }
  static ApplyReport Apply(FakePlatform& fake) {
    // Qualified, because inside the class the plain name finds the member functions first and the
    // call would recurse into itself without end.
    return installation_fixture::Apply(fake);
  }

  FakePlatform fake_;
};

}  // namespace

TEST_F(ApplyTest, EveryEntryIsInstalledAndNothingIsLeftBehind) {
  const ApplyReport report = Apply();
  EXPECT_EQ(report.outcome, Outcome::kApplied)
      << (report.failure
              ? report.failure->what() + std::string(" ") +
                    report.failure->operation() + " " + report.failure->path()
              : "");
  EXPECT_TRUE(report.refused.empty());
  // Staged counts entries, while added and replaced count files, so 7 stands against 2 + 4 = 6.
  // Folder entries raise neither of the latter two, as the 20 added files of the test with the new
  // help folder show.
  EXPECT_EQ(report.staged, 7);
  EXPECT_EQ(report.added, 2);
  EXPECT_EQ(report.replaced, 4);
  // InstallationOf reads the files as they now stand; Expected(true) is the new state and
  // Expected(false) the old one. The failure and crash tests rest on this same pair.
  EXPECT_EQ(InstallationOf(fake_.files), Expected(true));
  EXPECT_EQ(fake_.files.TypeOf("/install/.update-work"), PathType::kNone);
  EXPECT_EQ(fake_.files.times["/install/lang/fr.txt"], 1600000000);
  EXPECT_TRUE(fake_.files.FileExists(kPackage));
  EXPECT_EQ(fake_.files.current_directory, kFolder);
  EXPECT_EQ(fake_.ui.message_pumps, 7);
  // The journal and the staged files reached the disk before the first
  // change, and the changes before the journal went: two flushes of what
  // the update wrote, and nothing else.
  ASSERT_EQ(fake_.files.flushes.size(), 2u);
  // Each staged file's write-back was started as it was written.
  EXPECT_EQ(fake_.files.flush_starts["/install/.update-work/stage/lang/fr.txt"],
            1);
  // The folders are looked for as well as the file: on POSIX systems a new name survives a power
  // cut only once the folder that holds it has been flushed too.
  for (const char* path :
       {"/install/.update-work", "/install/.update-work/stage/lang/fr.txt",
        "/install/.update-work/stage/lang"})
    EXPECT_THAT(fake_.files.flushes[0], testing::Contains(path));
  EXPECT_THAT(fake_.files.flushes[1], testing::Contains("/install/lang"));
  for (const auto& flush : fake_.files.flushes)
    EXPECT_THAT(flush, testing::Each(testing::StartsWith("/install")));
}

TEST_F(ApplyTest, EveryFailureLeavesTheInstallationWhollyOldOrWhollyNew) {
  // A run without faults serves only to count the file operations. The loop then repeats the run
  // once per operation and lets exactly that one fail, so new steps in the apply are covered
  // without a change here.
  Apply();
  const int total = fake_.plan.calls("*");
  // Guards against a loop that proves nothing, for instance when the counted run gave up early and
  // left only a handful of operations to try.
  ASSERT_GT(total, 30);
  int old_ones = 0;
  for (int n = 1; n <= total; ++n) {
    SCOPED_TRACE("failure at operation " + std::to_string(n));
    FakePlatform fake;
    Arrange(fake);
    // "*" matches operations of every kind, so n is a place in the whole sequence rather than
    // among calls of one name. Only that single call fails; the steps that undo the update
    // afterwards work again.
    fake.plan.Fail("*").At(n).As(ErrorKind::kNoSpace, "No space left");
    const ApplyReport report = Apply(fake);
    const Installation after = InstallationOf(fake.files);
    // The files decide which report is right. Once they are all new the outcome must be kApplied
    // even though an operation failed; a mixture matches neither branch and fails the comparison
    // with the old state.
    if (after == Expected(true)) {
      EXPECT_EQ(report.outcome, Outcome::kApplied);
    } else {
      EXPECT_EQ(after, Expected(false));
      // This rules out kRollbackIncomplete as well as kApplied: a single failure must never leave
      // a rollback half done.
      EXPECT_TRUE(report.unchanged());
      ++old_ones;
    }
  }
  // Most points lie before the update counts as done.
  EXPECT_GT(old_ones, total / 2);
}

TEST_F(ApplyTest, ACrashAnywhereIsUndoneOrCompletedAtTheNextStart) {
  Apply();
  const int total = fake_.plan.calls("*");
  int rolled_back = 0;
  for (int n = 1; n <= total; ++n) {
    SCOPED_TRACE("crash at operation " + std::to_string(n));
    FakePlatform fake;
    Arrange(fake);
    fake.plan.CrashAt(n);
    // The simulated crash has to pass through the apply uncaught. Were it turned into a report,
    // the clean-up code would run, which a real crash never allows.
    EXPECT_THROW(Apply(fake), SimulatedCrash);
    // Without this the recovery would still run under the crash plan; it stands for the next
    // start, where nothing fails.
    fake.plan.Clear();
    const RecoveryResult recovery =
        RecoverInterruptedUpdate(fake.files, kFolder);
    EXPECT_NE(recovery.outcome, RecoveryResult::Outcome::kFailed);
    if (recovery.outcome == RecoveryResult::Outcome::kRolledBack) ++rolled_back;
    const Installation after = InstallationOf(fake.files);
    // Either state is right, depending on whether the crash came before or after the update
    // counted as done. What may not remain is a mixture, or the work folder.
    EXPECT_TRUE(after == Expected(false) || after == Expected(true));
    EXPECT_EQ(fake.files.TypeOf("/install/.update-work"), PathType::kNone);
  }
  // Asks for at least ten crash points that the recovery answers with a rollback. Otherwise the
  // loop could pass with crashes that all fell where there was nothing to put back.
  EXPECT_GE(rolled_back, 10);
}

TEST_F(ApplyTest, AFailedRollbackIsFinishedAtTheNextStart) {
  // The updater is in use and cannot be moved aside either, and then the
  // new main program cannot be replaced by the old one at first.
  fake_.plan.Fail("replace").On("/install/update").As(ErrorKind::kInUse);
  fake_.plan.Fail("rename").On("/install/update").As(ErrorKind::kInUse);
  // The first replace of the main program installs the new file and passes; the second is the
  // rollback putting the old one back, and that one fails.
  fake_.plan.Fail("replace")
      .On("/install/Velto20.exe")
      .At(2)
      .As(ErrorKind::kOther, "Input/output error");
  const ApplyReport report = Apply();
  ASSERT_EQ(report.outcome, Outcome::kRollbackIncomplete);
  EXPECT_EQ(report.failure->path(), "update");
  // The journal has to outlive the failed rollback, since the next start works from what the work
  // folder still holds.
  EXPECT_EQ(fake_.files.TypeOf("/install/.update-work/journal"),
            PathType::kFile);
  // The plan is not cleared here. The fault on the main program names only its second replace, so
  // a later attempt is free to succeed.
  EXPECT_EQ(RecoverInterruptedUpdate(fake_.files, kFolder).outcome,
            RecoveryResult::Outcome::kRolledBack);
  EXPECT_EQ(InstallationOf(fake_.files), Expected(false));
}

// Until the first change, a failure has nothing to put back: the update
// is not installed, and the failure names the entry rather than its place
// in the stage.
TEST_F(ApplyTest, AFailureBeforeTheFirstChangeInstallsNothing) {
  const std::string stage = "/install/.update-work/stage/";
  struct Case {
    const char* name;
    const char* operation;
    std::string on;
    // The path the failure must give. For something staged it is the entry's name, so a fault at
    // ".update-work/stage/lang/fr.txt" is told as "lang/fr.txt"; for the backup folder and for an
    // installed file it is the full path.
    std::string told;
  } cases[] = {
      {"a staged file's flush", "flush", stage + "lang/fr.txt", "lang/fr.txt"},
      {"a staged folder's flush", "flush", stage + "plugins/pdf",
       "plugins/pdf"},
      {"the backups' flush", "flush", "/install/.update-work/backup",
       "/install/.update-work/backup"},
      {"a backup's second name", "link", "/install/lang/de.txt",
       "/install/lang/de.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakePlatform fake;
    Arrange(fake);
    fake.plan.Fail(c.operation).On(c.on).As(ErrorKind::kOther,
                                            "Input/output error");
    const ApplyReport report = Apply(fake);
    EXPECT_EQ(report.outcome, Outcome::kNotInstalled);
    ASSERT_TRUE(report.failure);
    EXPECT_EQ(report.failure->operation(), c.operation);
    EXPECT_EQ(report.failure->path(), c.told);
    EXPECT_EQ(InstallationOf(fake.files), Expected(false));
    // Even a fault in the flush of the backups, inside the work folder itself, must not keep that
    // folder from being removed.
    EXPECT_EQ(fake.files.TypeOf("/install/.update-work"), PathType::kNone);
  }
}

TEST_F(ApplyTest, APackageThatDoesNotFitStopsAtOnce) {
  // Less than the package needs unpacked. The same figure must come back as report.free, next to
  // the size needed.
  fake_.files.free_space = 100;
  const ApplyReport report = Apply();
  EXPECT_EQ(report.outcome, Outcome::kNoSpace);
  EXPECT_GT(report.needed, 0u);
  EXPECT_EQ(report.free, 100u);
  EXPECT_EQ(InstallationOf(fake_.files), Expected(false));
  EXPECT_EQ(fake_.files.TypeOf("/install/.update-work"), PathType::kNone);
}

TEST_F(ApplyTest, WhatAnEarlierRunLeftInTheWorkFolderGoesFirst) {
  fake_.files.folders.insert("/install/.update-work");
  fake_.files.folders.insert("/install/.update-work/stage");
  // Lies exactly where the package's own Velto20.exe is staged, so a leftover that was kept would
  // get in its way or be installed in its place. There is no journal beside it, hence no earlier
  // update to undo.
  fake_.files.files["/install/.update-work/stage/Velto20.exe"] = "stale";
  EXPECT_EQ(Apply().outcome, Outcome::kApplied);
  EXPECT_EQ(InstallationOf(fake_.files), Expected(true));
}

TEST_F(ApplyTest, NothingIsWrittenWhenThePackageCannotBeUsed) {
  struct Case {
    const char* name;
    std::function<void(FakePlatform&)> arrange;
    Outcome outcome;
  } cases[] = {
      {"missing", [](FakePlatform& f) { f.files.files.erase(kPackage); },
       Outcome::kPackageMissing},
      {"unreadable", [](FakePlatform& f) { f.plan.Fail("read").On(kPackage); },
       Outcome::kPackageUnreadable},
      {"no archive",
       [](FakePlatform& f) { f.files.files[kPackage] = "PK but no more"; },
       Outcome::kPackageUnreadable},
      {"folder cannot be entered", [](FakePlatform& f) { f.plan.Fail("cd"); },
       Outcome::kFolderNotEntered},
      {"a folder where the package has a file",
       [](FakePlatform& f) {
         // The installed file gives way to a folder of the same name, which the package's file
         // "update" cannot replace. The case after it is the reverse: a file stands where the
         // package needs the folder "plugins".
         f.files.files.erase("/install/update");
         f.files.folders.insert("/install/update");
       },
       Outcome::kNotInstalled},
      {"a file where the package has a folder",
       [](FakePlatform& f) { f.files.files["/install/plugins"] = "a file"; },
       Outcome::kNotInstalled},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakePlatform fake;
    Arrange(fake);
    c.arrange(fake);
    // Taken after the case was arranged, because some cases alter the installation themselves;
    // Expected(false) would not match them.
    const Installation before = InstallationOf(fake.files);
    EXPECT_EQ(Apply(fake).outcome, c.outcome);
    EXPECT_EQ(InstallationOf(fake.files), before);
    EXPECT_EQ(fake.files.TypeOf("/install/.update-work"), PathType::kNone);
  }
}

// The parameter says whether the fake file system follows the Windows rules for names.
class RefusalTest : public ApplyTest,
                    public ::testing::WithParamInterface<bool> {};

INSTANTIATE_TEST_SUITE_P(WindowsNames, RefusalTest, ::testing::Bool());

TEST_P(RefusalTest, RefusedLinkedAndEncryptedEntriesAreSkippedAndListed) {
  const bool windows = GetParam();
  fake_.files.windows_names = windows;
  fake_.files.files[kPackage] = BuildZip({
      {"ok.txt", "ok"},
      {"../outside.txt", "x"},
      {"/etc/passwd", "x"},
      {"C:\\boot.ini", "x"},
      {"CON.txt", "x"},
      {"link", "target", Type::kLink, 0777},
      ZipItem("secret.txt", "x").FlaggedEncrypted(),
      {"bad\nname/../x", "x"},
      {".Update-Work/journal", "x"},
      {"last.txt", "last"},
  });
  const ApplyReport report = Apply();
  EXPECT_EQ(report.outcome, Outcome::kApplied);
  EXPECT_EQ(fake_.files.files["/install/ok.txt"], "ok");
  EXPECT_EQ(fake_.files.files["/install/last.txt"], "last");
  // Only the reserved device name depends on the platform: without Windows rules CON.txt is an
  // ordinary file and gets installed. The drive letter and the differently cased work folder are
  // refused in both runs.
  EXPECT_EQ(fake_.files.FileExists("/install/CON.txt"), !windows);

  // The comparison includes the order, and refusals are listed in the order of the package.
  // CON.txt stands fourth among them, so on Windows its line has to go in between the two groups.
  std::vector<std::string> listed = {
      "../outside.txt: refused, the name contains \"..\"",
      "/etc/passwd: refused, the name is an absolute path",
      "C:\\boot.ini: refused, the name has a drive letter"};
  if (windows)
    listed.push_back("CON.txt: refused, the name is a reserved device name");
  listed.insert(listed.end(),
                {"link: refused, links are not extracted",
                 "secret.txt: encrypted, and no password is set",
                 "bad?name/../x: refused, the name contains \"..\"",
                 ".Update-Work/journal: refused, the name is that of the "
                 "updater's work folder"});
  EXPECT_EQ(report.refused, listed);
}

TEST_F(ApplyTest, TheLastOfEntriesWithTheSameNameCounts) {
  // Another entry lies between the two of the same name, so the rule is tried on repeats that are
  // not neighbours.
  fake_.files.files[kPackage] =
      BuildZip({{"a.txt", "first"}, {"b.txt", "b"}, {"a.txt", "second"}});
  EXPECT_EQ(Apply().outcome, Outcome::kApplied);
  EXPECT_EQ(fake_.files.files["/install/a.txt"], "second");
}

// Large files are staged before the others, so that the disk writes them
// back meanwhile; but never where the package's order decides what is
// installed: an entry of the same name, or one that lies in it.
TEST_F(ApplyTest, LargeFilesAreStagedFirstUnlessTheOrderMatters) {
  // 8 << 20 is 8,388,608 bytes, enough for the apply to treat the file as large.
  const std::string large(8 << 20, 'L');
  const std::string stage = "/install/.update-work/stage/";
  struct Case {
    const char* name;
    std::vector<ZipItem> items;
    // Whether big.dat must be the first file created in the stage, although a.txt comes before it
    // in the package.
    bool large_first;
    Outcome outcome;
  } cases[] = {
      {"alone", {{"a.txt", "a"}, {"big.dat", large}}, true, Outcome::kApplied},
      {"named again, larger last",
       {{"a.txt", "a"}, {"big.dat", "small"}, {"big.dat", large}},
       false,
       Outcome::kApplied},
      {"named again, smaller last",
       {{"a.txt", "a"}, {"big.dat", large}, {"big.dat", "small"}},
       false,
       Outcome::kApplied},
      {"named again in other letters",
       {{"a.txt", "a"}, {"BIG.dat", "small"}, {"big.dat", large}},
       false,
       Outcome::kApplied},
      {"something lies in it",
       {{"a.txt", "a"}, {"big.dat", large}, {"big.dat/x", "x"}},
       false,
       Outcome::kNotInstalled},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakePlatform fake;
    Arrange(fake);
    fake.files.files[kPackage] = BuildZip(c.items);
    // How many files were created in the stage before the first named
    // big.dat (a.txt comes first in every package).
    int created_before = -1;
    // Nothing fails here: the rule ends in Passing and is used only to look at the moment of the
    // call. The call being made is already counted, hence the minus one. 0 means that big.dat came
    // first, 1 that only a.txt came before it, and -1 that it was never created.
    fake.plan.Fail("create-new")
        .On(stage + "big.dat")
        .Holding([&] { created_before = fake.plan.calls("create-new") - 1; })
        .Passing();
    const ApplyReport report = Apply(fake);
    EXPECT_EQ(report.outcome, c.outcome);
    EXPECT_EQ(created_before == 0, c.large_first) << created_before;
    if (c.outcome == Outcome::kApplied) {
      // The last entry named big.dat decides the content: "small" where the smaller one comes
      // last, the large text in the other cases that apply.
      EXPECT_EQ(fake.files.files["/install/big.dat"],
                c.items.back().name == "big.dat" ? c.items.back().content
                                                 : large);
    }
  }
}

TEST_F(ApplyTest, ANewFolderMovesInWholeWithTheBitsOfItsLastEntries) {
  std::vector<ZipItem> items;
  for (int i = 0; i < 20; ++i)
    items.push_back({"help/pages/p" + std::to_string(i) + ".html", "page"});
  // Folder entries after what lies in them, one of them twice.
  items.push_back({"help/", "", Type::kFolder, 0750});
  items.push_back({"help/pages/", "", Type::kFolder, 0700});
  // Differs from the entry before it only in its bits. Installed must be 0755 and not 0700, so the
  // last folder entry counts, just as with files.
  items.push_back({"help/pages/", "", Type::kFolder, 0755});
  fake_.files.files[kPackage] = BuildZip(items);
  const ApplyReport report = Apply();
  ASSERT_EQ(report.outcome, Outcome::kApplied);
  // The three folder entries are not counted, only the 20 files in them.
  EXPECT_EQ(report.added, 20);
  EXPECT_EQ(fake_.files.files["/install/help/pages/p19.html"], "page");
  EXPECT_EQ(fake_.files.modes["/install/help"], 0750u);
  EXPECT_EQ(fake_.files.modes["/install/help/pages"], 0755u);
  EXPECT_EQ(fake_.files.modes["/install/help/pages/p0.html"], 0644u);
  // One rename puts the whole folder in place, and one makes the journal
  // "done".
  EXPECT_EQ(fake_.plan.calls("rename"), 2);
}

TEST_F(ApplyTest, ARunningUpdaterThatCannotBeReplacedIsRenamedInstead) {
  // Windows replaces no running program's file: the updater's own is
  // renamed into the backup, with no second name left behind, while every
  // other file gets its backup as a second name and is replaced in one
  // step.
  fake_.files.replaces_running = false;
  // Together with the line above this makes the fake behave as Windows does towards the updater's
  // own file.
  fake_.files.running = {"/install/update"};
  const ApplyReport report = Apply();
  ASSERT_EQ(report.outcome, Outcome::kApplied);
  EXPECT_EQ(InstallationOf(fake_.files), Expected(true));
  // Four files are replaced in this package. Three of them take one link for the backup and one
  // replace each; the updater appears in neither count, because renames do its work.
  EXPECT_EQ(fake_.plan.calls("link"), 3);
  EXPECT_EQ(fake_.plan.calls("replace"), 3);
  EXPECT_EQ(fake_.files.TypeOf("/install/.update-work"), PathType::kNone);
}

TEST_F(ApplyTest, RunningOutOfMemoryLeavesTheApply) {
  // create-new makes the staged files, so memory runs out while staging, before the first change.
  // The error leaves as std::bad_alloc instead of a report, and the old installation must still
  // stand.
  fake_.plan.Fail("create-new").At(2).As(ErrorKind::kOutOfMemory);
  EXPECT_THROW(Apply(), std::bad_alloc);
  EXPECT_EQ(InstallationOf(fake_.files), Expected(false));
}
