// Drives single services of the Windows backend for the tests under Wine,
// where the run itself does not reach them yet or a second program is
// needed:
//   backend_probe kill PATH          ends the processes of the program file
//                                    PATH, as the run does
//   backend_probe run EXE HEX        starts EXE with the command line
//                                    "EXE" and the UTF-8 text HEX after
//                                    one blank, exactly so, waits for it
//                                    and exits with its exit code
//   backend_probe hold PATH          opens PATH without sharing, prints
//                                    "held", then waits to be terminated
//   backend_probe error-text CODE    FormatMessageA's raw text, hex-encoded
//   backend_probe progress POS TEXT  the progress window, kept on screen,
//                                    its bar without an end for POS
//                                    "none"; prints "closed" once the user
//                                    has closed it
//   backend_probe browser-address HEX  the address the browser step hands
//                                    the browser for the ANSI bytes HEX,
//                                    as UTF-8, hex-encoded
//   backend_probe thousands          the thousands separator, hex-encoded
//   backend_probe resources PATH     the program file's manifest and file
//                                    version, hex-encoded, one line each
//   backend_probe stamp EXE NAME FILE  puts FILE's bytes into the program
//                                    file EXE as the RCDATA resource NAME,
//                                    as a vendor stamps a prebuilt program
//   backend_probe fetch URL FALLBACK  fetches the document at URL with
//                                    limits of 3 seconds, through the
//                                    user's proxy settings; prints one line
//                                    per attempt, "ok" or "failed KIND
//                                    TEXT", then "text" and the body in hex
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/process_control.h"
#include "apply/browser_address.h"
#include "net/fetch.h"
#include "platform/platform.h"
#include "platform/win32/wide_text.h"
#include "tests/wine/test_text.h"

namespace {

std::string Ansi(const wchar_t* wide) {
  int n = WideCharToMultiByte(CP_ACP, 0, wide, -1, nullptr, 0, nullptr,
                              nullptr);
  std::string bytes(n > 0 ? n - 1 : 0, '\0');
  WideCharToMultiByte(CP_ACP, 0, wide, -1, bytes.data(), n, nullptr, nullptr);
  return bytes;
}

void Say(const std::string& line) {
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

int Hold(const wchar_t* path) {
  HANDLE file = CreateFileW(path, GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    Say("error " + std::to_string(GetLastError()));
    return 1;
  }
  Say("held");
  Sleep(INFINITE);
  return 0;
}

int Run(const std::wstring& program, const std::string& hex) {
  std::string tail;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    tail += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  std::wstring command_line = L"\"" + program + L"\" " + Wide(tail);
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION started;
  if (!CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, FALSE,
                      0, nullptr, nullptr, &startup, &started)) {
    Say("error " + std::to_string(GetLastError()));
    return 255;
  }
  CloseHandle(started.hThread);
  WaitForSingleObject(started.hProcess, INFINITE);
  DWORD exit_code = 255;
  GetExitCodeProcess(started.hProcess, &exit_code);
  CloseHandle(started.hProcess);
  return static_cast<int>(exit_code);
}

int ErrorText(unsigned long code) {
  char text[4096];
  DWORD n = FormatMessageA(
      FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
      code, 0, text, sizeof text, nullptr);
  Say(Hex(std::string(text, n)));
  return n > 0 ? 0 : 1;
}

int Progress(const std::wstring& position, const std::string& label) {
  Platform& platform = SystemPlatform();
  UserInterface& ui = platform.ui;
  ui.Initialize();
  ui.SetTitle("Update");
  auto window = ui.CreateProgressWindow();
  if (position == L"none")
    window->SetEndUnknown();
  else
    window->SetPosition(std::wcstol(position.c_str(), nullptr, 10));
  window->SetLabel(label);
  Say("shown");
  // As the download waits: only the cancellation's look lets the window's
  // messages run.
  while (!platform.cancellation.Requested()) Sleep(20);
  Say(window->CloseRequested() ? "closed" : "cancelled");
  for (;;) Sleep(1000);
}

int Resources(const wchar_t* path) {
  HMODULE module = LoadLibraryExW(
      path, nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  if (!module) return 1;
  std::string manifest;
  if (HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(1),
                                  MAKEINTRESOURCEW(24))) {  // RT_MANIFEST
    const char* data =
        static_cast<const char*>(LockResource(LoadResource(module, found)));
    if (data) manifest.assign(data, SizeofResource(module, found));
  }
  FreeLibrary(module);
  Say("manifest " + Hex(manifest));

  std::string version;
  DWORD size = GetFileVersionInfoSizeW(path, nullptr);
  std::string block(size, '\0');
  wchar_t* value = nullptr;
  UINT length = 0;
  if (size && GetFileVersionInfoW(path, 0, size, block.data()) &&
      VerQueryValueW(block.data(), L"\\StringFileInfo\\040904B0\\FileVersion",
                     reinterpret_cast<void**>(&value), &length) &&
      length > 0)
    version = Ansi(value);
  Say("version " + Hex(version));
  return 0;
}

int Stamp(const wchar_t* program, const wchar_t* name, const wchar_t* from) {
  HANDLE file = CreateFileW(from, GENERIC_READ, FILE_SHARE_READ, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 1;
  char buffer[4096];
  DWORD n = 0;
  const BOOL read = ReadFile(file, buffer, sizeof buffer, &n, nullptr);
  CloseHandle(file);
  if (!read) return 1;
  HANDLE update = BeginUpdateResourceW(program, FALSE);
  if (!update) return 1;
  if (!UpdateResourceW(update, MAKEINTRESOURCEW(10) /* RT_RCDATA */, name,
                       MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL), buffer, n)) {
    EndUpdateResourceW(update, TRUE);
    return 1;
  }
  if (!EndUpdateResourceW(update, FALSE)) return 1;
  Say("stamped");
  return 0;
}

int Fetch(const std::string& url, const std::string& fallback) {
  Platform& platform = SystemPlatform();
  Transfer transfer{platform.tcp, platform.clock, platform.cancellation, {},
                    &platform.proxies};
  transfer.limits.open_ms = 3000;
  transfer.limits.receive_ms = 3000;
  const std::string scratch = platform.files.ExecutableFolder() + "fetched";
  const FetchResult result =
      FetchDocument(transfer, platform.files, scratch, url, fallback);
  for (const Attempt& attempt : result.attempts) {
    if (!attempt.failure)
      Say("ok");
    else
      Say("failed " + std::string(KindName(attempt.failure->kind())) + " " +
          attempt.failure->what());
  }
  Say("text " + Hex(result.text));
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const std::wstring command = argc > 1 ? argv[1] : L"";
  if (command == L"kill" && argc == 3) {
    KillProgramProcesses(SystemPlatform().processes, Utf8(argv[2]));
    return 0;
  }
  if (command == L"run" && argc == 4) return Run(argv[2], Utf8(argv[3]));
  if (command == L"hold" && argc == 3) return Hold(argv[2]);
  if (command == L"error-text" && argc == 3)
    return ErrorText(std::wcstoul(argv[2], nullptr, 10));
  if (command == L"progress" && argc == 4)
    return Progress(argv[2], Utf8(argv[3]));
  if (command == L"browser-address" && argc == 3) {
    std::string bytes;
    const std::string hex = Utf8(argv[2]);
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
      bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    Say(Hex(Utf8(AnsiToWide(BrowserAddress(bytes)))));
    return 0;
  }
  if (command == L"resources" && argc == 3) return Resources(argv[2]);
  if (command == L"stamp" && argc == 5)
    return Stamp(argv[2], argv[3], argv[4]);
  if (command == L"fetch" && argc == 4)
    return Fetch(Utf8(argv[2]), Utf8(argv[3]));
  if (command == L"thousands" && argc == 2) {
    Say(Hex(SystemPlatform().ui.ThousandsSeparator()));
    return 0;
  }
  std::fputs(
      "usage: backend_probe "
      "kill|hold|error-text|progress|thousands|resources|stamp|fetch\n",
      stderr);
  return 2;
}
