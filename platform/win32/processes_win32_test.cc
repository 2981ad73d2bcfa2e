#include "platform/win32/processes_win32.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/win32/name_buffer.h"
#include "platform/win32/unique_handle.h"
#include "platform/win32/windows_api.h"

namespace {

std::string UniqueName(const char* base) {
  return std::string(base) + "-" + std::to_string(GetCurrentProcessId());
}

// This test program started again, running only the test below that waits:
// another process to list and to end.
class ChildProcess {
 public:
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
  ~ChildProcess() {
    if (process_) TerminateProcess(process_.get(), 1);
  }
  HANDLE handle() const { return process_.get(); }
  DWORD id() const { return id_; }

 private:
  UniqueHandle process_;
  DWORD id_ = 0;
};

bool Lists(Win32Processes& processes, DWORD id, const std::string& name) {
  for (const ProcessEntry& entry : processes.ListProcesses())
    if (entry.id == id && entry.exe_name == name) return true;
  return false;
}

}  // namespace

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
  UniqueHandle event(CreateEventA(nullptr, TRUE, FALSE, name.c_str()));
  ASSERT_TRUE(event);
  Win32Processes processes;
  EXPECT_EQ(processes.CreateInstanceMarker(name), MarkerResult::kFailed);
}

TEST(Win32ProcessesTest, ListsAndEndsAnotherProcess) {
  Win32Processes processes;
  EXPECT_TRUE(Lists(processes, GetCurrentProcessId(), "unit_tests.exe"));
  ChildProcess child;
  ASSERT_TRUE(child.handle());
  EXPECT_TRUE(Lists(processes, child.id(), "unit_tests.exe"));

  processes.Terminate(child.id(), 7);
  ASSERT_EQ(WaitForSingleObject(child.handle(), 10000), WAIT_OBJECT_0);
  DWORD exit_code = 0;
  GetExitCodeProcess(child.handle(), &exit_code);
  EXPECT_EQ(exit_code, 7u);
  EXPECT_FALSE(Lists(processes, child.id(), "unit_tests.exe"));
}

TEST(NameBufferTest, HoldsAtMost127Characters) {
  EXPECT_STREQ(NameBuffer("SemaphoreName").get(), "SemaphoreName");
  const std::string long_name(200, 'a');
  EXPECT_EQ(std::strlen(NameBuffer(long_name).get()), 127u);
  EXPECT_EQ(std::strlen(NameBuffer(long_name.substr(0, 127)).get()), 127u);
}
