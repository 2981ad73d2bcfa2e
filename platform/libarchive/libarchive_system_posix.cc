// How the libarchive backend meets a POSIX system: names are bytes, given
// to libarchive in UTF-8 through a UTF-8 locale of this thread only.
#include <archive.h>
#include <archive_entry.h>
#include <locale.h>
#include <unistd.h>

#include <cerrno>
#include <type_traits>

#include "platform/libarchive/libarchive_system.h"
#include "platform/posix/system_error.h"

static_assert(std::is_pointer_v<locale_t>, "a locale is kept as a pointer");

Utf8Names::Utf8Names() {
  // The program itself runs in the "C" locale, where libarchive cannot
  // convert names from UTF-8 at all; uselocale() touches this thread only.
  static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
  if (utf8) saved_ = uselocale(utf8);
}

Utf8Names::~Utf8Names() {
  if (saved_) uselocale(static_cast<locale_t>(saved_));
}

void SetArchiveCodePage(archive* reader) {
  // Names without the UTF-8 flag are in the archive's code page, CP437 by
  // the ZIP format's own definition. Should the system lack that
  // conversion, such names stay as stored, byte for byte.
  archive_read_set_format_option(reader, "zip", "hdrcharset", "CP437");
}

int OpenArchiveFile(archive* reader, const std::string& path) {
  return archive_read_open_filename(reader, path.c_str(), 64 * 1024);
}

std::string EntryName(archive_entry* entry) {
  const char* name = archive_entry_pathname_utf8(entry);
  if (!name) name = archive_entry_pathname(entry);
  return name ? name : "";
}

void SetEntryName(archive_entry* entry, const std::string& name) {
  archive_entry_copy_pathname(entry, name.c_str());
}

std::optional<std::string> EnterFolder(const std::string& folder) {
  if (chdir(folder.c_str()) != 0)
    return std::string(LastSystemFailure("enter", folder).what());
  return std::nullopt;
}

bool SystemHasWindowsNames() { return false; }
