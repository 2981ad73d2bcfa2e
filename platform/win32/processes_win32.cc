// Process services over the Windows API: a named semaphore as the instance
// marker, the Tool Help snapshot with each process's image path,
// TerminateProcess and CreateProcessW.
#include "platform/win32/processes_win32.h"

#include <cstddef>
#include <cstring>
#include <cwchar>
#include <string_view>

#include "base/command_line.h"
#include "platform/win32/name_buffer.h"
#include "platform/win32/system_error.h"
#include "platform/win32/unique_handle.h"
#include "platform/win32/wide_text.h"
#include "platform/win32/windows_api.h"
// After <windows.h>, which it needs.
#include <tlhelp32.h>

namespace {

// All access rights as the system's older headers spell them, which every
// Windows version accepts.
constexpr DWORD kAllAccess = 0x1F0FFF;

// The snapshot functions, looked up by name in kernel32 at first use, so
// that a system without them finds no process instead of a program that
// does not start.
struct SnapshotFunctions {
  using CreateSnapshot = HANDLE(WINAPI*)(DWORD, DWORD);
  using FetchEntry = BOOL(WINAPI*)(HANDLE, PROCESSENTRY32W*);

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
    functions.first = Find<FetchEntry>(kernel, "Process32FirstW");
    functions.next = Find<FetchEntry>(kernel, "Process32NextW");
    return functions;
  }
};

// Paths as the file system compares them: without regard to case, by the
// system's own table of upper-case letters.
bool SamePath(std::wstring_view a, std::wstring_view b) {
  return CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(),
                              static_cast<int>(b.size()),
                              TRUE) == CSTR_EQUAL;
}

std::wstring_view FileNameOf(std::wstring_view path) {
  return path.substr(path.find_last_of(L"\\/") + 1);
}

// `path` in its long form where the file exists, so that a short name
// (PROGRA~1) compares equal to its long one.
std::wstring LongPath(const std::wstring& path) {
  std::wstring long_path(32768, L'\0');
  const DWORD n = GetLongPathNameW(path.c_str(), long_path.data(),
                                   static_cast<DWORD>(long_path.size()));
  if (n == 0 || n >= long_path.size()) return path;
  long_path.resize(n);
  return long_path;
}

// The full path of the program that process `id` runs; empty where it
// cannot be read (a process of another user, a protected one).
std::wstring ImagePath(DWORD id) {
  UniqueHandle process(
      OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id));
  if (!process) return L"";
  std::wstring path(32768, L'\0');
  DWORD size = static_cast<DWORD>(path.size());
  if (!QueryFullProcessImageNameW(process.get(), 0, path.data(), &size))
    return L"";
  path.resize(size);
  return LongPath(path);
}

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

std::vector<std::uint32_t> Win32Processes::ProcessesRunning(
    const std::string& program_path) {
  std::vector<std::uint32_t> found;
  const SnapshotFunctions& functions = SnapshotFunctions::Get();
  if (!functions.create || !functions.first || !functions.next) return found;
  UniqueHandle snapshot =
      OwnFileHandle(functions.create(TH32CS_SNAPPROCESS, 0));
  if (!snapshot) return found;
  const std::wstring wanted = LongPath(Utf8ToWide(program_path));
  const DWORD self = GetCurrentProcessId();
  PROCESSENTRY32W entry;
  std::memset(&entry, 0, sizeof entry);
  entry.dwSize = sizeof entry;
  for (BOOL more = functions.first(snapshot.get(), &entry); more;
       more = functions.next(snapshot.get(), &entry)) {
    // The name field may fill all its characters without a terminating
    // zero. Only a process of the same file name is opened to read its
    // path.
    const std::wstring_view name(entry.szExeFile,
                                 wcsnlen(entry.szExeFile, MAX_PATH));
    if (entry.th32ProcessID != self && SamePath(name, FileNameOf(wanted)) &&
        SamePath(ImagePath(entry.th32ProcessID), wanted))
      found.push_back(entry.th32ProcessID);
  }
  return found;
}

void Win32Processes::Terminate(std::uint32_t id, std::uint32_t exit_code) {
  UniqueHandle process(OpenProcess(kAllAccess, FALSE, id));
  if (process) TerminateProcess(process.get(), exit_code);
}

void Win32Processes::Start(const LaunchCommand& command) {
  // CreateProcessW may write into the command line it is given.
  std::wstring writable = Utf8ToWide(command.command_line);
  STARTUPINFOW startup;
  std::memset(&startup, 0, sizeof startup);
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_SHOWNORMAL;
  PROCESS_INFORMATION started;
  if (!CreateProcessW(nullptr, writable.data(), nullptr, nullptr, FALSE, 0,
                      nullptr, nullptr, &startup, &started))
    throw LastSystemFailure("start", command.program);
  CloseHandle(started.hThread);
  CloseHandle(started.hProcess);
}

ProgramArguments OwnArguments(int, char**) {
  // The C run-time's own split of the command line follows other rules
  // (backslashes before quotes); the text is read and split here instead.
  ProgramArguments arguments;
  arguments.text = std::string(AfterProgramName(WideToUtf8(GetCommandLineW())));
  arguments.list = SplitCommandLine(*arguments.text);
  return arguments;
}
