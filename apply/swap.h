// Putting a staged update in place, all or nothing: the changes are planned
// and written to a journal that is on the disk before the first of them;
// a change that fails rolls every earlier one back, and the journal lets the
// next start roll back a run that died half-way.
//
// The order of the changes, and how each is undone:
//   folder P   create the folder P           undo: remove P when empty
//              (only in journals of earlier versions)
//   new P      stage/P -> P                  undo: remove P
//   replace P  P -> backup/P, stage/P -> P   undo: remove P where
//                                            backup/P exists, then
//                                            backup/P -> P
//   tree P     stage/P -> P, a folder the    undo: P -> stage/P where
//              installation lacks, with      stage/P is gone
//              everything below it
// Only renames on one volume, never copies. Undoing asks the disk what
// happened, so it may be repeated after any interruption. The journal's
// removal is the moment the update counts as done; the work folder is
// cleared afterwards, and what is still in use then (the old updater on
// Windows) at the next start.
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
    kNothingChanged,      // the plan failed before the first change
    kRolledBack,          // a change failed; every earlier one was undone
    kRollbackIncomplete,  // ... and some could not be: the journal stays
  };
  Outcome outcome = Outcome::kInstalled;
  /// What stopped the swap; its path is the entry's install path.
  std::optional<Failure> failure;
  /// What could not be undone.
  std::vector<Failure> rollback_failures;
  int added = 0;
  int replaced = 0;
};

/// The changes that put `staged` into `folder`: new files, replaced files
/// and the folders the installation lacks, each moved in whole with what
/// the package puts below it, in the order of the package. Throws Failure
/// (path: the entry) where the installation has a folder for a file of the
/// package, or something other than a folder for one of its folders.
std::vector<JournalStep> PlanSwap(Files& files, const std::string& folder,
                                  const std::vector<StagedEntry>& staged);

/// Plans, journals and makes the changes; see the top of this file. A
/// cancellation requested before a change undoes those made, as a failure
/// does (kRolledBack with a cancelled failure).
SwapResult SwapIn(Files& files, Cancellation& cancellation,
                  const std::string& folder, const WorkPaths& work,
                  const std::vector<StagedEntry>& staged);

/// Undoes the `steps` that were made, last first; returns what could not
/// be undone.
std::vector<Failure> RollBack(Files& files, const std::string& folder,
                              const WorkPaths& work,
                              const std::vector<JournalStep>& steps);

struct RecoveryResult {
  enum class Outcome {
    kNothingFound,  // no work folder: the last run ended as it should
    kCleanedUp,     // a work folder without a complete journal, removed
    kRolledBack,    // an interrupted update was undone
    kFailed,        // it could not be undone (all of it); the journal stays
  };
  Outcome outcome = Outcome::kNothingFound;
  std::optional<Failure> failure;
};

/// At start: rolls back an update whose run died after its first change
/// and removes what a run left in the work folder.
RecoveryResult RecoverInterruptedUpdate(Files& files,
                                        const std::string& folder);
