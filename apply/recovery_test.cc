// Rollback and recovery through the fake file system: whatever fails, is
// damaged or was changed since, no file is ever lost, and what can be
// proven is undone.
#include "apply/recovery.h"

#include <gtest/gtest.h>

#include "apply/installation_fixture_test.h"
#include "apply/swap.h"
#include "apply/work_folder.h"
#include "base/failure.h"

namespace {

using namespace installation_fixture;
using Outcome = RecoveryResult::Outcome;
constexpr char kWork[] = "/install/.update-work";
constexpr char kJournal[] = "/install/.update-work/journal";

// True when every file of version 1 is at its place or, with the same
// bytes, somewhere in the work folder.
::testing::AssertionResult NoOldFileLost(const FakeFiles& files) {
  for (const auto& [path, content] : Expected(false).files) {
    auto at = files.files.find(path);
    if (at != files.files.end() && at->second == content) continue;
    bool kept = false;
    for (const auto& [other, bytes] : files.files)
      kept = kept || (other.starts_with(kWork) && bytes == content);
    if (!kept) return ::testing::AssertionFailure() << path << " is lost";
  }
  return ::testing::AssertionSuccess();
}

// The apply, stopped by a crash at its `nth` operation.
void CrashAt(FakePlatform& fake, int nth) {
  fake.plan.CrashAt(nth);
  EXPECT_THROW(Apply(fake), SimulatedCrash);
  fake.plan.Clear();
}

// How many operations the whole apply makes.
int Operations() {
  FakePlatform fake;
  Arrange(fake);
  Apply(fake);
  return fake.plan.calls("*");
}

// An apply that died half-way through its changes: the crash points at
// which the journal exists and some changes, not all, were made.
std::vector<int> MidSwapCrashes() {
  std::vector<int> points;
  for (int n = 1, total = Operations(); n <= total; ++n) {
    FakePlatform fake;
    Arrange(fake);
    CrashAt(fake, n);
    const Installation now = InstallationOf(fake.files);
    if (fake.files.FileExists(kJournal) && now != Expected(false) &&
        now != Expected(true))
      points.push_back(n);
  }
  return points;
}

}  // namespace

TEST(RollbackTest, AnUndoThatCannotLookNeverRemovesAFile) {
  // The last change fails, and the rollback then meets a failure of the
  // system on one of its paths: that change stays, reported, nothing is
  // lost, and the next start finishes the rollback.
  struct Case {
    const char* name;
    const char* operation;
    const char* path;
  } cases[] = {
      {"the backup cannot be looked at", "identity",
       "/install/.update-work/backup/1"},
      {"the target cannot be looked at", "identity", "/install/Velto20.exe"},
      {"a folder on the way cannot be looked at", "type", "/install/lang"},
      {"the backup cannot be put back", "replace", "/install/lang/de.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakePlatform fake;
    Arrange(fake);
    // main_serial.txt, the last entry, cannot be replaced.
    for (const char* operation : {"replace", "rename"})
      fake.plan.Fail(operation)
          .On("/install/main_serial.txt")
          .FromThenOn()
          .As(ErrorKind::kInUse);
    // The change's own look happens before the rollback's: the second
    // call fails.
    fake.plan.Fail(c.operation).On(c.path).At(
        std::string(c.operation) == "replace" ? 2 : 1).FromThenOn().As(
        ErrorKind::kOther, "Input/output error");
    fake.plan.Fail("identity").On("/install/.update-work/stage/Velto20.exe");
    const ApplyReport report = Apply(fake);
    EXPECT_TRUE(NoOldFileLost(fake.files));
    if (report.outcome == ApplyReport::Outcome::kNotInstalled) continue;
    EXPECT_EQ(report.outcome, ApplyReport::Outcome::kRollbackIncomplete);
    EXPECT_TRUE(fake.files.FileExists(kJournal));
    fake.plan.Clear();
    EXPECT_EQ(RecoverInterruptedUpdate(fake.files, kFolder).outcome,
              Outcome::kRolledBack);
    EXPECT_EQ(InstallationOf(fake.files), Expected(false));
  }
}

TEST(RecoveryTest, AJournalCutOrDamagedAnywhereLosesNoFile) {
  const std::vector<int> crashes = MidSwapCrashes();
  ASSERT_GT(crashes.size(), 3u);
  // One crash with several changes made, the journal cut and damaged at
  // every byte.
  FakePlatform probe;
  Arrange(probe);
  CrashAt(probe, crashes[crashes.size() / 2]);
  const std::string journal = probe.files.files[kJournal];
  int rolled_back = 0, kept = 0;
  for (std::size_t at = 0; at <= journal.size(); ++at) {
    for (bool cut : {true, false}) {
      if (!cut && at == journal.size()) continue;
      SCOPED_TRACE((cut ? "cut at " : "damaged at ") + std::to_string(at));
      FakePlatform fake;
      Arrange(fake);
      CrashAt(fake, crashes[crashes.size() / 2]);
      std::string& text = fake.files.files[kJournal];
      if (cut)
        text.resize(at);
      else
        text[at] = static_cast<char>(text[at] ^ 0x5A);
      const RecoveryResult result =
          RecoverInterruptedUpdate(fake.files, kFolder);
      ASSERT_NE(result.outcome, Outcome::kFailed)
          << result.failure->what();
      EXPECT_TRUE(NoOldFileLost(fake.files));
      if (result.outcome == Outcome::kKeptAside) {
        ++kept;
        EXPECT_TRUE(fake.files.FileExists(result.kept_in + "/journal"));
        // Said once: the next start finds nothing left to do.
        EXPECT_EQ(RecoverInterruptedUpdate(fake.files, kFolder).outcome,
                  Outcome::kNothingFound);
      } else {
        ++rolled_back;
        EXPECT_EQ(InstallationOf(fake.files), Expected(false));
        EXPECT_EQ(fake.files.TypeOf(kWork), PathType::kNone);
      }
    }
  }
  // A journal that fails its check has what the files on the disk prove
  // undone and the rest kept aside; one cut after its last step, before
  // its end, still rolls back whole.
  EXPECT_GE(rolled_back, 1);
  EXPECT_GT(kept, 100);
}

TEST(RecoveryTest, AJournalThatCannotBeLookedAtOrReadStaysForTheNextStart) {
  const std::vector<int> crashes = MidSwapCrashes();
  for (const char* operation : {"type", "read"}) {
    SCOPED_TRACE(operation);
    FakePlatform fake;
    Arrange(fake);
    CrashAt(fake, crashes.front());
    const FakeTree before = fake.files.Tree([](auto&) { return true; });
    fake.plan.Fail(operation).On(kJournal).As(ErrorKind::kOther,
                                              "Input/output error");
    const RecoveryResult result = RecoverInterruptedUpdate(fake.files, kFolder);
    EXPECT_EQ(result.outcome, Outcome::kFailed);
    EXPECT_EQ(fake.files.Tree([](auto&) { return true; }), before);
    fake.plan.Clear();
    EXPECT_EQ(RecoverInterruptedUpdate(fake.files, kFolder).outcome,
              Outcome::kRolledBack);
    EXPECT_EQ(InstallationOf(fake.files), Expected(false));
  }
}

TEST(RecoveryTest, ARecoveryWhoseRollbackFailsKeepsTheJournalAndEveryBackup) {
  for (int crash : MidSwapCrashes()) {
    SCOPED_TRACE("crash at " + std::to_string(crash));
    FakePlatform fake;
    Arrange(fake);
    CrashAt(fake, crash);
    const std::vector<std::string> backups =
        fake.files.ListFolder("/install/.update-work/backup");
    if (backups.empty()) continue;
    // Nothing can be put back.
    for (const char* operation : {"replace", "rename"})
      fake.plan.Fail(operation).FromThenOn().As(ErrorKind::kInUse);
    EXPECT_EQ(RecoverInterruptedUpdate(fake.files, kFolder).outcome,
              Outcome::kFailed);
    EXPECT_TRUE(fake.files.FileExists(kJournal));
    EXPECT_EQ(fake.files.ListFolder("/install/.update-work/backup"), backups);
    fake.plan.Clear();
    EXPECT_EQ(RecoverInterruptedUpdate(fake.files, kFolder).outcome,
              Outcome::kRolledBack);
    EXPECT_EQ(InstallationOf(fake.files), Expected(false));
  }
}

TEST(RecoveryTest, AReinstallAfterACrashIsNeverUndone) {
  for (int crash : MidSwapCrashes()) {
    SCOPED_TRACE("crash at " + std::to_string(crash));
    FakePlatform fake;
    Arrange(fake);
    CrashAt(fake, crash);
    // An installer puts version 2 over the folder.
    Installation reinstalled = Expected(true);
    reinstalled.files.erase("/install/notes.txt");
    for (auto& [path, content] : reinstalled.files) {
      content = "reinstalled " + content;
      fake.files.folders.insert(path.substr(0, path.rfind('/')));
      fake.files.WriteAnew(path, content);
    }
    const RecoveryResult result = RecoverInterruptedUpdate(fake.files, kFolder);
    EXPECT_NE(result.outcome, Outcome::kFailed);
    EXPECT_FALSE(result.changed_since.empty());
    for (const auto& [path, content] : reinstalled.files)
      EXPECT_EQ(fake.files.files[path], content) << path;
    EXPECT_EQ(fake.files.files["/install/notes.txt"], "the user's own");
  }
}

TEST(RecoveryTest, NeverThroughALinkBelowTheInstallation) {
  // A journal that names a path through a link: nothing outside is
  // touched, and what it names is kept aside.
  FakePlatform fake;
  fake.files.folders.insert("/elsewhere");
  fake.files.files["/elsewhere/victim"] = "outside";
  fake.files.links["/install/ext"] = "/elsewhere";
  fake.files.folders.insert(kWork);
  fake.files.folders.insert("/install/.update-work/backup");
  fake.files.files["/install/.update-work/backup/1"] = "planted";
  const std::optional<FileIdentity> backup =
      fake.files.IdentityOf("/install/.update-work/backup/1");
  const std::optional<FileIdentity> victim =
      fake.files.IdentityOf("/elsewhere/victim");
  fake.files.files[kJournal] = FormatJournal(
      {{JournalStep::Kind::kReplace, "ext/victim", 1, victim, backup},
       {JournalStep::Kind::kNew, "ext/other", 0, victim}});
  const RecoveryResult result = RecoverInterruptedUpdate(fake.files, kFolder);
  EXPECT_EQ(result.outcome, Outcome::kKeptAside);
  EXPECT_EQ(fake.files.files["/elsewhere/victim"], "outside");
  EXPECT_EQ(fake.files.files[result.kept_in + "/backup/1"], "planted");
}

TEST(RecoveryTest, APowerCutKeepsTheInstallationWhollyOldOrNew) {
  // Whatever of the changes since the last flush the disk kept, the next
  // start ends wholly old or wholly new.
  const std::vector<std::pair<const char*, std::function<bool(std::size_t,
                                                                std::size_t)>>>
      keeps = {
          {"none", [](std::size_t, std::size_t) { return false; }},
          {"all", [](std::size_t, std::size_t) { return true; }},
          {"the last", [](std::size_t i, std::size_t n) { return i + 1 == n; }},
          {"all but the last",
           [](std::size_t i, std::size_t n) { return i + 1 < n; }},
          {"the first half",
           [](std::size_t i, std::size_t n) { return 2 * i < n; }},
          {"every other", [](std::size_t i, std::size_t) { return i % 2; }},
          {"the last and every other before it",
           [](std::size_t i, std::size_t n) { return (n - 1 - i) % 2 == 0; }},
      };
  const int total = Operations();
  for (int n = 1; n <= total + 1; ++n) {
    for (const auto& [name, keep] : keeps) {
      SCOPED_TRACE("cut at operation " + std::to_string(n) + ", keeping " +
                   name);
      FakePlatform fake;
      Arrange(fake);
      fake.files.ModelPowerCuts();
      if (n <= total)
        CrashAt(fake, n);
      else
        Apply(fake);
      const std::size_t changes = fake.files.unflushed_changes();
      fake.files.PowerCut([&](std::size_t i) { return keep(i, changes); });
      const RecoveryResult result =
          RecoverInterruptedUpdate(fake.files, kFolder);
      EXPECT_NE(result.outcome, Outcome::kFailed);
      EXPECT_NE(result.outcome, Outcome::kKeptAside);
      const Installation after = InstallationOf(fake.files);
      EXPECT_TRUE(after == Expected(false) || after == Expected(true));
    }
  }
}

TEST(RecoveryTest, WhatWasInUseWhenTheWorkFolderWasClearedGoesLaterQuietly) {
  // The old updater's backup is still in use when the update is done, as
  // when the updater replaced itself on Windows, and again when a recovery
  // undid one.
  for (bool rolled_back : {false, true}) {
    SCOPED_TRACE(rolled_back ? "after a recovery" : "after an update");
    FakePlatform fake;
    Arrange(fake);
    if (rolled_back) CrashAt(fake, MidSwapCrashes().front());
    fake.plan.Fail("remove")
        .On("/install/.update-work/backup/2")
        .FromThenOn()
        .As(ErrorKind::kInUse);
    if (rolled_back)
      EXPECT_EQ(RecoverInterruptedUpdate(fake.files, kFolder).outcome,
                Outcome::kRolledBack);
    else
      EXPECT_EQ(Apply(fake).outcome, ApplyReport::Outcome::kApplied);
    EXPECT_TRUE(fake.files.FileExists("/install/.update-work/done"));
    fake.plan.Clear();
    const RecoveryResult later = RecoverInterruptedUpdate(fake.files, kFolder);
    EXPECT_EQ(later.outcome, Outcome::kCleanedUp);
    EXPECT_EQ(fake.files.TypeOf(kWork), PathType::kNone);
    EXPECT_EQ(InstallationOf(fake.files), Expected(!rolled_back));
  }
}
