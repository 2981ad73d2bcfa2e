/*
 * Runs the process services against the live system: kernel objects, a second process and a
 * program name that cannot be started, and checks the length limit of NameBuffer. The second
 * process is this same executable, started with a filter that selects only the disabled sleeping
 * test, so it shares the image path that the search looks for. Its handle stays open throughout
 * the test, which lets the exit code be read after the process has ended.
 */
#include "platform/win32/processes_win32.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "base/failure.h"
#include "platform/win32/name_buffer.h"
#include "platform/win32/unique_handle.h"
#include "platform/win32/wide_text.h"
#include "platform/win32/windows_api.h"

namespace {

// The process id keeps two test runs at the same time from meeting in one kernel object name:
// process 4120 gets "marker_test-4120".
std::string UniqueName(const char* base) {
  return std::string(base) + "-" + std::to_string(GetCurrentProcessId());
}

// This test program started again, running only the test below that waits:
// another process to list and to end.
class ChildProcess {
 public:
  // A failed start leaves the handle empty and the id 0, so a test must check handle() before it
  // uses either.
  ChildProcess() {
    char exe[MAX_PATH];
    GetModuleFileNameA(nullptr, exe, MAX_PATH);
    std::string command_line =
        std::string("\"") + exe +
        "\" --gtest_also_run_disabled_tests"
        " --gtest_filter=Win32ProcessesTest.DISABLED_ChildWaits";
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started;
    if (CreateProcessA(nullptr, command_line.data(), nullptr, nullptr, FALSE,
                       0, nullptr, nullptr, &startup, &started)) {
      CloseHandle(started.hThread);
      process_.reset(started.hProcess);
      id_ = started.dwProcessId;
    }
  }
  // Ends the child when a failed assertion leaves the test early; after Terminate has already
  // ended it, this call changes nothing.
  ~ChildProcess() {
    if (process_) TerminateProcess(process_.get(), 1);
  }
  HANDLE handle() const { return process_.get(); }
  DWORD id() const { return id_; }

 private:
  UniqueHandle process_;
  DWORD id_ = 0;
};

// Read as wide text and converted to UTF-8, because ProcessesRunning turns its argument back from
// UTF-8.
std::string OwnPath() {
  wchar_t exe[MAX_PATH];
  const DWORD n = GetModuleFileNameW(nullptr, exe, MAX_PATH);
  return WideToUtf8(std::wstring_view(exe, n));
}

bool Finds(Win32Processes& processes, const std::string& path, DWORD id) {
  for (std::uint32_t found : processes.ProcessesRunning(path))
    if (found == id) return true;
  return false;
}

// Changes ASCII letters only ('a' is 97, 97 - 32 = 65, 'A'), so the bytes of multi-byte UTF-8
// characters stay intact.
std::string Upper(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return text;
}

}  // namespace

// Disabled, so that an ordinary run skips it. The sleep also bounds the life of a child that
// nobody ends to about a minute.
TEST(Win32ProcessesTest, DISABLED_ChildWaits) { Sleep(60000); }

TEST(Win32ProcessesTest, MarkerExistsOnceCreated) {
  Win32Processes processes;
  const std::string name = UniqueName("marker_test");
  EXPECT_EQ(processes.CreateInstanceMarker(name), MarkerResult::kCreated);
  EXPECT_EQ(processes.CreateInstanceMarker(name),
            MarkerResult::kAlreadyExists);
  // The first handle stays held; the second was closed.
  EXPECT_EQ(processes.CreateInstanceMarker(name),
            MarkerResult::kAlreadyExists);
}

TEST(Win32ProcessesTest, MarkerNamedLikeAnotherKindOfObjectFails) {
  const std::string name = UniqueName("event_test");
  // Events and semaphores share one namespace, so creating a semaphore under this name yields no
  // handle.
  UniqueHandle event(CreateEventA(nullptr, TRUE, FALSE, name.c_str()));
  ASSERT_TRUE(event);
  Win32Processes processes;
  EXPECT_EQ(processes.CreateInstanceMarker(name), MarkerResult::kFailed);
}

TEST(Win32ProcessesTest, FindsAndEndsAnotherProcessOfTheSameFile) {
  Win32Processes processes;
  const std::string path = OwnPath();
  ChildProcess child;
  ASSERT_TRUE(child.handle());
  // Found by its full path in any case, never this process itself, and
  // not by another path that ends in the same file name.
  EXPECT_TRUE(Finds(processes, path, child.id()));
  EXPECT_TRUE(Finds(processes, Upper(path), child.id()));
  EXPECT_FALSE(Finds(processes, path, GetCurrentProcessId()));
  const std::string elsewhere =
      path.substr(0, path.find_last_of('\\')) + "\\other\\unit_tests.exe";
  EXPECT_FALSE(Finds(processes, elsewhere, child.id()));

  // 7 differs from the 1 that ChildProcess's destructor uses, so the exit code shows which call
  // ended the child.
  processes.Terminate(child.id(), 7);
  // TerminateProcess only starts the ending; without this wait the exit code could still read as
  // that of a running process.
  ASSERT_EQ(WaitForSingleObject(child.handle(), 10000), WAIT_OBJECT_0);
  DWORD exit_code = 0;
  GetExitCodeProcess(child.handle(), &exit_code);
  EXPECT_EQ(exit_code, 7u);
  EXPECT_FALSE(Finds(processes, path, child.id()));
}

TEST(Win32ProcessesTest, AProgramThatCannotBeStartedIsReported) {
  Win32Processes processes;
  try {
    processes.Start({"no-such-program.exe", {}, "no-such-program.exe  a"});
    FAIL() << "started";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.kind(), ErrorKind::kNotFound);
    EXPECT_EQ(failure.operation(), "start");
  }
}

TEST(NameBufferTest, HoldsAtMost127Characters) {
  EXPECT_STREQ(NameBuffer("SemaphoreName").get(), "SemaphoreName");
  const std::string long_name(200, 'a');
  EXPECT_EQ(std::strlen(NameBuffer(long_name).get()), 127u);
  // The longest name kept whole: 127 characters and the zero fill the 128 bytes.
  EXPECT_EQ(std::strlen(NameBuffer(long_name.substr(0, 127)).get()), 127u);
}
