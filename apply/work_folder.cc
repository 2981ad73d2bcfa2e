// The updater's own folder inside the installation.
#include "apply/work_folder.h"

#include <optional>

#include "apply/file_tree.h"
#include "base/failure.h"

namespace {

constexpr char kLockName[] = "lock";

}  // namespace

WorkPaths WorkPathsIn(const std::string& folder) {
  const std::string root = folder + kWorkFolderName + "/";
  return {root,
          root + "stage/",
          root + "backup/",
          root + "aside/",
          root + "journal",
          root + "done",
          root + kLockName};
}

void ClearWorkFolder(Files& files, const WorkPaths& work) {
  const std::string root = WithoutTrailingSeparator(work.root);
  if (files.TypeOf(root) == PathType::kNone) return;
  std::optional<Failure> first;
  bool kept = false;
  const std::string done = work.done.substr(work.root.size());
  for (const std::string& name : files.ListFolder(root)) {
    if (name == kLockName || name.starts_with(kKeptPrefix)) {
      kept = true;
      continue;
    }
    if (name == done) continue;
    try {
      RemoveTree(files, work.root + name);
    } catch (const Failure& failure) {
      if (!first) first = failure;
    }
  }
  if (first) throw *first;
  if (files.TypeOf(work.done) != PathType::kNone) files.RemoveFile(work.done);
  if (!kept) files.RemoveFolder(root);
}

void SettleWorkFolder(Files& files, const WorkPaths& work) {
  if (files.TypeOf(work.journal) != PathType::kNone)
    files.Rename(work.journal, work.done);
  else if (files.TypeOf(work.done) == PathType::kNone)
    files.CreateNewFile(work.done, 0600)->Close();
  try {
    ClearWorkFolder(files, work);
  } catch (const Failure&) {
    // In use: a later start finds "done" and clears the rest.
  }
}

std::unique_ptr<FileLock> LockWorkFolder(Files& files,
                                         const std::string& folder) {
  // The holder before removes the folder when it lets the lock go: it is
  // made again where that happened in between.
  for (int tries = 1;; ++tries) {
    CreateFolders(files, folder, kWorkFolderName, 0700);
    try {
      return files.LockFile(WorkPathsIn(folder).lock, kLockWaitMs);
    } catch (const Failure& failure) {
      if (failure.kind() != ErrorKind::kNotFound || tries == 3) throw;
    }
  }
}

void UnlockWorkFolder(Files& files, const std::string& folder,
                      std::unique_ptr<FileLock> lock) {
  if (!lock) return;
  lock.reset();
  try {
    // Empty unless an update left something for a later run.
    files.RemoveFolder(WithoutTrailingSeparator(WorkPathsIn(folder).root));
  } catch (const Failure&) {
  }
}
