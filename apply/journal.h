// The journal of an update's changes: written and on the disk before the
// first change, so that a run that dies half-way can be rolled back. It
// proves itself: a checksum and its own length at its end, and for each
// change the identity of the file the swap put in place and of the one it
// moved aside, so that an undo can be checked against what is on the disk.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"

/// One change of the installation, in the order the swap makes them. Paths
/// are relative to the installation folder, with "/" between folders.
struct JournalStep {
  enum class Kind {
    kFolder,   // a folder the update creates (journals of version 1 only)
    kNew,      // a file the update adds
    kReplace,  // a file the update replaces; the old one goes to the backup
    kTree,     // a folder the update adds with everything in it, moved whole
  };
  Kind kind;
  std::string path;
  /// kReplace: the number that names the old file in the backup folder;
  /// 0 in journals of version 1, whose backup has the file's own path.
  int backup = 0;
  /// What the swap puts at `path` (the staged file or folder); none in
  /// journals of version 1.
  std::optional<FileIdentity> placed = std::nullopt;
  /// kReplace: the file that was at `path` before; none in version 1.
  std::optional<FileIdentity> replaced = std::nullopt;
  /// kTree: every file and folder below it, by its path below it.
  std::vector<std::pair<std::string, FileIdentity>> contents = {};
  bool operator==(const JournalStep&) const = default;
};

/// What could be read of a journal.
struct Journal {
  int version = 0;  // 0 where its first line is no known one
  /// The steps whose lines could be read, in order.
  std::vector<JournalStep> steps;
  int unreadable = 0;  // lines that could not be read as steps
  /// Every line read, its end line present, and (version 2) its length
  /// and checksum right: the journal is what the swap wrote.
  bool intact = false;
  /// It has its end line: the swap wrote it whole before its first change.
  bool complete = false;
};

/// The journal's text (version 2): a first line naming the format, one line
/// per step (a kTree step followed by one "in" line per file and folder
/// below it), and a last line with the length and CRC-32 of what comes
/// before it.
std::string FormatJournal(const std::vector<JournalStep>& steps);

/// Reads what can be read of a journal's text, line by line; a line that is
/// malformed, or whose path leads out of the installation, counts as
/// unreadable and is never a step.
Journal ReadJournal(std::string_view text, bool windows_names);
