// What the libarchive backend does differently on each system: how names
// and paths reach libarchive, and how the base folder is entered.
#pragma once

#include <optional>
#include <string>

struct archive;
struct archive_entry;

/// While it exists, libarchive converts entry names to and from UTF-8 on
/// this thread, whatever locale the program runs in.
class Utf8Names {
 public:
  Utf8Names();
  ~Utf8Names();
  Utf8Names(const Utf8Names&) = delete;
  Utf8Names& operator=(const Utf8Names&) = delete;

 private:
  void* saved_ = nullptr;  // the thread's previous setting, where changed
};

/// Tells `reader` which code page names without the UTF-8 flag are in.
void SetArchiveCodePage(archive* reader);

/// Opens the archive file `path` for `reader`; returns libarchive's status.
int OpenArchiveFile(archive* reader, const std::string& path);

/// The entry's name in UTF-8 ("" when it has none).
std::string EntryName(archive_entry* entry);

/// Gives `entry` the name `name` (UTF-8) under which it is written.
void SetEntryName(archive_entry* entry, const std::string& name);

/// Makes `folder` the process's current directory, against which libarchive
/// writes relative names. Returns nullopt, or the system's text on failure.
std::optional<std::string> EnterFolder(const std::string& folder);

/// True where the file system takes Windows's rules for names.
bool SystemHasWindowsNames();
