// Staging an update in the work folder.
#include "apply/stage.h"

#include <map>
#include <set>

#include "apply/entry_name.h"
#include "apply/file_tree.h"
#include "apply/zip_entry_data.h"
#include "base/failure.h"
#include "base/text.h"
#include "platform/each_together.h"

namespace {

constexpr unsigned kPermissionBits = 0777;
constexpr unsigned kOwnerAll = 0700;
// Files of this size or more are staged before the others.
constexpr std::uint64_t kStageFirstSize = kStartFlushEvery;

// How a staged file gets its permission bits: at its creation (the system's
// creation mask applies), or exactly, afterwards.
struct FileMode {
  unsigned at_creation;
  std::optional<unsigned> exactly;
};

FileMode ModeOf(Files& files, const ZipEntry& entry,
                const std::string& target) {
  if (entry.unix_mode && (*entry.unix_mode & kPermissionBits) != 0)
    return {*entry.unix_mode & kPermissionBits, std::nullopt};
  if (files.TypeOf(target) == PathType::kFile)
    if (std::optional<unsigned> kept = files.Permissions(target))
      return {0600, *kept & kPermissionBits};
  return {0666, std::nullopt};
}

unsigned FolderModeOf(const ZipEntry& entry) {
  if (entry.unix_mode && (*entry.unix_mode & kPermissionBits) != 0)
    return (*entry.unix_mode & kPermissionBits) | kOwnerAll;
  return 0777;
}

// The bits the creation mask leaves, from a folder made for it in the work
// folder.
std::optional<unsigned> KeptBits(Files& files, const WorkPaths& work) {
  const std::string probe = work.root + "permissions";
  const std::optional<unsigned> bits = CreateFolderWithAllBits(files, probe);
  files.RemoveFolder(probe);
  return bits;
}

void ThrowIfCancelled(Cancellation& cancellation) {
  if (cancellation.Requested())
    throw Failure(ErrorKind::kCancelled, "The update was cancelled", "stage");
}

void StageFile(Files& files, Cancellation& cancellation,
               ZipEntryReader& package, const ZipEntry& entry,
               const std::string& staged, const std::string& target) {
  const FileMode mode = ModeOf(files, entry, target);
  std::unique_ptr<OutputFile> out =
      files.CreateNewFile(staged, mode.at_creation);
  std::uint64_t unflushed = 0;
  package.Read(entry, [&](std::string_view block) {
    ThrowIfCancelled(cancellation);
    WriteStaged(*out, block, unflushed);
  });
  CloseStaged(*out);
  if (mode.exactly) files.SetPermissions(staged, *mode.exactly);
  files.SetModifiedTime(staged, entry.modified);
}

// The file the stream unpacked for `entry` in its place, given the
// permission bits and time that StageFile gives it.
void FinishStreamedFile(Files& files, const StreamedPackage& streamed,
                        const ZipEntry& entry, const std::string& staged,
                        const std::string& target) {
  const FileMode mode = ModeOf(files, entry, target);
  if (mode.exactly)
    files.SetPermissions(staged, *mode.exactly);
  else if (streamed.kept_bits)
    files.SetPermissions(staged, mode.at_creation & *streamed.kept_bits);
  files.SetModifiedTime(staged, entry.modified);
}

// The files staged before the others: those of at least kStageFirstSize
// bytes whose path no other entry has or lies below.
std::vector<bool> StagedFirst(const std::vector<ZipEntry>& entries) {
  std::vector<bool> first(entries.size());
  // Names that differ only in case count as one: they are one file on
  // Windows.
  std::vector<std::string> keys;
  std::map<std::string, int> taken;  // path -> entries that name it
  for (const ZipEntry& entry : entries) {
    keys.push_back(Lowered(InstallPath(entry.name)));
    for (const std::string& name : FoldersOf(keys.back(), true)) ++taken[name];
  }
  for (std::size_t i = 0; i < entries.size(); ++i)
    first[i] = entries[i].type == EntryType::kFile &&
               entries[i].size >= kStageFirstSize && taken[keys[i]] == 1;
  return first;
}

}  // namespace

std::vector<StagedEntry> StageEntries(Files& files, UserInterface& ui,
                                      Cancellation& cancellation,
                                      InputFile& package,
                                      const std::vector<ZipEntry>& entries,
                                      const std::string& folder,
                                      const WorkPaths& work,
                                      const StreamedPackage* streamed) {
  std::vector<StagedEntry> staged;
  std::map<std::string, std::size_t> index;  // path -> position in `staged`
  // The bits the creation mask leaves, looked up when first needed.
  std::optional<std::optional<unsigned>> kept_bits;
  ZipEntryReader reader(package);
  // Folders of the stage this staging made or found: none goes away while
  // it runs, so each is looked at once.
  std::set<std::string> folders_there;
  // The streamed files still to get their bits and times, by path: the
  // last entry of each.
  std::map<std::string, const ZipEntry*> to_finish;
  auto stage_file = [&](const ZipEntry& entry, const std::string& path) {
    CreateParentFolders(files, work.stage, path, 0777, folders_there);
    if (streamed) {
      to_finish[path] = &entry;
      return;
    }
    const std::string stage_path = work.stage + path;
    // A later entry of the same name replaces an earlier one.
    if (index.count(path) && !staged[index[path]].folder)
      files.RemoveFile(stage_path);
    StageFile(files, cancellation, reader, entry, stage_path, folder + path);
  };
  auto named = [](const Failure& failure, const ZipEntry& entry) {
    return Failure(failure.kind(), failure.what(), failure.operation(),
                   entry.name);
  };

  // Large files first, so that the disk writes them back while the small
  // ones are unpacked rather than after them; only files that no other
  // entry names or lies in, whose order cannot matter. The staged list
  // keeps the package's order.
  const std::vector<bool> first =
      streamed ? std::vector<bool>(entries.size()) : StagedFirst(entries);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (!first[i]) continue;
    try {
      ThrowIfCancelled(cancellation);
      stage_file(entries[i], InstallPath(entries[i].name));
    } catch (const Failure& failure) {
      throw named(failure, entries[i]);
    }
    ui.ProcessMessages();
  }

  for (std::size_t i = 0; i < entries.size(); ++i) {
    const ZipEntry& entry = entries[i];
    const std::string path = InstallPath(entry.name);
    const bool is_folder = entry.type == EntryType::kFolder;
    try {
      ThrowIfCancelled(cancellation);
      const std::string stage_path = work.stage + path;
      if (is_folder) {
        CreateParentFolders(files, work.stage, path, 0777, folders_there);
        const bool made_before = files.TypeOf(stage_path) == PathType::kFolder;
        CreateFolders(files, work.stage, path, FolderModeOf(entry));
        // Made earlier for what lies in it, or by an earlier entry of the
        // same name: its bits become this entry's, as creating it would
        // have given them.
        if (made_before) {
          if (!kept_bits) kept_bits = KeptBits(files, work);
          if (*kept_bits)
            files.SetPermissions(stage_path, FolderModeOf(entry) & **kept_bits);
        }
      } else if (!first[i]) {
        stage_file(entry, path);
      }
    } catch (const Failure& failure) {
      throw named(failure, entry);
    }
    const StagedEntry item{path, is_folder};
    if (auto found = index.find(path); found != index.end()) {
      staged[found->second] = item;
    } else {
      index[path] = staged.size();
      staged.push_back(item);
    }
    ui.ProcessMessages();
  }

  // Side by side, as they mostly wait for the file system, each on a file
  // of its own: 2,000 small files took 13 ms one after the other. The
  // cancellation is asked here, on the caller's thread, and not in the
  // calls: on Windows asking it runs the window's messages.
  ThrowIfCancelled(cancellation);
  constexpr std::size_t kFinishedAtOnce = 8;
  const std::vector<std::pair<std::string, const ZipEntry*>> finishing(
      to_finish.begin(), to_finish.end());
  EachTogether(finishing.size(), kFinishedAtOnce, [&](std::size_t i) {
    const auto& [path, entry] = finishing[i];
    try {
      FinishStreamedFile(files, *streamed, *entry, work.stage + path,
                         folder + path);
    } catch (const Failure& failure) {
      throw named(failure, *entry);
    }
  });
  return staged;
}
