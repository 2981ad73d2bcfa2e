// Putting a staged update in place, all or nothing: the changes are planned
// and written to a journal that is on the disk before the first of them;
// a change that fails rolls every earlier one back, and the journal lets the
// next start roll back a run that died half-way (recovery.h).
//
// The changes, and how each is undone:
//   new P      stage/P -> P                  undo: remove P where it is
//                                            still the file placed
//   replace P  P gets the second name        undo: backup/N over P where
//              backup/N, then stage/P        backup/N is the file replaced
//              replaces P in one step        and P is the file placed or
//                                            missing
//   tree P     stage/P -> P, a folder the    undo: P -> stage/P where P is
//              installation lacks, with      still the folder placed
//              everything below it
// Only renames and second names on one volume, never copies, so that P
// names the old or the new file at every moment. Every backup is made, and
// on the disk with the journal, before the first change. Three cases leave
// P without a file between two renames: a file system without second names,
// where P is renamed to backup/N; the running updater's own file where the
// system cannot replace a running program (Windows), which is renamed to
// backup/N too; and a file another program holds there, whose name moves to
// aside/N. Every undo first checks what is at both of its paths (the
// identities the journal records), never removes a file it cannot prove the
// update put there, and never follows a link below the installation
// folder. The journal's renaming to "done" is the moment the update counts
// as installed; the work folder is cleared afterwards.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "apply/journal.h"
#include "apply/stage.h"
#include "apply/work_folder.h"
#include "base/failure.h"
#include "platform/cancellation.h"
#include "platform/files.h"

struct SwapResult {
  enum class Outcome {
    kInstalled,           // every staged entry is in place
    kNothingChanged,      // it failed before the first change
    kRolledBack,          // a change failed; every earlier one was undone
    kRollbackIncomplete,  // ... and some could not be: the journal stays
  };
  Outcome outcome = Outcome::kInstalled;
  /// What stopped the swap; its path is the entry's install path, or that
  /// of the journal or a work folder where one of those failed.
  std::optional<Failure> failure;
  /// It stopped when the update was to count as done: every file was in
  /// place, but what was written could not be flushed or the journal not
  /// removed.
  bool finishing = false;
  /// What could not be undone, or not proven undone.
  std::vector<Failure> rollback_failures;
  int added = 0;
  int replaced = 0;
};

/// The changes that put `staged` into `folder`: new files, replaced files
/// and the folders the installation lacks, each moved in whole with what
/// the package puts below it, in the order of the package, with the
/// identities of what each puts in place and replaces. Throws Failure
/// (path: the entry) where the installation has a folder for a file of the
/// package, or something other than a folder (a link) for one of its
/// folders.
std::vector<JournalStep> PlanSwap(Files& files, const std::string& folder,
                                  const WorkPaths& work,
                                  const std::vector<StagedEntry>& staged);

/// Plans, journals and makes the changes; see the top of this file. A
/// cancellation requested before a change undoes those made, as a failure
/// does (kRolledBack with a cancelled failure).
SwapResult SwapIn(Files& files, Cancellation& cancellation,
                  const std::string& folder, const WorkPaths& work,
                  const std::vector<StagedEntry>& staged);

/// What undoing a list of changes did.
struct UndoResult {
  int put_back = 0;  // changes undone
  /// Paths that another program changed since the update's change (a
  /// reinstall, an edit): left as they are.
  std::vector<std::string> changed_since;
  /// Backups (by number) that are only a second name of the file still at
  /// its place: the change was not made, and they may go.
  std::vector<int> second_names;
  /// What could not be undone now, each with the step's path: a failure of
  /// the system, which a later try may not meet.
  std::vector<Failure> failures;
  /// What no try can undo, each with the step's path: a state that proves
  /// nothing (a backup that is not the file replaced, one that is missing,
  /// a path through a link).
  std::vector<Failure> unproven;
};

/// Undoes `steps`, last first, each only as far as the disk proves it made.
/// Where they are not `trusted` (read from a journal that failed its
/// check), a replaced file whose place is empty is left unproven: its path
/// may be the damage.
UndoResult UndoSteps(Files& files, const std::string& folder,
                     const WorkPaths& work,
                     const std::vector<JournalStep>& steps, bool trusted);
