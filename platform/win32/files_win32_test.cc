#include "platform/win32/files_win32.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/testing/temp_folder.h"
#include "platform/win32/system_error.h"
#include "platform/win32/unique_handle.h"
#include "platform/win32/wide_text.h"
#include "platform/win32/windows_api.h"

namespace fs = std::filesystem;

namespace {

// A fresh folder whose name lies outside every ANSI code page, removed with
// its content at the end.
class Win32FilesTest : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(folder_ / L"a_directory"); }

  /// `name` in the folder, as the backend takes paths: UTF-8.
  std::string Path(const std::wstring& name) const {
    return WideToUtf8((folder_ / name).wstring());
  }

  void Write(const std::wstring& name, const std::string& content) {
    UniqueHandle file = OwnFileHandle(
        CreateFileW((folder_ / name).c_str(), GENERIC_WRITE, 0, nullptr,
                    CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(file);
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(file.get(), content.data(),
                          static_cast<DWORD>(content.size()), &written,
                          nullptr));
  }

  /// Opens the file as another program would, sharing it as `share` says.
  UniqueHandle Open(const std::wstring& name, DWORD access, DWORD share) {
    return OwnFileHandle(CreateFileW((folder_ / name).c_str(), access, share,
                                     nullptr, OPEN_EXISTING,
                                     FILE_ATTRIBUTE_NORMAL, nullptr));
  }

  std::string FailureText(const std::string& path) {
    try {
      files_.ReadFile(path);
    } catch (const Failure& failure) {
      return failure.what();
    }
    return "no failure";
  }

  TempFolder temp_{L"files_win32_test \u03a9\u65e5\u672c"};
  const fs::path folder_ = temp_.path();
  Win32Files files_;
};

}  // namespace

TEST_F(Win32FilesTest, ExecutableFolderHoldsThisProgram) {
  std::string folder = files_.ExecutableFolder();
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(folder.back(), '\\');
  EXPECT_TRUE(files_.FileExists(folder + "unit_tests.exe"));
}

TEST_F(Win32FilesTest, ExistenceAndContentUnderAWidePath) {
  const std::string content("line\r\n\0\x1a\xff", 9);
  Write(L"file", content);
  EXPECT_TRUE(files_.FileExists(Path(L"file")));
  EXPECT_FALSE(files_.FileExists(Path(L"a_directory")));
  EXPECT_FALSE(files_.FileExists(Path(L"missing")));
  EXPECT_EQ(files_.ReadFile(Path(L"file")), content);
}

TEST_F(Win32FilesTest, ReadingFailsWithTheSystemsText) {
  Write(L"held", "x");
  UniqueHandle holder = Open(L"held", GENERIC_READ, 0);
  ASSERT_TRUE(holder);
  EXPECT_EQ(FailureText(Path(L"held")),
            SystemErrorText(ERROR_SHARING_VIOLATION));
  EXPECT_EQ(FailureText(Path(L"missing")),
            SystemErrorText(ERROR_FILE_NOT_FOUND));
  EXPECT_NE(FailureText(Path(L"a_directory")), "no failure");
}

TEST_F(Win32FilesTest, ReadsAFileThatAnotherProgramWrites) {
  Write(L"shared", "text");
  UniqueHandle writer = Open(L"shared", GENERIC_READ | GENERIC_WRITE,
                             FILE_SHARE_READ | FILE_SHARE_WRITE);
  ASSERT_TRUE(writer);
  EXPECT_EQ(files_.ReadFile(Path(L"shared")), "text");
}

TEST_F(Win32FilesTest, OutputFileReplacesTheContentAndIsShared) {
  Write(L"out", "old content");
  std::unique_ptr<OutputFile> out = files_.CreateOutputFile(Path(L"out"));
  out->Write("new", 3);
  // Readable by others while it is being written.
  EXPECT_TRUE(Open(L"out", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE));
  out->Close();
  EXPECT_EQ(files_.ReadFile(Path(L"out")), "new");

  UniqueHandle holder = Open(L"out", GENERIC_READ, 0);
  EXPECT_THROW(files_.CreateOutputFile(Path(L"out")), Failure);
}

TEST_F(Win32FilesTest, RemoveFileAndSetCurrentDirectory) {
  Write(L"gone", "x");
  EXPECT_TRUE(files_.RemoveFile(Path(L"gone")));
  EXPECT_FALSE(files_.FileExists(Path(L"gone")));
  EXPECT_FALSE(files_.RemoveFile(Path(L"gone")));

  const fs::path before = fs::current_path();
  EXPECT_TRUE(files_.SetCurrentDirectory(Path(L"a_directory")));
  EXPECT_TRUE(fs::equivalent(fs::current_path(), folder_ / L"a_directory"));
  EXPECT_FALSE(files_.SetCurrentDirectory(Path(L"missing")));
  fs::current_path(before);
}
