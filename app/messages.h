// Every text the run shows the user, in one place.
#pragma once

#include <string>
#include <vector>

#include "apply/apply_package.h"
#include "apply/recovery.h"
#include "apply/swap.h"

/// The application title: the taskbar entry and the caption of the run's
/// own boxes.
inline constexpr char kApplicationTitle[] = "Update";
/// The announcement before the package download.
inline constexpr char kUpdateStartText[] = "Update Start.";
/// The box after both attempts of a download failed.
inline constexpr char kServerErrorCaption[] = "Error";
inline constexpr char kServerErrorText[] = "Update Sever Error.";

/// The failure box's text: a "." is appended when the last character sorts
/// after "." (so a text ending in "." or "!" stays as it is).
std::string FailureBoxText(const std::string& description);

/// The boxes that tell what applying the package at `package_file` into
/// `folder` could not do, in order; none when it did everything.
std::vector<std::string> ApplyReportTexts(const ApplyReport& report,
                                          const std::string& package_file,
                                          const std::string& folder);

/// The box for a package that could not be written to `package_file` in
/// `folder` while it downloaded (`failure`: a full disk, no right).
std::string LocalDownloadText(const Failure& failure,
                              const std::string& package_file,
                              const std::string& folder);

/// The box for an interrupted update that could not be undone at start;
/// none for every other outcome.
std::optional<std::string> RecoveryText(const RecoveryResult& result);

/// The box for a main program `program` that could not be started.
std::string NotLaunchedText(const std::string& program, const Failure& failure);

/// The box for a package that failed its signature check for `reason`.
std::string UnverifiedPackageText(const std::string& reason);
