#include "platform/posix/files_posix.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "base/failure.h"
#include "platform/testing/temp_folder.h"

namespace fs = std::filesystem;

TEST(PosixFilesTest, ExecutableFolderHoldsThisProgram) {
  PosixFiles files;
  std::string folder = files.ExecutableFolder();
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(folder.back(), '/');
  EXPECT_TRUE(fs::exists(folder + "unit_tests"));
}

TEST(PosixFilesTest, ExistenceReadingAndFailures) {
  TempFolder dir("files_posix_test");
  fs::create_directories(dir / "a_directory");
  std::string content("line\r\n\0\x1a", 8);
  std::ofstream(dir / "file", std::ios::binary) << content;

  PosixFiles files;
  EXPECT_TRUE(files.FileExists((dir / "file").string()));
  EXPECT_FALSE(files.FileExists((dir / "a_directory").string()));
  EXPECT_FALSE(files.FileExists((dir / "missing").string()));
  EXPECT_EQ(files.ReadFile((dir / "file").string()), content);
  try {
    files.ReadFile((dir / "missing").string());
    ADD_FAILURE() << "no failure";
  } catch (const Failure& failure) {
    EXPECT_STREQ(failure.what(), "No such file or directory");
  }
  // A directory exists as a name but cannot be read as a file.
  EXPECT_THROW(files.ReadFile((dir / "a_directory").string()), Failure);
}
