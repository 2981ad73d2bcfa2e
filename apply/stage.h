// Staging an update: every accepted entry of the package written into the
// work folder and checked, before anything of the installation changes.
#pragma once

#include <string>
#include <vector>

#include "apply/streaming_stage.h"
#include "apply/work_folder.h"
#include "apply/zip_directory.h"
#include "platform/cancellation.h"
#include "platform/files.h"
#include "platform/user_interface.h"

/// An entry that is staged, and where it goes.
struct StagedEntry {
  std::string path;  // relative to the installation, "/" between folders
  bool folder = false;
  bool operator==(const StagedEntry&) const = default;
};

/// Stages `entries` (files and folders that may be installed) from
/// `package` below `work.stage`, which exists: each file read to its end
/// and checked against its size and CRC, with its time and, where the
/// system has them, its permission bits:
///  - a file's own Unix bits where the entry carries them, else those of
///    the file it replaces, else the system's default; setuid, setgid and
///    sticky bits never;
///  - a folder always writable by its owner; one that no entry names gets
///    the system's default.
/// The last of several entries with the same path counts, for a folder's
/// bits too. Window messages
/// run after each entry. Throws Failure, whose path is then the entry's
/// name, when an entry cannot be staged, and when `cancellation` is
/// requested (looked at between entries and blocks of data).
/// With `streamed`, whose entries CheckStreamedStage found to be those of
/// the directory, each file is already in place, written by the stream (by
/// the last entry of its path), and only gets its bits and time.
std::vector<StagedEntry> StageEntries(
    Files& files, UserInterface& ui, Cancellation& cancellation,
    InputFile& package, const std::vector<ZipEntry>& entries,
    const std::string& folder, const WorkPaths& work,
    const StreamedPackage* streamed = nullptr);
