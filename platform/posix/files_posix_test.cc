/*
 * Runs PosixFiles against the real file system, with expected refusals arriving as Failure. Tests
 * that need files build them in a TempFolder, call the service, then look at the result through
 * std::filesystem or a second call. Two tests fork, because giving up root and competing for a
 * lock both need another process; the child reports through its exit code. The TMPDIR test changes
 * the process environment and puts it back at its end.
 */
#include "platform/posix/files_posix.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "base/failure.h"
#include "platform/testing/temp_folder.h"

namespace fs = std::filesystem;

// The test program has to be named unit_tests for this to pass. The folder ends in a slash, so
// callers append a name directly.
TEST(PosixFilesTest, ExecutableFolderHoldsThisProgram) {
  PosixFiles files;
  std::string folder = files.ExecutableFolder();
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(folder.back(), '/');
  EXPECT_TRUE(fs::exists(folder + "unit_tests"));
  EXPECT_EQ(files.ExecutablePath(), folder + "unit_tests");
}

TEST(PosixFilesTest, ExistenceReadingAndFailures) {
  TempFolder dir("files_posix_test");
  fs::create_directories(dir / "a_directory");
  // The length is given because a plain literal would stop at the zero byte, after six of the
  // eight bytes. The line ending, the zero and the 0x1A show that reading neither translates nor
  // cuts the content.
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

TEST(PosixFilesTest, RenamingMovesFoldersWholeAndReplacesNothing) {
  TempFolder dir("files_posix_rename");
  fs::create_directories(dir / "tree" / "sub");
  std::ofstream(dir / "tree" / "sub" / "leaf") << "z";
  std::ofstream(dir / "taken") << "t";
  fs::create_directory(dir / "empty");

  PosixFiles files;
  files.Rename((dir / "tree").string(), (dir / "moved").string());
  EXPECT_TRUE(fs::is_regular_file(dir / "moved" / "sub" / "leaf"));
  EXPECT_FALSE(fs::exists(dir / "tree"));
  // Neither a file nor an empty folder is replaced.
  EXPECT_THROW(files.Rename((dir / "moved").string(), (dir / "taken").string()),
               Failure);
  // A plain rename() puts a folder over an empty one without complaint, so this case shows that
  // the service itself refuses a taken name.
  EXPECT_THROW(files.Rename((dir / "moved").string(), (dir / "empty").string()),
               Failure);
  EXPECT_THROW(files.Rename((dir / "moved" / "sub" / "leaf").string(),
                            (dir / "taken").string()),
               Failure);
  // The refused calls must also leave their source where it was.
  EXPECT_TRUE(fs::is_regular_file(dir / "moved" / "sub" / "leaf"));
  EXPECT_TRUE(fs::is_empty(dir / "empty"));
}

TEST(PosixFilesTest, CreatingAnOutputFileEmptiesWhatIsThereAndReplacesALink) {
  TempFolder dir("files_posix_test");
  std::ofstream(dir / "full") << "an earlier, longer content";
  std::ofstream(dir / "empty");
  std::ofstream(dir / "target") << "kept";
  fs::create_symlink(dir / "target", dir / "link");
  PosixFiles files;
  // One name for each state the path can be in. Without emptying, "full" would read "newearlier,
  // longer content", since only its first three bytes are overwritten.
  for (const char* name : {"full", "empty", "missing", "link"}) {
    SCOPED_TRACE(name);
    const std::string path = (dir / name).string();
    std::unique_ptr<OutputFile> out = files.CreateOutputFile(path);
    out->Write("new", 3);
    out->Close();
    EXPECT_EQ(files.ReadFile(path), "new");
    // symlink_status looks at the name itself, so "link" passes only if a file has taken the
    // link's place.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(path)));
  }
  EXPECT_EQ(files.ReadFile((dir / "target").string()), "kept");
  EXPECT_THROW(files.CreateOutputFile((dir / "missing-folder" / "f").string()),
               Failure);
}

TEST(PosixFilesTest, AppendingLandsAtTheEndAndRefusesWhatIsNoFile) {
  TempFolder dir("files_posix_test");
  const std::string log = (dir / "log").string();
  PosixFiles files;
  // Both files stay open on one log. After "one\n" the first stands at offset 4, and the second
  // then brings the log to 8 bytes; appending puts "three\n" at 8, where a remembered offset would
  // overwrite "two\n".
  std::unique_ptr<OutputFile> first = files.OpenAppendFile(log);
  first->Write("one\n", 4);
  std::unique_ptr<OutputFile> second = files.OpenAppendFile(log);
  second->Write("two\n", 4);
  second->Close();
  // Past what was appended meanwhile.
  first->Write("three\n", 6);
  first->Close();
  EXPECT_EQ(files.ReadFile(log), "one\ntwo\nthree\n");

  // A link is never written through, and a pipe without a reader does not
  // hold the run up.
  std::ofstream(dir / "target") << "kept";
  fs::create_symlink(dir / "target", dir / "link");
  ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0600), 0);
  fs::create_directory(dir / "folder");
  for (const char* name : {"link", "pipe", "folder"}) {
    SCOPED_TRACE(name);
    EXPECT_THROW(files.OpenAppendFile((dir / name).string()), Failure);
  }
  EXPECT_EQ(files.ReadFile((dir / "target").string()), "kept");
  EXPECT_THROW(files.OpenAppendFile((dir / "missing" / "log").string()),
               Failure);
}

TEST(PosixFilesTest, TemporaryFolderIsTmpdirWhereThatIsAnAbsolutePath) {
  const char* saved = getenv("TMPDIR");
  // Copied before the loop, since setenv may invalidate what getenv returned. The pointer itself
  // serves afterwards only to tell an unset variable from an empty one.
  const std::string kept = saved ? saved : "";
  struct Case {
    const char* tmpdir;  // nullptr: unset
    std::string folder;
  } cases[] = {
      {nullptr, "/tmp/"},
      {"/var/tmp", "/var/tmp/"},
      {"/var/tmp/", "/var/tmp/"},
      {"relative", "/tmp/"},
      {"", "/tmp/"},
  };
  PosixFiles files;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tmpdir ? c.tmpdir : "unset");
    if (c.tmpdir)
      setenv("TMPDIR", c.tmpdir, 1);
    else
      unsetenv("TMPDIR");
    // The result ends in exactly one slash, whether or not TMPDIR had one.
    EXPECT_EQ(files.TemporaryFolder(), c.folder);
  }
  if (saved)
    setenv("TMPDIR", kept.c_str(), 1);
  else
    unsetenv("TMPDIR");
}

TEST(PosixFilesTest, SecondNamesReplacementsAndIdentities) {
  TempFolder dir("files_posix_identity");
  std::ofstream(dir / "old") << "old";
  std::ofstream(dir / "new") << "newer";
  PosixFiles files;
  // Identities are compared before and after each step, which tells apart files that merely share
  // a name.
  const std::optional<FileIdentity> old_file =
      files.IdentityOf((dir / "old").string());
  ASSERT_TRUE(old_file);
  EXPECT_EQ(old_file->size, 3u);
  EXPECT_EQ(files.IdentityOf((dir / "missing").string()), std::nullopt);
  // A second name is the same file; a replace leaves the old one under it.
  ASSERT_TRUE(files.Link((dir / "old").string(), (dir / "backup").string()));
  // Linking leaves inode, size and modification time alone, so both names give equal identities.
  EXPECT_EQ(files.IdentityOf((dir / "backup").string()), old_file);
  // A taken name is a failure; false is kept for places that refuse hard links.
  EXPECT_THROW(files.Link((dir / "old").string(), (dir / "new").string()),
               Failure);
  const std::optional<FileIdentity> new_file =
      files.IdentityOf((dir / "new").string());
  // The name "old" now leads to the inode of "new", while "backup" still holds the earlier inode
  // and its content.
  files.Replace((dir / "new").string(), (dir / "old").string());
  EXPECT_EQ(files.IdentityOf((dir / "old").string()), new_file);
  EXPECT_EQ(files.ReadFile((dir / "backup").string()), "old");
  EXPECT_FALSE(fs::exists(dir / "new"));
  // A folder's identity, and a look that fails for another reason than
  // "not found" is a failure, never "nothing there".
  fs::create_directory(dir / "folder");
  EXPECT_TRUE(files.IdentityOf((dir / "folder").string()));
  // 300 bytes exceed the 255 that common Linux file systems allow for one name, so the lookup
  // fails with an error other than "not found".
  const std::string too_long = (dir / std::string(300, 'x')).string();
  EXPECT_THROW(files.TypeOf(too_long), Failure);
  EXPECT_THROW(files.IdentityOf(too_long), Failure);
  // "old" is a file, so nothing can lie below it: this counts as absent, not as a failure.
  EXPECT_EQ(files.TypeOf((dir / "old" / "below").string()), PathType::kNone);
}

TEST(PosixFilesTest, FlushTakesFilesAndFoldersAndNamesWhatFails) {
  TempFolder dir("files_posix_flush");
  // The folder itself comes first, then 100 files, 101 paths in all.
  std::vector<std::string> paths = {dir.path().string()};
  for (int i = 0; i < 100; ++i) {
    paths.push_back((dir / std::to_string(i)).string());
    std::ofstream(paths.back()) << i;
  }
  PosixFiles files;
  EXPECT_NO_THROW(files.Flush(paths));
  EXPECT_NO_THROW(files.Flush({}));
  // The first failure of several, after every path was tried.
  paths.insert(paths.begin() + 40, (dir / "gone").string());
  // "gone" stands at index 40 and "gone too" at the end. The flushes run side by side and may fail
  // in either order, yet the failure reported must be the earlier one in the list.
  paths.push_back((dir / "gone too").string());
  try {
    files.Flush(paths);
    ADD_FAILURE() << "no failure";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.kind(), ErrorKind::kNotFound);
    EXPECT_EQ(failure.path(), (dir / "gone").string());
  }
}

TEST(PosixFilesTest, FlushTakesFilesTheirOwnerMayNotReadAndKeepsTheirMode) {
  // Root reads anything: the flushes run as nobody there.
  TempFolder dir("files_posix_flush_modes");
  // Lets the child create its files here after it has given up root.
  fs::permissions(dir.path(), fs::perms::all);
  // Execute only, write only, read only and nothing at all: fsync needs an open descriptor, and no
  // single way of opening suits all four.
  const mode_t modes[] = {0100, 0200, 0400, 0000};
  // Giving up root cannot be undone, so it happens in a child. The child leaves by _exit on every
  // path, which keeps it from running the destructors and remaining tests it inherited.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The group goes first: once the user is no longer root, setgid would be refused.
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(1);
    PosixFiles files;
    for (mode_t mode : modes) {
      // The name is the mode in decimal, so 0100 gives a file called "64".
      const std::string path = (dir / std::to_string(mode)).string();
      std::ofstream(path) << "bytes";
      struct stat info;
      if (chmod(path.c_str(), mode) != 0) _exit(2);
      try {
        files.Flush({path});
      } catch (const Failure&) {
        // The owner's digit becomes the last digit of the code: 0100 gives 11, 0400 gives 14.
        _exit(10 + static_cast<int>(mode >> 6));
      }
      // stat needs no permission on the file itself, so it works for mode 0000 too.
      if (stat(path.c_str(), &info) != 0 || (info.st_mode & 07777) != mode)
        _exit(20 + static_cast<int>(mode >> 6));
    }
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  // 1x: the flush of a file of mode 0x00 failed; 2x: its mode changed.
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(PosixFilesTest, ALockIsHeldByOneProcessAndGoesWithIt) {
  TempFolder dir("files_posix_lock");
  const std::string path = (dir / "lock").string();
  PosixFiles files;
  std::unique_ptr<FileLock> held = files.LockFile(path, 0);
  ASSERT_TRUE(held);
  // Another process does not get it, not even after a short wait.
  auto other_gets_it = [&](int wait_ms) {
    pid_t child = fork();
    // The child inherits the parent's descriptor, but flock belongs to one opening of the file, so
    // the child's own opening still competes. As _exit does not return, no destructor runs here,
    // and the child's copy of the held lock cannot remove the parent's file.
    if (child == 0) _exit(PosixFiles().LockFile(path, wait_ms) ? 0 : 1);
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  };
  EXPECT_FALSE(other_gets_it(50));
  held.reset();
  EXPECT_FALSE(fs::exists(path));
  EXPECT_TRUE(other_gets_it(0));
  // A link in its place is not followed.
  fs::create_symlink(dir / "elsewhere", dir / "linked");
  EXPECT_THROW(files.LockFile((dir / "linked").string(), 0), Failure);
  // The link points at nothing; following it while creating the lock file would have made
  // "elsewhere".
  EXPECT_FALSE(fs::exists(dir / "elsewhere"));
}

TEST(PosixFilesTest, OwnPathIsThisUsersFileOrANameOfItsOwn) {
  TempFolder dir("files_posix_test");
  std::ofstream(dir / "mine.log") << "x";
  fs::create_directory(dir / "folder.log");
  fs::create_symlink(dir / "mine.log", dir / "link.log");
  PosixFiles files;
  // The effective user id goes before the extension when the name is not usable as it stands: for
  // user 1000, "folder.log" becomes "folder-1000.log". A missing name and this user's own regular
  // file are kept.
  const std::string user = std::to_string(geteuid());
  struct Case {
    const char* name;
    std::string own;  // the path OwnPath gives for it
  } cases[] = {
      {"missing.log", "missing.log"},
      {"mine.log", "mine.log"},
      {"folder.log", "folder-" + user + ".log"},
      {"link.log", "link-" + user + ".log"},
      {"no_extension", "no_extension"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(files.OwnPath((dir / c.name).string()), (dir / c.own).string());
  }
  // A file another user owns, as only root can make one here.
  if (geteuid() == 0) {
    std::ofstream(dir / "theirs.log") << "x";
    ASSERT_EQ(chown((dir / "theirs.log").c_str(), 65534, 65534), 0);
    EXPECT_EQ(files.OwnPath((dir / "theirs.log").string()),
              (dir / ("theirs-" + user + ".log")).string());
  }
}
