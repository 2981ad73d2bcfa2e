// Fetching only what changed: the new package is put together from the
// stretches of it that the server sends and the entries' data that the
// package fetched the time before already holds, and it is used only once
// it is provably the new package's layout.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "net/fetch.h"
#include "net/progress_display.h"
#include "platform/files.h"

/// Where the package fetched the time before is kept, beside the package
/// file, while the run's document fetch empties the package file.
std::string EarlierPackageFile(const std::string& package_file);

/// Keeps what the package file holds, when it holds anything, as the
/// earlier package in place of the one kept before. Never throws: without
/// it, the next package is fetched whole.
void KeepEarlierPackage(Files& files, const std::string& package_file);

/// What fetching the package from the earlier one did.
struct DeltaResult {
  /// An earlier package was there to start from.
  bool tried = false;
  /// The package file now holds the new package, put together.
  bool assembled = false;
  /// The user closed the progress window: nothing is left of the attempt.
  bool stopped = false;
  /// Why the whole package is downloaded instead, when it was tried and
  /// neither assembled nor stopped.
  std::string given_up;
  /// The requests it made, in order: the package's end, then the stretches.
  std::vector<Attempt> requests;
  std::size_t entries = 0;  // in the new package
  std::size_t entries_reused = 0;
  std::int64_t bytes_fetched = 0;  // the bodies of the requests
  std::int64_t bytes_reused = 0;   // taken from the earlier package
};

/// Fetches the package at `url` into `package_file` as the stretches that
/// differ from the earlier package (PlanDelta): first the package's last
/// bytes (its directory), then each stretch to fetch with Range and the
/// validator of the first answer in If-Range (a request that the host does
/// not answer at all is made once more to `fallback_address`, and so is
/// every later one), while the reused data is
/// copied from the earlier package, in order, into a file beside it. Every
/// byte goes to the progress display and to `tap` (restarted first) in the
/// package's order. Only when the file put together has the new
/// directory, and each reused entry's data starts where it was planned,
/// does it replace `package_file`. Anything else (no earlier package, a
/// part of a download kept for `url`, an answer that is not exactly the
/// part asked for, a package changed on the server, a failed request or
/// write) gives up, leaves nothing behind and says why. Throws Failure
/// only when the run is cancelled.
DeltaResult FetchPackageDelta(Transfer& transfer, Files& files,
                              ProgressDisplay& progress,
                              const std::string& package_file,
                              const std::string& url,
                              const std::string& fallback_address,
                              PackageTap* tap);
