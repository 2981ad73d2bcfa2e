// Putting a staged update in place, all or nothing.
#include "apply/swap.h"

#include <algorithm>
#include <map>
#include <set>

#include "apply/file_tree.h"

namespace {

Failure ForEntry(const Failure& failure, const std::string& path) {
  return Failure(failure.kind(), failure.what(), failure.operation(), path);
}

// `failure`, told by the entry where it concerns a staged file or folder.
Failure InStage(const Failure& failure, const WorkPaths& work) {
  const std::string& path = failure.path();
  if (!path.starts_with(work.stage)) return failure;
  return ForEntry(failure, path.substr(work.stage.size()));
}

// Where a replace step keeps the file it replaces: numbered, so that the
// name is short whatever the file's path; journals of version 1 used the
// path itself.
std::string BackupPath(const WorkPaths& work, const JournalStep& step) {
  return step.backup > 0 ? work.backup + std::to_string(step.backup)
                         : work.backup + step.path;
}

// Who the running program's file is, where the system cannot replace it in
// one step; nullopt elsewhere, or where it cannot be told.
std::optional<FileIdentity> RunningProgram(Files& files) {
  if (files.ReplacesRunningPrograms()) return std::nullopt;
  try {
    return files.IdentityOf(files.ExecutablePath());
  } catch (const Failure&) {
    return std::nullopt;
  }
}

// Puts `from` at `target`, replacing what is there in one step where the
// system can. A file in use that the system cannot replace (a running
// program on Windows) has its name moved to the aside folder first, which
// leaves `target` empty between two renames.
void PutInPlace(Files& files, const WorkPaths& work, const std::string& from,
                const std::string& target, const std::string& aside_name,
                bool running) {
  if (!running) {
    try {
      files.Replace(from, target);
      return;
    } catch (const Failure& failure) {
      if (failure.kind() != ErrorKind::kInUse &&
          failure.kind() != ErrorKind::kAccessDenied)
        throw;
    }
  }
  CreateFolders(files, work.root, "aside", 0700);
  files.Rename(target, work.aside + aside_name);
  files.Rename(from, target);
}

void WriteJournal(Files& files, const WorkPaths& work,
                  const std::vector<JournalStep>& steps) {
  const std::string text = FormatJournal(steps);
  std::unique_ptr<OutputFile> journal = files.CreateNewFile(work.journal, 0600);
  journal->Write(text.data(), text.size());
  journal->Sync();
  journal->Close();
}

// The first half of a replace step, made for every step before any file
// changes: the backup as a second name of the file it replaces. False where
// the file system has no second names, and for the file of the running
// program where the system cannot replace it in one step (Windows): that
// file is renamed into the backup instead, so that no second name of it is
// left that the program itself could never remove.
bool LinkBackup(Files& files, const std::string& folder, const WorkPaths& work,
                const JournalStep& step,
                const std::optional<FileIdentity>& running) {
  return step.kind == JournalStep::Kind::kReplace &&
         !(running && step.replaced == running) &&
         files.Link(folder + step.path, BackupPath(work, step));
}

void MakeChange(Files& files, const std::string& folder, const WorkPaths& work,
                const JournalStep& step, bool linked) {
  const std::string target = folder + step.path;
  const std::string staged = work.stage + step.path;
  switch (step.kind) {
    case JournalStep::Kind::kFolder:
      // Planned by version 1 only; a new folder is a kTree now.
      return;
    case JournalStep::Kind::kNew:
    case JournalStep::Kind::kTree:
      files.Rename(staged, target);
      return;
    case JournalStep::Kind::kReplace:
      break;
  }
  if (linked) {
    PutInPlace(files, work, staged, target, std::to_string(step.backup),
               false);
    return;
  }
  // No second name: the old file is moved into the backup instead, which
  // leaves its name empty until the next rename.
  files.Rename(target, BackupPath(work, step));
  files.Rename(staged, target);
}

// Every file and folder below `path` in `root`, by its path below `path`.
void Contents(Files& files, const std::string& root, const std::string& path,
              const std::string& below,
              std::vector<std::pair<std::string, FileIdentity>>& found) {
  for (const std::string& name : files.ListFolder(root + path + below)) {
    const std::string relative =
        below.empty() ? name : below.substr(1) + "/" + name;
    std::optional<FileIdentity> identity =
        files.IdentityOf(root + path + "/" + relative);
    if (!identity) continue;
    found.emplace_back(relative, *identity);
    // Only a folder's identity has neither a size nor a time: most files
    // need no second look.
    if (identity->size == 0 && identity->modified == 0 &&
        files.TypeOf(root + path + "/" + relative) == PathType::kFolder)
      Contents(files, root, path, "/" + relative, found);
  }
}

// The operation of a failure that tells of a state no undo can decide.
constexpr char kUnproven[] = "prove";

[[noreturn]] void Unproven(const std::string& why, const std::string& path) {
  throw Failure(ErrorKind::kDamaged, why, kUnproven, path);
}

// Throws unless every folder on the way to `path` below `folder` is a
// folder: a link there would lead an undo out of the installation.
void RequireRealFolders(Files& files, const std::string& folder,
                        const std::string& path) {
  for (const std::string& part : FoldersOf(path, false)) {
    const PathType type = files.TypeOf(folder + part);
    if (type == PathType::kNone) return;
    if (type != PathType::kFolder)
      Unproven("The folder " + part + " on its way is a link or a file",
               path);
  }
}

enum class Undone { kNothingToDo, kPutBack, kChangedSince, kSecondName };

// Undoes a step of a journal of version 1, which records no identities.
Undone UndoUnproven(Files& files, const std::string& folder,
                    const WorkPaths& work, const JournalStep& step) {
  const std::string target = folder + step.path;
  switch (step.kind) {
    case JournalStep::Kind::kFolder:
      // A folder left empty does no harm; one that is not empty holds
      // what somebody else put there.
      if (files.TypeOf(target) != PathType::kFolder ||
          !files.ListFolder(target).empty())
        return Undone::kNothingToDo;
      files.RemoveFolder(target);
      return Undone::kPutBack;
    case JournalStep::Kind::kNew:
      if (files.TypeOf(target) != PathType::kFile) return Undone::kNothingToDo;
      files.RemoveFile(target);
      return Undone::kPutBack;
    case JournalStep::Kind::kReplace:
      if (files.TypeOf(BackupPath(work, step)) == PathType::kNone)
        return Undone::kNothingToDo;
      files.Replace(BackupPath(work, step), target);
      return Undone::kPutBack;
    case JournalStep::Kind::kTree:
      break;
  }
  if (files.TypeOf(target) != PathType::kFolder ||
      files.TypeOf(work.stage + step.path) != PathType::kNone)
    return Undone::kNothingToDo;
  CreateFolders(files, work.stage, ParentOf(step.path), 0700);
  files.Rename(target, work.stage + step.path);
  return Undone::kPutBack;
}

// Undoes `step` as far as the disk proves it was made: what is at the
// target and in the backup must be the files the journal names. Where the
// journal is not `trusted`, an empty place proves nothing: its path may be
// the damage.
Undone UndoStep(Files& files, const std::string& folder, const WorkPaths& work,
                const JournalStep& step,
                const std::optional<FileIdentity>& running, bool trusted) {
  RequireRealFolders(files, folder, step.path);
  if (!step.placed) return UndoUnproven(files, folder, work, step);
  const std::string target = folder + step.path;
  const std::optional<FileIdentity> now = files.IdentityOf(target);
  if (!now && !trusted)
    Unproven("Nothing is at its place, and the journal does not prove it",
             step.path);
  switch (step.kind) {
    case JournalStep::Kind::kFolder:
    case JournalStep::Kind::kNew:
      if (!now) return Undone::kNothingToDo;
      if (now != step.placed) return Undone::kChangedSince;
      files.RemoveFile(target);
      return Undone::kPutBack;
    case JournalStep::Kind::kTree: {
      if (!now) return Undone::kNothingToDo;
      if (now != step.placed) return Undone::kChangedSince;
      // Only what the update put there: a file saved into the folder since
      // keeps it where it is.
      std::vector<std::pair<std::string, FileIdentity>> contents;
      Contents(files, folder, step.path, "", contents);
      auto by_path = [](const auto& a, const auto& b) {
        return a.first < b.first;
      };
      std::sort(contents.begin(), contents.end(), by_path);
      std::vector<std::pair<std::string, FileIdentity>> placed = step.contents;
      std::sort(placed.begin(), placed.end(), by_path);
      if (contents != placed) return Undone::kChangedSince;
      // Back where it was staged; the work folder goes with the rollback.
      CreateFolders(files, work.stage, ParentOf(step.path), 0700);
      files.Rename(target, work.stage + step.path);
      return Undone::kPutBack;
    }
    case JournalStep::Kind::kReplace:
      break;
  }
  const std::string backup = BackupPath(work, step);
  const std::optional<FileIdentity> kept = files.IdentityOf(backup);
  if (!kept) {
    if (now == step.placed)
      Unproven("The file it replaced is missing from the backup", step.path);
    return now == step.replaced ? Undone::kNothingToDo : Undone::kChangedSince;
  }
  if (kept != step.replaced)
    Unproven("The backup is not the file it replaced", step.path);
  // Only its second name was made: the installed file is the old one, and
  // the backup goes with the work folder.
  if (now == step.replaced) return Undone::kSecondName;
  if (now && now != step.placed) return Undone::kChangedSince;
  PutInPlace(files, work, backup, target,
             std::to_string(step.backup) + "-undo", running && now == running);
  return Undone::kPutBack;
}

// `path` below `root` (ending in "/"), or `root` itself for "".
std::string Below(const std::string& root, const std::string& path) {
  return path.empty() ? WithoutTrailingSeparator(root) : root + path;
}

// What must be on the disk before the first change: the journal's name,
// the backups' second names, and every staged file and folder (bytes,
// mode, time and names), as they are to be moved in.
std::vector<std::string> BeforeChanges(Files& files, const WorkPaths& work,
                                       const std::vector<StagedEntry>& staged) {
  std::set<std::string> paths = {WithoutTrailingSeparator(work.root),
                                 WithoutTrailingSeparator(work.stage)};
  if (files.TypeOf(WithoutTrailingSeparator(work.backup)) == PathType::kFolder)
    paths.insert(WithoutTrailingSeparator(work.backup));
  for (const StagedEntry& entry : staged) {
    for (const std::string& path : FoldersOf(entry.path, false))
      paths.insert(work.stage + path);
    paths.insert(work.stage + entry.path);
  }
  return {paths.begin(), paths.end()};
}

// What the changes changed: the folders on both sides of each rename, and
// the backup and aside folders where files were moved into them.
std::vector<std::string> AfterChanges(Files& files, const std::string& folder,
                                      const WorkPaths& work,
                                      const std::vector<JournalStep>& steps) {
  std::set<std::string> paths;
  for (const std::string& kept : {work.backup, work.aside})
    if (files.TypeOf(WithoutTrailingSeparator(kept)) == PathType::kFolder)
      paths.insert(WithoutTrailingSeparator(kept));
  for (const JournalStep& step : steps) {
    paths.insert(Below(folder, ParentOf(step.path)));
    paths.insert(Below(work.stage, ParentOf(step.path)));
  }
  return {paths.begin(), paths.end()};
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
// still in use stays until a later run.
void ClearQuietly(Files& files, const WorkPaths& work) {
  try {
    ClearWorkFolder(files, work);
  } catch (const Failure&) {
  }
}

// The rollback of a swap that failed: every change undone and proven so,
// or the journal and what it names stay for the next start.
SwapResult RolledBack(Files& files, const std::string& folder,
                      const WorkPaths& work,
                      const std::vector<JournalStep>& made, Failure failure,
                      bool finishing) {
  SwapResult result;
  result.failure = std::move(failure);
  result.finishing = finishing;
  UndoResult undo = UndoSteps(files, folder, work, made, true);
  for (const std::string& path : undo.changed_since)
    undo.failures.push_back(Failure(ErrorKind::kOther,
                                    "Another program changed it meanwhile",
                                    "undo", path));
  result.rollback_failures = std::move(undo.failures);
  result.rollback_failures.insert(result.rollback_failures.end(),
                                  undo.unproven.begin(), undo.unproven.end());
  if (result.rollback_failures.empty()) {
    try {
      SettleWorkFolder(files, work);
    } catch (const Failure& failure) {
      result.rollback_failures.push_back(failure);
    }
  }
  result.outcome = result.rollback_failures.empty()
                       ? SwapResult::Outcome::kRolledBack
                       : SwapResult::Outcome::kRollbackIncomplete;
  return result;
}

}  // namespace

std::vector<JournalStep> PlanSwap(Files& files, const std::string& folder,
                                  const WorkPaths& work,
                                  const std::vector<StagedEntry>& staged) {
  std::vector<JournalStep> steps;
  std::set<std::string> known_folders;
  std::set<std::string> trees;  // new folders, moved in whole
  auto placed = [&](const std::string& path) {
    std::optional<FileIdentity> identity = files.IdentityOf(work.stage + path);
    if (!identity)
      throw Failure(ErrorKind::kNotFound, "The staged entry is missing",
                    "plan", path);
    return identity;
  };
  int backups = 0;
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
        JournalStep tree{JournalStep::Kind::kTree, path, 0, placed(path)};
        Contents(files, work.stage, path, "", tree.contents);
        steps.push_back(std::move(tree));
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
        steps.push_back(
            {JournalStep::Kind::kNew, entry.path, 0, placed(entry.path)});
        break;
      case PathType::kFile:
      case PathType::kLink:
        steps.push_back({JournalStep::Kind::kReplace, entry.path, ++backups,
                         placed(entry.path),
                         files.IdentityOf(folder + entry.path)});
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
    steps = PlanSwap(files, folder, work, staged);
    WriteJournal(files, work, steps);
  } catch (const Failure& failure) {
    // A journal cut short names nothing that was changed.
    result.outcome = SwapResult::Outcome::kNothingChanged;
    result.failure = failure;
    ClearQuietly(files, work);
    return result;
  }

  // First every backup, as a second name of the file it keeps; then, once
  // they, the journal and the staged files are on the disk, the changes.
  // A disk that keeps only some of what came after a flush then never
  // holds a replaced file without its backup.
  const std::optional<FileIdentity> running = RunningProgram(files);
  std::vector<bool> linked(steps.size());
  std::size_t made = 0;
  try {
    for (std::size_t i = 0; i < steps.size(); ++i)
      linked[i] = LinkBackup(files, folder, work, steps[i], running);
    files.Flush(BeforeChanges(files, work, staged));
  } catch (const Failure& failure) {
    // The installation has not changed yet; the rollback only proves so
    // and removes the backups' second names.
    SwapResult rolled =
        RolledBack(files, folder, work, steps, InStage(failure, work), false);
    if (rolled.outcome == SwapResult::Outcome::kRolledBack)
      rolled.outcome = SwapResult::Outcome::kNothingChanged;
    return rolled;
  }
  const std::map<std::string, int> files_in_trees = FilesInTrees(steps, staged);
  for (; made < steps.size(); ++made) {
    const JournalStep& step = steps[made];
    try {
      if (cancellation.Requested())
        throw Failure(ErrorKind::kCancelled, "The update was cancelled",
                      "swap");
      MakeChange(files, folder, work, step, linked[made]);
    } catch (const Failure& failure) {
      return RolledBack(files, folder, work, steps,
                        ForEntry(failure, step.path), false);
    }
    if (step.kind == JournalStep::Kind::kNew) ++result.added;
    if (step.kind == JournalStep::Kind::kTree)
      result.added += files_in_trees.at(step.path);
    if (step.kind == JournalStep::Kind::kReplace) ++result.replaced;
  }

  // Done: the changes reach the disk, then the journal becomes "done",
  // which makes the update count as installed: what the work folder still
  // holds is no longer needed. Until then it can still be undone.
  try {
    files.Flush(AfterChanges(files, folder, work, steps));
    files.Rename(work.journal, work.done);
  } catch (const Failure& failure) {
    return RolledBack(files, folder, work, steps, failure, true);
  }
  ClearQuietly(files, work);
  return result;
}

UndoResult UndoSteps(Files& files, const std::string& folder,
                     const WorkPaths& work,
                     const std::vector<JournalStep>& steps, bool trusted) {
  UndoResult result;
  const std::optional<FileIdentity> running = RunningProgram(files);
  for (auto step = steps.rbegin(); step != steps.rend(); ++step) {
    try {
      switch (UndoStep(files, folder, work, *step, running, trusted)) {
        case Undone::kNothingToDo:
          break;
        case Undone::kPutBack:
          ++result.put_back;
          break;
        case Undone::kChangedSince:
          // A damaged identity looks the same as another program's change.
          if (trusted)
            result.changed_since.push_back(step->path);
          else
            result.unproven.push_back(
                Failure(ErrorKind::kDamaged,
                        "It is not what the update put there, and the "
                        "journal does not prove what that was",
                        kUnproven, step->path));
          break;
        case Undone::kSecondName:
          result.second_names.push_back(step->backup);
          break;
      }
    } catch (const Failure& failure) {
      (failure.operation() == kUnproven ? result.unproven : result.failures)
          .push_back(ForEntry(failure, step->path));
    }
  }
  return result;
}
