/*
 * Runs the marker, the process search, the kill and the start against the real system: files in a
 * temporary folder, forked children and /proc. The fixture points XDG_RUNTIME_DIR at that folder
 * before each test and puts the old value back afterwards, so a test may change or unset the
 * variable freely. TMPDIR is not covered by this, so the test that changes it restores it itself.
 * Tests that fork reap their children with waitpid.
 */
#include "platform/posix/processes_posix.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "base/failure.h"
#include "platform/posix/files_posix.h"
#include "platform/testing/temp_folder.h"

namespace fs = std::filesystem;

namespace {

class PosixProcessesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* old = std::getenv("XDG_RUNTIME_DIR");
    // Copied, because the setenv below may invalidate the pointer getenv returned. The separate
    // flag tells a variable that was unset from one that was set but empty.
    old_runtime_dir_ = old ? old : "";
    had_runtime_dir_ = old != nullptr;
    setenv("XDG_RUNTIME_DIR", dir_.c_str(), 1);
  }
  void TearDown() override {
    if (had_runtime_dir_)
      setenv("XDG_RUNTIME_DIR", old_runtime_dir_.c_str(), 1);
    else
      unsetenv("XDG_RUNTIME_DIR");
  }

  TempFolder temp_{"processes_posix_test"};
  // Initialized from temp_, so it must stay declared after it; processes_ depends on files_ in the
  // same way.
  const fs::path dir_ = temp_.path();
  std::string old_runtime_dir_;
  bool had_runtime_dir_ = false;
  PosixFiles files_;
  PosixProcesses processes_{files_};
};

}  // namespace

TEST_F(PosixProcessesTest, MarkerIsExclusiveUntilItsHolderEnds) {
  EXPECT_EQ(processes_.CreateInstanceMarker("marker_test"),
            MarkerResult::kCreated);
  // A second request is refused even within the process that holds the lock.
  EXPECT_EQ(processes_.CreateInstanceMarker("marker_test"),
            MarkerResult::kAlreadyExists);
  EXPECT_TRUE(fs::exists(dir_ / "marker_test"));
  // The mask leaves the nine read, write and execute bits, so this expects exactly mode 0600.
  EXPECT_EQ(fs::status(dir_ / "marker_test").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(PosixProcessesTest, MarkerThatCannotBeCreatedLetsTheRunGoOn) {
  // A symbolic link in place of the marker is not followed.
  fs::create_symlink(dir_ / "elsewhere", dir_ / "linked");
  EXPECT_EQ(processes_.CreateInstanceMarker("linked"), MarkerResult::kFailed);
  // fs::exists follows links, so this proves that no file was created through the link.
  EXPECT_FALSE(fs::exists(dir_ / "elsewhere"));
  setenv("XDG_RUNTIME_DIR", (dir_ / "missing" / "folder").c_str(), 1);
  EXPECT_EQ(processes_.CreateInstanceMarker("m"), MarkerResult::kFailed);
}

TEST_F(PosixProcessesTest, WithoutARuntimeFolderEachUserHasAMarkerOfHisOwn) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  unsetenv("XDG_RUNTIME_DIR");
  const char* old_tmp = std::getenv("TMPDIR");
  const std::string saved_tmp = old_tmp ? old_tmp : "";
  setenv("TMPDIR", dir_.c_str(), 1);
  // Mode 01777, as /tmp has, so that user 65534 can create a file in root's folder.
  fs::permissions(dir_, fs::perms::all | fs::perms::sticky_bit);
  EXPECT_EQ(processes_.CreateInstanceMarker("shared_name"),
            MarkerResult::kCreated);
  // Another user starting the updater at the same time is not kept out.
  pid_t child = fork();
  if (child == 0) {
    // The group goes first: once setuid has given up root, setgid would be refused. Exit code 2
    // means the switch failed, 1 that no marker was created, 0 that it was. _exit keeps the child
    // from running the exit handlers it inherited from the test program.
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
    _exit(processes_.CreateInstanceMarker("shared_name") ==
                  MarkerResult::kCreated
              ? 0
              : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  // The user's number ends the file name, so for root the file is shared_name-0.
  EXPECT_TRUE(fs::exists(dir_ / ("shared_name-" + std::to_string(getuid()))));
  EXPECT_TRUE(fs::exists(dir_ / "shared_name-65534"));
  if (old_tmp)
    setenv("TMPDIR", saved_tmp.c_str(), 1);
  else
    unsetenv("TMPDIR");
}

TEST_F(PosixProcessesTest, FindsOnlyTheProcessesOfTheGivenProgramFile) {
  // The same program under the same name in two folders, and a link to the
  // first: only the processes of the file asked for are found.
  for (const char* folder : {"a", "b"}) {
    fs::create_directory(dir_ / folder);
    fs::copy_file("/bin/sleep", dir_ / folder / "Velto20.exe");
  }
  fs::create_directory_symlink(dir_ / "a", dir_ / "link");
  auto start = [](const fs::path& program) {
    pid_t child = fork();
    if (child == 0) {
      // Both children get the same argv[0], so only the path of the file can tell them apart.
      execl(program.c_str(), "Velto20.exe", "30", nullptr);
      _exit(127);
    }
    return static_cast<std::uint32_t>(child);
  };
  const std::uint32_t in_a = start(dir_ / "a" / "Velto20.exe");
  const std::uint32_t in_b = start(dir_ / "b" / "Velto20.exe");
  auto running = [&](const fs::path& program) {
    std::vector<std::uint32_t> found;
    // Between fork and exec the child's exe link still names the test program, so an empty result
    // is tried again, up to 200 times 10 ms, about 2 seconds.
    for (int tries = 0; tries < 200 && found.empty(); ++tries) {
      found = processes_.ProcessesRunning(program.string());
      if (found.empty()) usleep(10000);
    }
    return found;
  };
  EXPECT_EQ(running(dir_ / "a" / "Velto20.exe"), std::vector{in_a});
  EXPECT_EQ(running(dir_ / "link" / "Velto20.exe"), std::vector{in_a});
  EXPECT_EQ(running(dir_ / "b" / "Velto20.exe"), std::vector{in_b});
  // No such file exists, so there is nothing to wait for and one call is enough.
  EXPECT_TRUE(processes_.ProcessesRunning((dir_ / "Velto20.exe").string())
                  .empty());
  for (std::uint32_t child : {in_a, in_b}) {
    processes_.Terminate(child, 0);
    int status = 0;
    waitpid(static_cast<pid_t>(child), &status, 0);
    // The exit code 0 passed above does not arrive; the parent sees a death by signal.
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGKILL);
  }
}

TEST_F(PosixProcessesTest, AProgramThatCannotBeStartedIsReported) {
  LaunchCommand command{"no-such-program-here", {"a"}, ""};
  try {
    processes_.Start(command);
    // Reached only when Start returns without throwing.
    FAIL() << "started";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.kind(), ErrorKind::kNotFound);
    EXPECT_EQ(failure.operation(), "start");
  }
}
