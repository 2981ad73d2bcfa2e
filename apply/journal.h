// The journal of an update's changes: written and on the disk before the
// first change, so that a run that dies half-way can be rolled back.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

/// One change of the installation, in the order the swap makes them. Paths
/// are relative to the installation folder, with "/" between folders.
struct JournalStep {
  enum class Kind {
    kFolder,   // a folder the update creates (journals of earlier versions)
    kNew,      // a file the update adds
    kReplace,  // a file the update replaces; the old one goes to the backup
    kTree,     // a folder the update adds with everything in it, moved whole
  };
  Kind kind;
  std::string path;
  bool operator==(const JournalStep&) const = default;
};

/// The journal's text: a first line naming the format, one line per step,
/// and a last line "end", which tells a complete journal from one whose
/// writing was cut short.
std::string FormatJournal(const std::vector<JournalStep>& steps);

/// The steps of a journal's text; nullopt when it has no end line (its run
/// died before the first change). Throws Failure (damaged) when a line is
/// malformed or a path leads out of the installation.
std::optional<std::vector<JournalStep>> ParseJournal(std::string_view text,
                                                     bool windows_names);
