// Applying a package with the real archive service and real files, on
// packages built by the test in a temporary installation folder, and the
// boxes the run shows for what it reports.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "app/messages.h"
#include "apply/apply_package.h"
#include "platform/libarchive/archive_libarchive.h"
#include "platform/testing/fake_platform.h"
#include "platform/testing/install_files.h"
#include "platform/testing/temp_folder.h"
#include "platform/testing/zip_writer.h"

namespace fs = std::filesystem;

namespace {

// A temporary folder with the installation "app/" and a marker file in
// "outside/".
class ApplyDiskTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(root_ / "app");
    fs::create_directories(root_ / "outside");
    WriteFileContent((root_ / "outside/marker").string(), "untouched");
    fs::current_path(root_ / "outside");
  }

  // Applies the package as the run does; returns the texts of the boxes
  // the run then shows before it launches the main program.
  std::vector<std::string> Run() {
    return ApplyReportTexts(
        ApplyPackage(files_, archives_, fake_.ui, package_, app_), package_,
        app_);
  }

  // Every path below the temporary folder, relative to it.
  std::vector<std::string> Tree() {
    std::vector<std::string> paths;
    for (const fs::directory_entry& entry :
         fs::recursive_directory_iterator(root_))
      paths.push_back(fs::relative(entry.path(), root_).string() +
                      (entry.is_symlink()     ? "@"
                       : entry.is_directory() ? "/"
                                              : ""));
    std::sort(paths.begin(), paths.end());
    return paths;
  }

  TempFolder temp_{"apply_package_disk_test"};
  const fs::path root_ = temp_.path();
  const std::string app_ = (root_ / "app").string() + "/";
  const std::string package_ = app_ + "u.zip";
  InstallFiles files_{app_};
  LibarchiveArchives archives_;
  FakePlatform fake_;
};

}  // namespace

TEST_F(ApplyDiskTest, PackageIsExtractedAndTheMainProgramStartsInItsFolder) {
  WriteFileContent(app_ + "Velto20.exe", "old program");
  fs::last_write_time(app_ + "Velto20.exe",
                      fs::file_time_type::clock::now() + std::chrono::hours(1));
  WriteZip(package_, {{"Velto20.exe", "new program"},
                      {"lang/", "", EntryType::kDirectory},
                      {"lang/de/texts.txt", "Hallo"}});
  EXPECT_EQ(Run(), std::vector<std::string>{});
  EXPECT_EQ(FileContent(app_ + "Velto20.exe"), "new program");
  EXPECT_EQ(FileContent(app_ + "lang/de/texts.txt"), "Hallo");
  EXPECT_TRUE(fs::exists(package_));
  EXPECT_EQ(fs::current_path(), root_ / "app");
}

TEST_F(ApplyDiskTest, UnusablePackagesAreReportedAndNothingIsWritten) {
  WriteZip(package_, {{"a.txt", "a"}, {"b.txt", "b"}});
  const std::string whole = FileContent(package_);
  const std::pair<const char*, std::string> kPackages[] = {
      {"empty", ""},
      {"cut short", whole.substr(0, whole.size() / 2)},
      {"cut before its end record", whole.substr(0, whole.size() - 1)},
      {"no archive", "This is not a ZIP archive at all."},
  };
  for (const auto& [kind, content] : kPackages) {
    SCOPED_TRACE(kind);
    WriteFileContent(package_, content);
    const std::vector<std::string> boxes = Run();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].rfind("The update package " + package_ +
                                 " cannot be read as a ZIP archive: ",
                             0),
              0u)
        << boxes[0];
    EXPECT_EQ(Tree(), (std::vector<std::string>{"app/", "app/u.zip", "outside/",
                                                "outside/marker"}));
  }
  fs::remove(package_);
  EXPECT_EQ(Run(),
            std::vector<std::string>{"The update package " + package_ +
                                     " was not found. Nothing was installed."});
}

TEST_F(ApplyDiskTest, NothingIsWrittenOutsideTheFolder) {
  const std::string marker = (root_ / "outside/marker").string();
  std::vector<ZipItem> items = {
      {"../outside/marker", "overwritten"},
      {"..\\outside\\marker", "overwritten"},
      {"sub/../../outside/marker", "overwritten"},
      {marker, "overwritten"},
      {"\\\\?\\" + marker, "overwritten"},
      {"\\\\.\\" + marker, "overwritten"},
      {"\\\\server\\share\\marker", "overwritten"},
      {"C:/marker", "overwritten"},
      // A link out of the folder, then a file through it.
      {"escape", "../outside", EntryType::kSymlink},
      {"escape/marker", "inside"},
      {"ok.txt", "ok"},
  };
  WriteZip(package_, items);
  const std::vector<std::string> boxes = Run();

  EXPECT_EQ(FileContent(marker), "untouched");
  EXPECT_EQ(Tree(),
            (std::vector<std::string>{
                "app/", "app/escape/", "app/escape/marker", "app/ok.txt",
                "app/u.zip", "outside/", "outside/marker"}));
  ASSERT_EQ(boxes.size(), 1u);
  const std::string& listed = boxes[0];
  EXPECT_EQ(std::count(listed.begin(), listed.end(), '\n'), 9) << listed;
  EXPECT_NE(listed.find("\nescape: refused, links are not extracted"),
            std::string::npos);
}

TEST_F(ApplyDiskTest, EncryptedEntriesAreListedAndTheOthersWritten) {
  // Debian's zip, since libarchive's own writer encrypts every entry alike.
  fs::create_directories(root_ / "src");
  WriteFileContent((root_ / "src/secret.txt").string(), "hidden");
  WriteFileContent((root_ / "src/open.txt").string(), "open");
  std::string command = "cd '" + (root_ / "src").string() +
                        "' && zip -q -P password '" + package_ +
                        "' secret.txt && zip -q '" + package_ + "' open.txt";
  ASSERT_EQ(std::system(command.c_str()), 0);
  fs::remove_all(root_ / "src");

  EXPECT_EQ(Run(),
            std::vector<std::string>{
                "The update is incomplete. These entries of u.zip were not "
                "written:\nsecret.txt: encrypted, and no password is set"});
  EXPECT_EQ(FileContent(app_ + "open.txt"), "open");
  EXPECT_FALSE(fs::exists(app_ + "secret.txt"));
}

TEST_F(ApplyDiskTest, AFileThatCannotBeReplacedIsReportedAndTheRestWritten) {
  fs::create_directories(app_ + "Velto20.exe/held");
  WriteZip(package_, {{"a.txt", "a"}, {"Velto20.exe", "new"}, {"z.txt", "z"}});
  const std::vector<std::string> boxes = Run();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].rfind("The update is incomplete. These entries of u.zip "
                           "were not written:\nVelto20.exe: ",
                           0),
            0u)
      << boxes[0];
  EXPECT_EQ(FileContent(app_ + "a.txt"), "a");
  EXPECT_EQ(FileContent(app_ + "z.txt"), "z");
}
