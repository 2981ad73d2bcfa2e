// Process services over the Windows API: a named semaphore as the instance
// marker, the Tool Help snapshot, TerminateProcess and CreateProcessA.
#include "platform/win32/processes_win32.h"

#include <cstddef>
#include <cstring>

#include "platform/win32/name_buffer.h"
#include "platform/win32/unique_handle.h"
#include "platform/win32/windows_api.h"
// After <windows.h>, which it needs.
#include <tlhelp32.h>

// The snapshot's ANSI entry record has the size the system expects of each
// build; Process32First rejects any other value in dwSize.
#if defined(_WIN64)
static_assert(sizeof(PROCESSENTRY32) == 304);
static_assert(offsetof(PROCESSENTRY32, szExeFile) == 44);
#else
static_assert(sizeof(PROCESSENTRY32) == 296);
static_assert(offsetof(PROCESSENTRY32, szExeFile) == 36);
#endif
static_assert(sizeof(PROCESSENTRY32::szExeFile) == MAX_PATH);

namespace {

// All access rights as the system's older headers spell them, which every
// Windows version accepts.
constexpr DWORD kAllAccess = 0x1F0FFF;

// The snapshot functions, looked up by name in kernel32 at first use, so
// that a system without them yields an empty list instead of a program
// that does not start.
struct SnapshotFunctions {
  using CreateSnapshot = HANDLE(WINAPI*)(DWORD, DWORD);
  using FetchEntry = BOOL(WINAPI*)(HANDLE, PROCESSENTRY32*);

  CreateSnapshot create = nullptr;
  FetchEntry first = nullptr;
  FetchEntry next = nullptr;

  static const SnapshotFunctions& Get() {
    static const SnapshotFunctions functions = Lookup();
    return functions;
  }

 private:
  template <typename Function>
  static Function Find(HMODULE kernel, const char* name) {
    // The cast through a generic function pointer keeps the compiler's
    // function-type check quiet: the types above are the documented ones.
    return reinterpret_cast<Function>(
        reinterpret_cast<void (*)()>(GetProcAddress(kernel, name)));
  }

  static SnapshotFunctions Lookup() {
    SnapshotFunctions functions;
    HMODULE kernel = GetModuleHandleA("kernel32.dll");
    if (!kernel) return functions;
    functions.create = Find<CreateSnapshot>(kernel, "CreateToolhelp32Snapshot");
    functions.first = Find<FetchEntry>(kernel, "Process32First");
    functions.next = Find<FetchEntry>(kernel, "Process32Next");
    return functions;
  }
};

}  // namespace

MarkerResult Win32Processes::CreateInstanceMarker(const std::string& name) {
  NameBuffer semaphore_name(name);
  HANDLE semaphore = CreateSemaphoreA(nullptr, 0, 1, semaphore_name.get());
  if (!semaphore) return MarkerResult::kFailed;
  if (GetLastError() != ERROR_ALREADY_EXISTS) {
    // Held, never closed: the system releases it when the process ends.
    return MarkerResult::kCreated;
  }
  CloseHandle(semaphore);
  return MarkerResult::kAlreadyExists;
}

std::vector<ProcessEntry> Win32Processes::ListProcesses() {
  std::vector<ProcessEntry> entries;
  const SnapshotFunctions& functions = SnapshotFunctions::Get();
  if (!functions.create || !functions.first || !functions.next) return entries;
  UniqueHandle snapshot =
      OwnFileHandle(functions.create(TH32CS_SNAPPROCESS, 0));
  if (!snapshot) return entries;
  PROCESSENTRY32 entry;
  std::memset(&entry, 0, sizeof entry);
  entry.dwSize = sizeof entry;
  for (BOOL more = functions.first(snapshot.get(), &entry); more;
       more = functions.next(snapshot.get(), &entry)) {
    // The name field may fill all its bytes without a terminating zero.
    std::size_t length = strnlen(entry.szExeFile, sizeof entry.szExeFile);
    entries.push_back({entry.th32ProcessID,
                       std::string(entry.szExeFile, length)});
  }
  return entries;
}

void Win32Processes::Terminate(std::uint32_t id, std::uint32_t exit_code) {
  UniqueHandle process(OpenProcess(kAllAccess, FALSE, id));
  if (process) TerminateProcess(process.get(), exit_code);
}

void Win32Processes::StartCommandLine(const std::string& command_line) {
  // CreateProcessA may write into the command line it is given.
  std::string writable = command_line;
  STARTUPINFOA startup;
  std::memset(&startup, 0, sizeof startup);
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_SHOWNORMAL;
  PROCESS_INFORMATION started;
  if (CreateProcessA(nullptr, writable.data(), nullptr, nullptr, FALSE, 0,
                     nullptr, nullptr, &startup, &started)) {
    CloseHandle(started.hThread);
    CloseHandle(started.hProcess);
  }
}
