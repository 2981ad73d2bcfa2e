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

/// `name` with every "\" turned into "/": the path an accepted entry is
/// written to.
std::string PortablePath(std::string_view name);

/// The reason for the user, e.g. "the name is an absolute path".
std::string RefusalText(Refusal refusal);
