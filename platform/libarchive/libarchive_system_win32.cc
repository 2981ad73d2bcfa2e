// How the libarchive backend meets Windows: every name and path goes
// through libarchive's wide-character functions, so that any name works
// whatever the ANSI code page. The program's own strings are UTF-8 here.
#include <archive.h>
#include <archive_entry.h>
#include <windows.h>

#include "platform/failure.h"
#include "platform/libarchive/libarchive_system.h"

namespace {

std::wstring Wide(const std::string& text) {
  if (text.empty()) return {};
  int size = MultiByteToWideChar(CP_UTF8, 0, text.data(),
                                 static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(size, L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                      wide.data(), size);
  return wide;
}

std::string Utf8(const wchar_t* text) {
  int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr,
                                 nullptr);
  if (size <= 1) return {};
  std::string utf8(size, '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8.data(), size, nullptr,
                      nullptr);
  utf8.resize(size - 1);  // without the terminating zero
  return utf8;
}

}  // namespace

// libarchive's wide functions need no locale here.
Utf8Names::Utf8Names() {}
Utf8Names::~Utf8Names() {}

void SetArchiveCodePage(archive*) {
  // libarchive reads names without the UTF-8 flag in the OEM code page, the
  // one Windows's own archivers write them in.
}

int OpenArchiveFile(archive* reader, const std::string& path) {
  return archive_read_open_filename_w(reader, Wide(path).c_str(), 64 * 1024);
}

std::string EntryName(archive_entry* entry) {
  if (const wchar_t* name = archive_entry_pathname_w(entry)) return Utf8(name);
  const char* name = archive_entry_pathname(entry);
  return name ? name : "";
}

void SetEntryName(archive_entry* entry, const std::string& name) {
  archive_entry_copy_pathname_w(entry, Wide(name).c_str());
}

std::optional<std::string> EnterFolder(const std::string& folder) {
  if (!SetCurrentDirectoryW(Wide(folder).c_str()))
    return SystemErrorText(GetLastError());
  return std::nullopt;
}

bool SystemHasWindowsNames() { return true; }
