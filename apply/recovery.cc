// The start's look at the work folder.
#include "apply/recovery.h"

#include <set>

#include "apply/file_tree.h"
#include "apply/journal.h"
#include "apply/swap.h"
#include "apply/work_folder.h"

namespace {

using Outcome = RecoveryResult::Outcome;

// The names in `folder`, none where it does not exist.
std::vector<std::string> NamesIn(Files& files, const std::string& folder) {
  if (files.TypeOf(WithoutTrailingSeparator(folder)) == PathType::kNone)
    return {};
  return files.ListFolder(WithoutTrailingSeparator(folder));
}

// The files below `folder` (journals of version 1 kept the backups' own
// paths), by their paths relative to it.
void FilesBelow(Files& files, const std::string& folder,
                const std::string& relative, std::vector<std::string>& found) {
  for (const std::string& name : NamesIn(files, folder + relative)) {
    const std::string path = relative + name;
    if (files.TypeOf(folder + path) == PathType::kFolder)
      FilesBelow(files, folder, path + "/", found);
    else
      found.push_back(path);
  }
}

// Moves the journal and every backup no change accounts for to a folder of
// their own in the work folder; returns its path.
std::string KeepAside(Files& files, const WorkPaths& work) {
  std::string kept;
  for (int n = 1;; ++n) {
    kept = work.root + kKeptPrefix + std::to_string(n);
    if (files.TypeOf(kept) == PathType::kNone) break;
  }
  files.CreateFolder(kept, 0700);
  if (files.TypeOf(work.journal) != PathType::kNone)
    files.Rename(work.journal, kept + "/journal");
  if (files.TypeOf(WithoutTrailingSeparator(work.backup)) != PathType::kNone)
    files.Rename(WithoutTrailingSeparator(work.backup), kept + "/backup");
  return kept;
}

// True when the file or folder each change puts in place is there: the
// update was complete, though it did not yet count as installed.
bool EveryChangeMade(Files& files, const std::string& folder,
                     const std::vector<JournalStep>& steps) {
  for (const JournalStep& step : steps)
    if (!step.placed || files.IdentityOf(folder + step.path) != step.placed)
      return false;
  return true;
}

// True when nothing shows that the changes of `steps` had begun: no
// backup, nothing moved aside, and none of their targets the file or folder
// the swap would put there.
bool NothingBegun(Files& files, const std::string& folder,
                  const WorkPaths& work,
                  const std::vector<JournalStep>& steps) {
  if (!NamesIn(files, work.backup).empty() ||
      !NamesIn(files, work.aside).empty())
    return false;
  for (const JournalStep& step : steps)
    if (step.placed && files.IdentityOf(folder + step.path) == step.placed)
      return false;
  return true;
}

}  // namespace

bool HasUnfinishedWork(Files& files, const std::string& folder) {
  const WorkPaths work = WorkPathsIn(folder);
  if (files.TypeOf(WithoutTrailingSeparator(work.root)) == PathType::kNone)
    return false;
  // An empty work folder, or one with a lock alone (an updater that was
  // killed leaves it behind, or one that runs now holds it), is work to
  // look at as well.
  const std::vector<std::string> names = NamesIn(files, work.root);
  for (const std::string& name : names)
    if (!name.starts_with(kKeptPrefix)) return true;
  return names.empty();
}

RecoveryResult RecoverInterruptedUpdate(Files& files,
                                        const std::string& folder) {
  const WorkPaths work = WorkPathsIn(folder);
  RecoveryResult result;
  try {
    if (files.TypeOf(WithoutTrailingSeparator(work.root)) == PathType::kNone)
      return result;
    // A folder with no more than a lock (this run's) and what was kept:
    // nothing to recover, only an empty folder to remove.
    bool work_left = false;
    for (const std::string& name : NamesIn(files, work.root))
      work_left = work_left || (name != "lock" && !name.starts_with(kKeptPrefix));
    if (!work_left) {
      ClearWorkFolder(files, work);
      return result;
    }
    Journal journal;
    result.outcome = Outcome::kCleanedUp;
    // Settled, and stopped while clearing what it no longer needed, or
    // what was in use then.
    if (files.TypeOf(work.done) != PathType::kNone) {
      SettleWorkFolder(files, work);
      return result;
    }
    if (files.TypeOf(work.journal) != PathType::kNone)
      journal = ReadJournal(files.ReadFile(work.journal), files.WindowsNames());
    else
      journal.intact = true;  // no change was begun without one
    result.journal_damaged = !journal.intact;
    // A journal without its end whose run made no backup and put nothing
    // in place was cut by that run's end while it was written: no change
    // had begun.
    if (!journal.complete && NothingBegun(files, folder, work, journal.steps)) {
      result.journal_damaged = false;
      SettleWorkFolder(files, work);
      return result;
    }
    if (journal.intact && EveryChangeMade(files, folder, journal.steps)) {
      result.outcome = Outcome::kCompleted;
      SettleWorkFolder(files, work);
      return result;
    }

    UndoResult undo =
        UndoSteps(files, folder, work, journal.steps, journal.intact);
    result.put_back = undo.put_back;
    result.changed_since = undo.changed_since;
    if (!undo.failures.empty()) {
      // Nothing more is decided now: everything stays for the next start.
      result.outcome = Outcome::kFailed;
      result.failure = undo.failures.front();
      return result;
    }
    // What is left in the backup is a second name of a file still in place,
    // belongs to a change that another program overtook, or to none that
    // could be read: only the former two may go, the second only where the
    // journal proves itself (a damaged identity would make the file the
    // update placed look like another program's).
    std::set<std::string> settled;
    for (const JournalStep& step : journal.steps)
      if (step.backup > 0 && journal.intact)
        for (const std::string& path : undo.changed_since)
          if (path == step.path) settled.insert(std::to_string(step.backup));
    for (int number : undo.second_names) settled.insert(std::to_string(number));
    std::vector<std::string> backups;
    FilesBelow(files, work.backup, "", backups);
    int unmatched = 0;
    for (const std::string& name : backups)
      if (!settled.count(name)) ++unmatched;
    if (unmatched > 0 || journal.unreadable > 0 || !undo.unproven.empty()) {
      result.outcome = Outcome::kKeptAside;
      result.kept = unmatched;
      result.journal_damaged = result.journal_damaged || !undo.unproven.empty();
      result.kept_in = KeepAside(files, work);
    } else {
      result.outcome =
          result.put_back > 0 ? Outcome::kRolledBack : Outcome::kCleanedUp;
    }
    SettleWorkFolder(files, work);
  } catch (const Failure& failure) {
    result.outcome = Outcome::kFailed;
    result.failure = failure;
  }
  return result;
}
