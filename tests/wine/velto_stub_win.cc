// A stand-in for the main program "Velto20.exe" on Windows: appends how it
// was started (current directory, the exact command line as
// GetCommandLineW gives it, and the arguments as the C run-time splits it;
// UTF-8, hex-encoded) to "launched.txt" next to itself. With the first
// argument "--stay" it then waits to be terminated.
#include <windows.h>

#include <cwchar>
#include <string>

#include "tests/wine/test_text.h"

int wmain(int argc, wchar_t** argv) {
  wchar_t exe[32768];
  DWORD n = GetModuleFileNameW(nullptr, exe, 32768);
  if (n == 0 || n >= 32768) return 1;
  std::wstring record(exe, n);
  record = record.substr(0, record.find_last_of(L'\\') + 1) + L"launched.txt";

  wchar_t cwd[32768];
  DWORD cwd_length = GetCurrentDirectoryW(32768, cwd);
  std::string entry = "cwd " + Hex(Utf8(std::wstring(cwd, cwd_length))) + "\n";
  entry += "cmdline " + Hex(Utf8(GetCommandLineW())) + "\n";
  for (int i = 1; i < argc; ++i) entry += "arg " + Hex(Utf8(argv[i])) + "\n";
  entry += "end\n";

  HANDLE file = CreateFileW(record.c_str(), FILE_APPEND_DATA,
                            FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 1;
  DWORD written;
  WriteFile(file, entry.data(), DWORD(entry.size()), &written, nullptr);
  CloseHandle(file);

  if (argc > 1 && std::wcscmp(argv[1], L"--stay") == 0) Sleep(INFINITE);
  return 0;
}
