// Which names of archive entries may be written below the installation
// folder.
#pragma once

#include <optional>
#include <string>
#include <string_view>

enum class Refusal {
  kEmpty,         // no name, or nothing but "." elements
  kAbsolute,      // starts with "/" or "\": also UNC, "\\?\" and "\\.\"
  kDriveLetter,   // "C:..."
  kParentFolder,  // a ".." element
  kWorkFolder,    // the updater's own work folder, in any letter case
  // Windows only:
  kColon,               // a stream ("file:stream") or a drive further on
  kDeviceName,          // CON, PRN, AUX, NUL, COM0-9, LPT0-9, ...
  kTrailingDotOrBlank,  // an element ending in "." or " ", which Windows
                        // drops, so that two names would meet
};

/// Why the entry `name` must not be written, or nullopt when it may be,
/// as PortablePath(name) below the base folder. Elements are taken between
/// "/" and "\" alike. `windows_rules` adds the rules of Windows names.
std::optional<Refusal> CheckEntryName(std::string_view name,
                                      bool windows_rules);

/// `name` with every "\" turned into "/".
std::string PortablePath(std::string_view name);

/// The path an accepted entry is installed at, relative to the installation
/// folder: PortablePath(name) without empty and "." elements, e.g.
/// "lang/de.txt" for "./lang//de.txt" or "lang\de.txt", "lang" for "lang/".
std::string InstallPath(std::string_view name);

/// `name` with control characters shown as "?", so that a name cannot lay
/// out a box to look like something else.
std::string PrintableName(std::string_view name);

/// The reason for the user, e.g. "the name is an absolute path".
std::string RefusalText(Refusal refusal);
