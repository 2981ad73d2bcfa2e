/*
 * Runs Win32Files on real files in a temporary folder and checks what the system then holds. The
 * fixture creates and opens files with direct Windows calls, so that the set-up does not rest on
 * the code under test. Handles opened with narrow sharing play the part of another program, and
 * how long such a handle lives decides whether a call succeeds, waits or fails. Names go to the
 * direct calls as wide text and to Win32Files as UTF-8, through Path().
 */
#include "platform/win32/files_win32.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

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
  // Also gives the tests a folder to pass where a file is expected.
  void SetUp() override { fs::create_directories(folder_ / L"a_directory"); }

  /// `name` in the folder, as the backend takes paths: UTF-8.
  std::string Path(const std::wstring& name) const {
    return WideToUtf8((folder_ / name).wstring());
  }

  void Write(const std::wstring& name, const std::string& content) {
    // Shared with nobody, so it has to be closed before the test goes on; that happens when the
    // helper returns.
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
    // The result has to be kept in a variable to hold the file: an unnamed one closes at the end
    // of its statement.
    return OwnFileHandle(CreateFileW((folder_ / name).c_str(), access, share,
                                     nullptr, OPEN_EXISTING,
                                     FILE_ATTRIBUTE_NORMAL, nullptr));
  }

  // Turns the outcome into text, so that a read that wrongly succeeds shows up as a mismatch
  // instead of passing unnoticed.
  std::string FailureText(const std::string& path) {
    try {
      files_.ReadFile(path);
    } catch (const Failure& failure) {
      return failure.what();
    }
    return "no failure";
  }

  // Declared before folder_, which is initialised from it.
  TempFolder temp_{L"files_win32_test \u03a9\u65e5\u672c"};
  const fs::path folder_ = temp_.path();
  Win32Files files_;
};

}  // namespace

TEST_F(Win32FilesTest, ExecutableFolderHoldsThisProgram) {
  std::string folder = files_.ExecutableFolder();
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(folder.back(), '\\');
  // Ties the test to the name of the program it is built into.
  EXPECT_TRUE(files_.FileExists(folder + "unit_tests.exe"));
}

TEST_F(Win32FilesTest, ExistenceAndContentUnderAWidePath) {
  // The length is given because the text holds a null byte. Reading in text mode would change
  // "\r\n" and stop at 0x1a, so equal content shows that the bytes pass untouched.
  const std::string content("line\r\n\0\x1a\xff", 9);
  Write(L"file", content);
  EXPECT_TRUE(files_.FileExists(Path(L"file")));
  EXPECT_FALSE(files_.FileExists(Path(L"a_directory")));
  EXPECT_FALSE(files_.FileExists(Path(L"missing")));
  EXPECT_EQ(files_.ReadFile(Path(L"file")), content);
}

TEST_F(Win32FilesTest, ReadingFailsWithTheSystemsText) {
  Write(L"held", "x");
  // Both sides only read, but a holder that shares nothing shuts out readers too.
  UniqueHandle holder = Open(L"held", GENERIC_READ, 0);
  ASSERT_TRUE(holder);
  EXPECT_EQ(FailureText(Path(L"held")),
            SystemErrorText(ERROR_SHARING_VIOLATION));
  EXPECT_EQ(FailureText(Path(L"missing")),
            SystemErrorText(ERROR_FILE_NOT_FOUND));
  // Only asks that it fails, not with which text.
  EXPECT_NE(FailureText(Path(L"a_directory")), "no failure");
}

TEST_F(Win32FilesTest, ReadsAFileThatAnotherProgramWrites) {
  Write(L"shared", "text");
  // Works only because the reader shares writing as well: an open is refused unless it allows the
  // access that others already have.
  UniqueHandle writer = Open(L"shared", GENERIC_READ | GENERIC_WRITE,
                             FILE_SHARE_READ | FILE_SHARE_WRITE);
  ASSERT_TRUE(writer);
  EXPECT_EQ(files_.ReadFile(Path(L"shared")), "text");
}

TEST_F(Win32FilesTest, OutputFileReplacesTheContentAndIsShared) {
  Write(L"out", "old content");
  std::unique_ptr<OutputFile> out = files_.CreateOutputFile(Path(L"out"));
  // Shorter than the old text on purpose: were the file not emptied first, "new content" would
  // remain.
  out->Write("new", 3);
  // Readable by others while it is being written.
  EXPECT_TRUE(Open(L"out", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE));
  out->Close();
  EXPECT_EQ(files_.ReadFile(Path(L"out")), "new");

  // Held to the end of the test, so the file cannot be opened for writing.
  UniqueHandle holder = Open(L"out", GENERIC_READ, 0);
  EXPECT_THROW(files_.CreateOutputFile(Path(L"out")), Failure);
}

TEST_F(Win32FilesTest, RemoveFileAndSetCurrentDirectory) {
  Write(L"gone", "x");
  files_.RemoveFile(Path(L"gone"));
  EXPECT_FALSE(files_.FileExists(Path(L"gone")));
  // A missing file is not a busy one, so this throws without the two seconds of retries.
  EXPECT_THROW(files_.RemoveFile(Path(L"gone")), Failure);
  // A read-only file goes as well.
  Write(L"read-only", "x");
  SetFileAttributesW((folder_ / L"read-only").c_str(), FILE_ATTRIBUTE_READONLY);
  files_.RemoveFile(Path(L"read-only"));
  EXPECT_EQ(files_.TypeOf(Path(L"read-only")), PathType::kNone);

  // The current folder belongs to the whole process. It is put back at the end, as Windows does
  // not remove a folder that is some process's current one.
  const fs::path before = fs::current_path();
  EXPECT_TRUE(files_.SetCurrentDirectory(Path(L"a_directory")));
  EXPECT_TRUE(fs::equivalent(fs::current_path(), folder_ / L"a_directory"));
  EXPECT_FALSE(files_.SetCurrentDirectory(Path(L"missing")));
  fs::current_path(before);
}

TEST_F(Win32FilesTest, FoldersNewFilesAndTypes) {
  files_.CreateFolder(Path(L"new \u03a9"), 0777);
  EXPECT_EQ(files_.TypeOf(Path(L"new \u03a9")), PathType::kFolder);
  // A folder that exists is a failure, not a success without effect.
  EXPECT_THROW(files_.CreateFolder(Path(L"new \u03a9"), 0777), Failure);
  std::unique_ptr<OutputFile> out =
      files_.CreateNewFile(Path(L"new \u03a9\\f\u00fc.txt"), 0644);
  out->Write("abc", 3);
  out->Sync();
  out->Close();
  // The name is taken now, so the second creation must not open or empty the file.
  EXPECT_THROW(files_.CreateNewFile(Path(L"new \u03a9\\f\u00fc.txt"), 0644),
               Failure);
  EXPECT_EQ(files_.TypeOf(Path(L"new \u03a9\\f\u00fc.txt")), PathType::kFile);
  EXPECT_EQ(files_.TypeOf(Path(L"missing")), PathType::kNone);
  EXPECT_EQ(files_.ListFolder(Path(L"new \u03a9")),
            std::vector<std::string>{"f\xC3\xBC.txt"});
  files_.SetModifiedTime(Path(L"new \u03a9\\f\u00fc.txt"), 1600000000);
  WIN32_FILE_ATTRIBUTE_DATA data;
  ASSERT_TRUE(
      GetFileAttributesExW((folder_ / L"new \u03a9\\f\u00fc.txt").c_str(),
                           GetFileExInfoStandard, &data));
  const std::uint64_t ticks = std::uint64_t{data.ftLastWriteTime.dwHighDateTime}
                                  << 32 |
                              data.ftLastWriteTime.dwLowDateTime;
  // The seconds from 1601 to 1970 are added: 13244473600 in all.
  EXPECT_EQ(ticks / 10000000, 1600000000u + 11644473600u);
  std::unique_ptr<InputFile> in =
      files_.OpenInputFile(Path(L"new \u03a9\\f\u00fc.txt"));
  char buffer[2];
  // Of "abc", offset 1 leaves just the two bytes that fit the buffer. Offset 3 is the end, which
  // gives 0 and no failure.
  EXPECT_EQ(in->ReadAt(1, buffer, 2), 2u);
  EXPECT_EQ(std::string(buffer, 2), "bc");
  EXPECT_EQ(in->Size(), 3u);
  EXPECT_EQ(in->ReadAt(3, buffer, 2), 0u);
  // Windows does not rename a folder while a file inside it is open.
  in.reset();
  // A folder moves with what is in it, and takes no name that exists.
  files_.Rename(Path(L"new \u03a9"), Path(L"moved \u03a9"));
  EXPECT_EQ(files_.TypeOf(Path(L"moved \u03a9\\f\u00fc.txt")),
            PathType::kFile);
  // Takes the old name again, so that the rename below meets an existing folder.
  files_.CreateFolder(Path(L"new \u03a9"), 0777);
  EXPECT_THROW(files_.Rename(Path(L"moved \u03a9"), Path(L"new \u03a9")),
               Failure);
  files_.RemoveFolder(Path(L"new \u03a9"));
  files_.Rename(Path(L"moved \u03a9"), Path(L"new \u03a9"));
  // Still holds the file; the folder goes only once that is removed.
  EXPECT_THROW(files_.RemoveFolder(Path(L"new \u03a9")), Failure);
  files_.RemoveFile(Path(L"new \u03a9\\f\u00fc.txt"));
  files_.RemoveFolder(Path(L"new \u03a9"));
  EXPECT_EQ(files_.TypeOf(Path(L"new \u03a9")), PathType::kNone);
  // An empty name gives the test's own folder.
  EXPECT_GT(files_.FreeSpace(Path(L"")), 0u);
  EXPECT_EQ(files_.Permissions(Path(L"a_directory")), std::nullopt);
}

TEST_F(Win32FilesTest, RenamingWaitsForAFileHeldBriefly) {
  Write(L"held", "x");
  // Held without delete sharing: renaming it fails until it is let go.
  UniqueHandle holder = Open(L"held", GENERIC_READ, FILE_SHARE_READ);
  ASSERT_TRUE(holder);
  // With waits of 40, 80, 120 and 160 ms the tries fall at about 0, 40, 120, 240 and 400 ms, so
  // the fifth is the first after the release at 300.
  std::thread release([&] {
    Sleep(300);
    holder.reset();
  });
  files_.Rename(Path(L"held"), Path(L"renamed"));
  // A thread that is still joinable when destroyed would end the program.
  release.join();
  EXPECT_EQ(files_.TypeOf(Path(L"renamed")), PathType::kFile);

  // Held for longer than the retries last: in use.
  UniqueHandle keeper = Open(L"renamed", GENERIC_READ, FILE_SHARE_READ);
  ASSERT_TRUE(keeper);
  // Takes about 1.8 seconds, the sum of all waits, before the sharing violation is thrown as a
  // file in use.
  try {
    files_.Rename(Path(L"renamed"), Path(L"again"));
    ADD_FAILURE() << "no failure";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.kind(), ErrorKind::kInUse);
  }
  // A name that exists is not replaced.
  Write(L"other", "y");
  // Let go first, so that the failure below can only come from the name that exists.
  keeper.reset();
  EXPECT_THROW(files_.Rename(Path(L"renamed"), Path(L"other")), Failure);
}

TEST_F(Win32FilesTest, AppendingLandsAtTheEndWhoeverAppendedMeanwhile) {
  const std::string log = Path(L"run \u03a9.log");
  std::unique_ptr<OutputFile> first = files_.OpenAppendFile(log);
  first->Write("one\n", 4);
  std::unique_ptr<OutputFile> second = files_.OpenAppendFile(log);
  second->Write("two\n", 4);
  second->Close();
  // `first` had stopped at byte 4. Writing from there would cover "two\n"; appending puts the text
  // after it.
  first->Write("three\n", 6);
  first->Close();
  EXPECT_EQ(files_.ReadFile(log), "one\ntwo\nthree\n");
  EXPECT_THROW(files_.OpenAppendFile(Path(L"a_directory")), Failure);
  // The file would be created, but not the folder it lies in.
  EXPECT_THROW(files_.OpenAppendFile(Path(L"missing\\log")), Failure);
}

TEST_F(Win32FilesTest, OwnPathIsThisUsersFileOrANameOfItsOwn) {
  Win32Files files;
  Write(L"mine.log", "x");
  // A file this program made is its user's; nothing there is free to make.
  EXPECT_EQ(files.OwnPath(Path(L"mine.log")), Path(L"mine.log"));
  EXPECT_EQ(files.OwnPath(Path(L"missing.log")), Path(L"missing.log"));
  // A folder of that name: the same name with the user's SID.
  const std::string other = files.OwnPath(Path(L"a_directory"));
  // Compares only the start, since the rest of the SID differs from user to user.
  EXPECT_TRUE(other.starts_with(Path(L"a_directory-S-1-"))) << other;
}

TEST_F(Win32FilesTest, ExecutablePathAndTemporaryFolder) {
  EXPECT_EQ(files_.ExecutablePath(),
            files_.ExecutableFolder() + "unit_tests.exe");
  const std::string temporary = files_.TemporaryFolder();
  ASSERT_FALSE(temporary.empty());
  EXPECT_EQ(temporary.back(), '\\');
  EXPECT_EQ(files_.TypeOf(temporary), PathType::kFolder);
}

TEST_F(Win32FilesTest, SecondNamesReplacementsAndIdentities) {
  Write(L"old \u03a9", "old");
  Write(L"new", "newer");
  const std::optional<FileIdentity> old_file =
      files_.IdentityOf(Path(L"old \u03a9"));
  // Stops here if there is none, as the next line reads through it.
  ASSERT_TRUE(old_file);
  EXPECT_EQ(old_file->size, 3u);
  EXPECT_EQ(files_.IdentityOf(Path(L"missing")), std::nullopt);
  EXPECT_TRUE(files_.IdentityOf(Path(L"a_directory")));
  // A second name is the same file; a replace leaves the old one under it.
  ASSERT_TRUE(files_.Link(Path(L"old \u03a9"), Path(L"backup")));
  // Compares the whole identity, so size and time agree too.
  EXPECT_EQ(files_.IdentityOf(Path(L"backup")), old_file);
  // Taken before the replace, after which the name "new" is gone.
  const std::optional<FileIdentity> new_file = files_.IdentityOf(Path(L"new"));
  files_.Replace(Path(L"new"), Path(L"old \u03a9"));
  EXPECT_EQ(files_.IdentityOf(Path(L"old \u03a9")), new_file);
  // The replace moved the name and left the old content alone, so the second name still reads it.
  EXPECT_EQ(files_.ReadFile(Path(L"backup")), "old");
  EXPECT_EQ(files_.TypeOf(Path(L"new")), PathType::kNone);
  EXPECT_FALSE(files_.ReplacesRunningPrograms());
}

TEST_F(Win32FilesTest, FlushTakesFilesAndFoldersAndNamesWhatFails) {
  // One folder and 40 files, so folders must pass without a failure.
  std::vector<std::string> paths = {Path(L"a_directory")};
  for (int i = 0; i < 40; ++i) {
    paths.push_back(Path(L"f \u03a9 " + std::to_wstring(i)));
    Write(L"f \u03a9 " + std::to_wstring(i), "bytes");
  }
  EXPECT_NO_THROW(files_.Flush(paths));
  // Placed behind ten good paths, so the failure has to name the path that failed and not simply
  // the first.
  paths.insert(paths.begin() + 10, Path(L"gone"));
  try {
    files_.Flush(paths);
    ADD_FAILURE() << "no failure";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.kind(), ErrorKind::kNotFound);
    EXPECT_EQ(failure.path(), Path(L"gone"));
  }
}

TEST_F(Win32FilesTest, ALockIsSharedWithNobodyAndGoesWhenLetGo) {
  std::unique_ptr<FileLock> held = files_.LockFile(Path(L"lock"), 0);
  ASSERT_TRUE(held);
  // The lock also holds within one process. Waiting past 50 ms ends in nullptr, not in a failure.
  EXPECT_EQ(files_.LockFile(Path(L"lock"), 50), nullptr);
  held.reset();
  EXPECT_EQ(files_.TypeOf(Path(L"lock")), PathType::kNone);
  // The free name can be locked again at once, without any wait.
  EXPECT_TRUE(files_.LockFile(Path(L"lock"), 0));
}
