// Conversions between the program's byte strings and the wide strings of
// the Windows API.
#include "platform/win32/wide_text.h"

#include "platform/win32/windows_api.h"

namespace {

std::wstring MultiByteToWide(UINT code_page, std::string_view text) {
  // The Windows function treats a length of zero as an error, so empty text is answered here.
  if (text.empty()) return {};
  // The first call measures, the second fills. With the length passed explicitly no terminating
  // null is counted: the 4 UTF-8 bytes of "Prü" give a size of 3.
  int size = MultiByteToWideChar(code_page, 0, text.data(),
                                 static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(size, L'\0');
  MultiByteToWideChar(code_page, 0, text.data(), static_cast<int>(text.size()),
                      wide.data(), size);
  return wide;
}

std::string WideToMultiByte(UINT code_page, std::wstring_view text) {
  if (text.empty()) return {};
  // The two trailing null pointers are required: for CP_UTF8 the function refuses a default
  // character or a flag that reports its use.
  int size = WideCharToMultiByte(code_page, 0, text.data(),
                                 static_cast<int>(text.size()), nullptr, 0,
                                 nullptr, nullptr);
  std::string bytes(size, '\0');
  WideCharToMultiByte(code_page, 0, text.data(), static_cast<int>(text.size()),
                      bytes.data(), size, nullptr, nullptr);
  return bytes;
}

}  // namespace

std::wstring Utf8ToWide(std::string_view text) {
  return MultiByteToWide(CP_UTF8, text);
}

std::string WideToUtf8(std::wstring_view text) {
  return WideToMultiByte(CP_UTF8, text);
}

std::wstring AnsiToWide(std::string_view text) {
  return MultiByteToWide(CP_ACP, text);
}
