// The start's look at the work folder: an update whose run died half-way
// is rolled back from its journal, as far as the disk proves each change,
// before anything else happens. The caller holds the work folder's lock.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/failure.h"
#include "platform/files.h"

struct RecoveryResult {
  enum class Outcome {
    kNothingFound,  // no work of an earlier run: it ended as it should
    kCleanedUp,     // an earlier run's work, no change made: removed
    kCompleted,     // an interrupted update had put every file in place
    kRolledBack,    // an interrupted update was undone
    kKeptAside,     // what could not be matched to its place is kept
    kFailed,        // it could not be undone now; everything stays
  };
  Outcome outcome = Outcome::kNothingFound;
  /// kFailed: the first thing that could not be done.
  std::optional<Failure> failure = std::nullopt;
  int put_back = 0;  // changes undone
  /// Files another program changed since the interrupted update (a
  /// reinstall, an edit), left as they are: the journal was out of date.
  std::vector<std::string> changed_since = {};
  /// The journal did not prove itself (damaged, cut short, unknown lines).
  bool journal_damaged = false;
  /// kKeptAside: how many files, and the folder that now holds them.
  int kept = 0;
  std::string kept_in = "";
};

/// At start, with the work folder's lock held: rolls back the update whose
/// run died after its first change, as far as the disk proves each change
/// (the identities its journal records); one that had put every file in
/// place counts as installed. Clears the work folder where
/// every change is decided; keeps what cannot be matched to its place in a
/// folder of its own ("kept-N" in the work folder), said once; leaves
/// everything in place where the system fails (the next start tries
/// again).
RecoveryResult RecoverInterruptedUpdate(Files& files,
                                        const std::string& folder);

/// True when the work folder holds anything of an earlier or another run,
/// its lock included, other than what was kept aside; throws Failure when
/// that cannot be told.
bool HasUnfinishedWork(Files& files, const std::string& folder);
