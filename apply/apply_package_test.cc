#include "apply/apply_package.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <new>

#include "base/failure.h"
#include "platform/testing/fake_platform.h"

namespace {

constexpr char kPackage[] = "/install/u.zip";
using Outcome = ApplyReport::Outcome;

// ApplyPackage over a fake package whose entries the test lists.
class ApplyTest : public ::testing::Test {
 protected:
  void SetUp() override { fake_.files.files[kPackage] = "PK"; }

  void Add(const std::string& name, EntryType type = EntryType::kFile,
           bool encrypted = false) {
    fake_.archives.archives[kPackage].push_back({name, type, encrypted, 1});
  }
  void FailWriting(const std::string& name, const std::string& text) {
    fake_.plan.Fail("write-entry").On(name).As(ErrorKind::kOther, text);
  }

  ApplyReport Apply() {
    return ApplyPackage(fake_.files, fake_.archives, fake_.ui, kPackage,
                        "/install/");
  }

  std::vector<std::string> Writes() {
    std::vector<std::string> writes;
    for (const std::string& event : fake_.log)
      if (event.rfind("write ", 0) == 0) writes.push_back(event);
    return writes;
  }

  FakePlatform fake_;
};

}  // namespace

TEST_F(ApplyTest, EveryEntryIsWrittenInTheFolder) {
  Add("Velto20.exe");
  Add("data/", EntryType::kDirectory);
  Add("data/a.txt");
  Add("data\\b.txt");
  const ApplyReport report = Apply();
  EXPECT_EQ(report.outcome, Outcome::kApplied);
  EXPECT_TRUE(report.not_written.empty());
  EXPECT_EQ(fake_.log, (std::vector<std::string>{
                           "open /install/u.zip in /install/", "cd /install/",
                           "write Velto20.exe", "write data/",
                           "write data/a.txt", "write data/b.txt", "close"}));
  EXPECT_EQ(fake_.ui.message_pumps, 4);
  EXPECT_EQ(fake_.files.current_directory, "/install/");
  EXPECT_TRUE(fake_.files.FileExists(kPackage));
}

TEST_F(ApplyTest, NothingIsWrittenWhenThePackageCannotBeUsed) {
  struct Case {
    const char* name;
    std::function<void(FakePlatform&)> arrange;
    Outcome outcome;
    std::vector<std::string> log;
  } cases[] = {
      {"missing",
       [](FakePlatform& f) { f.files.files.clear(); },
       Outcome::kPackageMissing,
       {}},
      {"unreadable",
       [](FakePlatform& f) {
         f.plan.Fail("open-archive")
             .As(ErrorKind::kDamaged, "Unrecognized archive format");
       },
       Outcome::kPackageUnreadable,
       {"open /install/u.zip in /install/"}},
      {"folder cannot be entered",
       [](FakePlatform& f) { f.plan.Fail("cd"); },
       Outcome::kFolderNotEntered,
       {"open /install/u.zip in /install/", "cd /install/", "close"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakePlatform fake;
    fake.files.files[kPackage] = "PK";
    fake.archives.archives[kPackage] = {{"a.txt"}};
    c.arrange(fake);
    const ApplyReport report =
        ApplyPackage(fake.files, fake.archives, fake.ui, kPackage, "/install/");
    EXPECT_EQ(report.outcome, c.outcome);
    EXPECT_EQ(fake.log, c.log);
    if (c.outcome == Outcome::kPackageUnreadable) {
      ASSERT_TRUE(report.failure);
      EXPECT_STREQ(report.failure->what(), "Unrecognized archive format");
    }
    if (c.outcome != Outcome::kFolderNotEntered) {
      EXPECT_EQ(fake.files.current_directory, "");
    }
  }
}

class RefusalTest : public ApplyTest,
                    public ::testing::WithParamInterface<bool> {};

INSTANTIATE_TEST_SUITE_P(WindowsNames, RefusalTest, ::testing::Bool());

TEST_P(RefusalTest, RefusedLinkedAndEncryptedEntriesAreSkippedAndListed) {
  const bool windows = GetParam();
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
  Add("bad\nname/../x");
  Add("last.txt");
  const ApplyReport report = Apply();
  EXPECT_EQ(report.outcome, Outcome::kApplied);

  std::vector<std::string> expected_writes = {"write ok.txt"};
  if (!windows) expected_writes.push_back("write CON.txt");
  expected_writes.push_back("write last.txt");
  EXPECT_EQ(Writes(), expected_writes);

  std::vector<std::string> listed = {
      "../outside.txt: refused, the name contains \"..\"",
      "/etc/passwd: refused, the name is an absolute path",
      "C:\\boot.ini: refused, the name has a drive letter"};
  if (windows)
    listed.push_back("CON.txt: refused, the name is a reserved device name");
  listed.insert(listed.end(),
                {"link: refused, links are not extracted",
                 "hard: refused, links are not extracted",
                 "pipe: refused, it is neither a file nor a folder",
                 "secret.txt: encrypted, and no password is set",
                 "bad?name/../x: refused, the name contains \"..\""});
  EXPECT_EQ(report.not_written, listed);
}

TEST_F(ApplyTest, FilesThatCannotBeWrittenAreListed) {
  Add("a.txt");
  Add("Velto20.exe");
  Add("b.txt");
  Add("big.dat");
  FailWriting("Velto20.exe", "Text file busy");
  FailWriting("big.dat", "No space left on device");
  const ApplyReport report = Apply();
  EXPECT_EQ(report.outcome, Outcome::kApplied);
  EXPECT_EQ(Writes().size(), 4u);
  EXPECT_EQ(report.not_written,
            (std::vector<std::string>{"Velto20.exe: Text file busy",
                                      "big.dat: No space left on device"}));
}

TEST_F(ApplyTest, DamageFoundMidwayEndsTheExtraction) {
  Add("a.txt");
  Add("b.txt");
  Add("c.txt");
  FailWriting("a.txt", "Permission denied");
  fake_.plan.Fail("next-entry")
      .At(3)
      .As(ErrorKind::kDamaged, "Truncated ZIP file data");
  const ApplyReport report = Apply();
  EXPECT_EQ(report.outcome, Outcome::kDamaged);
  ASSERT_TRUE(report.failure);
  EXPECT_STREQ(report.failure->what(), "Truncated ZIP file data");
  EXPECT_EQ(report.not_written,
            std::vector<std::string>{"a.txt: Permission denied"});
  EXPECT_EQ(Writes(), (std::vector<std::string>{"write a.txt", "write b.txt"}));
}

TEST_F(ApplyTest, RunningOutOfMemoryLeavesTheExtraction) {
  Add("a.txt");
  Add("b.txt");
  fake_.plan.Fail("next-entry").At(2).As(ErrorKind::kOutOfMemory);
  EXPECT_THROW(Apply(), std::bad_alloc);
  EXPECT_EQ(fake_.log.back(), "close");
}
