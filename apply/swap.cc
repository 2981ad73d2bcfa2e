// Putting a staged update in place, all or nothing.
#include "apply/swap.h"

#include <map>
#include <set>

#include "apply/file_tree.h"

namespace {

std::string ParentOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? "" : path.substr(0, slash);
}

// The folders on the way to `path`, outermost first; `path` itself too when
// `with_itself`.
std::vector<std::string> FoldersOf(const std::string& path, bool with_itself) {
  std::vector<std::string> folders;
  for (std::size_t slash = path.find('/'); slash != std::string::npos;
       slash = path.find('/', slash + 1))
    folders.push_back(path.substr(0, slash));
  if (with_itself) folders.push_back(path);
  return folders;
}

Failure ForEntry(const Failure& failure, const std::string& path) {
  return Failure(failure.kind(), failure.what(), failure.operation(), path);
}

void WriteJournal(Files& files, const std::string& folder,
                  const WorkPaths& work,
                  const std::vector<JournalStep>& steps) {
  const std::string text = FormatJournal(steps);
  std::unique_ptr<OutputFile> journal = files.CreateNewFile(work.journal, 0600);
  journal->Write(text.data(), text.size());
  journal->Sync();
  journal->Close();
  // The staged files and the journal's name reach the disk as well.
  files.FlushVolume(folder);
}

void MakeChange(Files& files, const std::string& folder, const WorkPaths& work,
                const JournalStep& step) {
  switch (step.kind) {
    case JournalStep::Kind::kFolder:
      // Planned by earlier versions only; a new folder is a kTree now.
      return;
    case JournalStep::Kind::kNew:
    case JournalStep::Kind::kTree:
      files.Rename(work.stage + step.path, folder + step.path);
      return;
    case JournalStep::Kind::kReplace:
      CreateFolders(files, work.backup, ParentOf(step.path), 0700);
      files.Rename(folder + step.path, work.backup + step.path);
      files.Rename(work.stage + step.path, folder + step.path);
      return;
  }
}

void Undo(Files& files, const std::string& folder, const WorkPaths& work,
          const JournalStep& step) {
  const std::string target = folder + step.path;
  switch (step.kind) {
    case JournalStep::Kind::kFolder:
      // A folder left empty does no harm; one that is not empty holds
      // what somebody else put there.
      if (files.TypeOf(target) == PathType::kFolder &&
          files.ListFolder(target).empty())
        files.RemoveFolder(target);
      return;
    case JournalStep::Kind::kNew:
      if (files.TypeOf(target) == PathType::kFile) files.RemoveFile(target);
      return;
    case JournalStep::Kind::kReplace:
      if (files.TypeOf(work.backup + step.path) == PathType::kNone) return;
      if (files.TypeOf(target) != PathType::kNone) files.RemoveFile(target);
      files.Rename(work.backup + step.path, target);
      return;
    case JournalStep::Kind::kTree:
      // Back where it was staged: the folder holds nothing but the
      // update's files, and the work folder goes with the rollback.
      if (files.TypeOf(target) != PathType::kFolder ||
          files.TypeOf(work.stage + step.path) != PathType::kNone)
        return;
      CreateFolders(files, work.stage, ParentOf(step.path), 0700);
      files.Rename(target, work.stage + step.path);
      return;
  }
}

// How many files of `staged` each folder of a kTree step brings.
std::map<std::string, int> FilesInTrees(const std::vector<JournalStep>& steps,
                                        const std::vector<StagedEntry>& staged) {
  std::map<std::string, int> count;
  for (const JournalStep& step : steps)
    if (step.kind == JournalStep::Kind::kTree) count[step.path] = 0;
  if (count.empty()) return count;
  for (const StagedEntry& entry : staged) {
    if (entry.folder) continue;
    for (const std::string& path : FoldersOf(entry.path, false)) {
      if (auto tree = count.find(path); tree != count.end()) {
        ++tree->second;
        break;
      }
    }
  }
  return count;
}

// Clears the work folder once nothing in it is needed any more; what is
// still in use stays until the next start.
void ClearWorkFolder(Files& files, const WorkPaths& work) {
  try {
    RemoveTree(files, work.root);
  } catch (const Failure&) {
  }
}

}  // namespace

std::vector<JournalStep> PlanSwap(Files& files, const std::string& folder,
                                  const std::vector<StagedEntry>& staged) {
  std::vector<JournalStep> steps;
  std::set<std::string> known_folders;
  std::set<std::string> trees;  // new folders, moved in whole
  for (const StagedEntry& entry : staged) {
    bool in_tree = false;
    for (const std::string& path : FoldersOf(entry.path, entry.folder)) {
      if (trees.count(path)) {
        in_tree = true;
        break;
      }
      if (known_folders.count(path)) continue;
      const PathType type = files.TypeOf(folder + path);
      if (type == PathType::kNone) {
        steps.push_back({JournalStep::Kind::kTree, path});
        trees.insert(path);
        in_tree = true;
        break;
      }
      if (type != PathType::kFolder)
        throw Failure(ErrorKind::kOther,
                      "The installation has a file named " + path +
                          " where the update has a folder",
                      "plan", entry.path);
      known_folders.insert(path);
    }
    if (in_tree || entry.folder) continue;
    switch (files.TypeOf(folder + entry.path)) {
      case PathType::kNone:
        steps.push_back({JournalStep::Kind::kNew, entry.path});
        break;
      case PathType::kFile:
      case PathType::kLink:
        steps.push_back({JournalStep::Kind::kReplace, entry.path});
        break;
      default:
        throw Failure(ErrorKind::kOther,
                      "The installation has a folder of that name", "plan",
                      entry.path);
    }
  }
  return steps;
}

SwapResult SwapIn(Files& files, Cancellation& cancellation,
                  const std::string& folder, const WorkPaths& work,
                  const std::vector<StagedEntry>& staged) {
  SwapResult result;
  std::vector<JournalStep> steps;
  try {
    steps = PlanSwap(files, folder, staged);
    WriteJournal(files, folder, work, steps);
  } catch (const Failure& failure) {
    result.outcome = SwapResult::Outcome::kNothingChanged;
    result.failure = failure;
    ClearWorkFolder(files, work);
    return result;
  }

  const std::map<std::string, int> files_in_trees = FilesInTrees(steps, staged);
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const JournalStep& step = steps[i];
    try {
      if (cancellation.Requested())
        throw Failure(ErrorKind::kCancelled, "The update was cancelled",
                      "swap");
      MakeChange(files, folder, work, step);
    } catch (const Failure& failure) {
      result.failure = ForEntry(failure, step.path);
      result.rollback_failures = RollBack(
          files, folder, work,
          std::vector<JournalStep>(steps.begin(), steps.begin() + i + 1));
      result.outcome = result.rollback_failures.empty()
                           ? SwapResult::Outcome::kRolledBack
                           : SwapResult::Outcome::kRollbackIncomplete;
      return result;
    }
    if (step.kind == JournalStep::Kind::kNew) ++result.added;
    if (step.kind == JournalStep::Kind::kTree)
      result.added += files_in_trees.at(step.path);
    if (step.kind == JournalStep::Kind::kReplace) ++result.replaced;
  }

  // Done: the changes reach the disk, then the journal goes, which makes
  // the update count as installed.
  try {
    files.FlushVolume(folder);
    files.RemoveFile(work.journal);
  } catch (const Failure& failure) {
    result.failure = failure;
    result.rollback_failures = RollBack(files, folder, work, steps);
    result.outcome = result.rollback_failures.empty()
                         ? SwapResult::Outcome::kRolledBack
                         : SwapResult::Outcome::kRollbackIncomplete;
    return result;
  }
  ClearWorkFolder(files, work);
  return result;
}

std::vector<Failure> RollBack(Files& files, const std::string& folder,
                              const WorkPaths& work,
                              const std::vector<JournalStep>& steps) {
  std::vector<Failure> failures;
  for (auto step = steps.rbegin(); step != steps.rend(); ++step) {
    try {
      Undo(files, folder, work, *step);
    } catch (const Failure& failure) {
      failures.push_back(ForEntry(failure, step->path));
    }
  }
  if (failures.empty()) {
    try {
      if (files.TypeOf(work.journal) != PathType::kNone)
        files.RemoveFile(work.journal);
    } catch (const Failure& failure) {
      failures.push_back(failure);
      return failures;
    }
    ClearWorkFolder(files, work);
  }
  return failures;
}

RecoveryResult RecoverInterruptedUpdate(Files& files,
                                        const std::string& folder) {
  const WorkPaths work = WorkPathsIn(folder);
  RecoveryResult result;
  if (files.TypeOf(WithoutTrailingSeparator(work.root)) == PathType::kNone)
    return result;
  result.outcome = RecoveryResult::Outcome::kCleanedUp;
  try {
    if (files.TypeOf(work.journal) == PathType::kFile) {
      if (std::optional<std::vector<JournalStep>> steps = ParseJournal(
              files.ReadFile(work.journal), files.WindowsNames())) {
        std::vector<Failure> failures = RollBack(files, folder, work, *steps);
        if (!failures.empty()) {
          result.outcome = RecoveryResult::Outcome::kFailed;
          result.failure = failures.front();
          return result;
        }
        result.outcome = RecoveryResult::Outcome::kRolledBack;
      }
    }
  } catch (const Failure& failure) {
    result.outcome = RecoveryResult::Outcome::kFailed;
    result.failure = failure;
    return result;
  }
  ClearWorkFolder(files, work);
  return result;
}
