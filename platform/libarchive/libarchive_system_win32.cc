// How the libarchive backend meets Windows: every name and path goes
// through libarchive's wide-character functions, so that any name works
// whatever the ANSI code page. The program's own strings are UTF-8 here.
#include <archive.h>
#include <archive_entry.h>

#include "platform/libarchive/libarchive_system.h"
#include "platform/win32/system_error.h"
#include "platform/win32/wide_text.h"
#include "platform/win32/windows_api.h"

// libarchive's wide functions need no locale here.
Utf8Names::Utf8Names() {}
Utf8Names::~Utf8Names() {}

void SetArchiveCodePage(archive*) {
  // libarchive reads names without the UTF-8 flag in the OEM code page, the
  // one Windows's own archivers write them in.
}

int OpenArchiveFile(archive* reader, const std::string& path) {
  return archive_read_open_filename_w(reader, Utf8ToWide(path).c_str(),
                                      64 * 1024);
}

std::string EntryName(archive_entry* entry) {
  if (const wchar_t* name = archive_entry_pathname_w(entry))
    return WideToUtf8(name);
  const char* name = archive_entry_pathname(entry);
  return name ? name : "";
}

void SetEntryName(archive_entry* entry, const std::string& name) {
  archive_entry_copy_pathname_w(entry, Utf8ToWide(name).c_str());
}

std::optional<std::string> EnterFolder(const std::string& folder) {
  if (!SetCurrentDirectoryW(Utf8ToWide(folder).c_str()))
    return SystemErrorText(GetLastError());
  return std::nullopt;
}

bool SystemHasWindowsNames() { return true; }
