// The system's texts for error codes, from FormatMessage.
#include <string>

#include "platform/failure.h"
#include "platform/win32/windows_api.h"

std::string SystemErrorText(unsigned long code) {
  char* buffer = nullptr;
  DWORD size = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
          FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<char*>(&buffer), 0, nullptr);
  if (size == 0 || buffer == nullptr) return "System error " + std::to_string(code);
  std::string text(buffer, size);
  LocalFree(buffer);
  // The texts end in a line break, which a message box would show as an
  // empty last line.
  while (!text.empty() &&
         (text.back() == '\r' || text.back() == '\n' || text.back() == ' '))
    text.pop_back();
  return text;
}

std::string LastSystemErrorText() { return SystemErrorText(GetLastError()); }
