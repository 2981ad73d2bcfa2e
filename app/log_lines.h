// The run log's lines, made from what the steps of the run returned: every
// text of the log in one place, as messages.h has every box's.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/check_update_info.h"
#include "app/package_delta.h"
#include "app/run_log.h"
#include "app/settings.h"
#include "app/update_run.h"
#include "apply/apply_package.h"
#include "apply/recovery.h"
#include "apply/swap.h"
#include "base/failure.h"
#include "net/fetch.h"

/// At most this many entries left out of a package are listed one by one.
inline constexpr std::size_t kMostLoggedRefusals = 50;

/// The failure for the log: "kind: description (operation path)".
std::string FailureLogText(const Failure& failure);

/// What the start found of an interrupted update; nothing when there was
/// none.
std::vector<LogLine> RecoveryLines(const RecoveryResult& result);

/// The installed version and the document's URL from `settings_file`, or
/// that there is none.
LogLine SettingsLine(const std::string& settings_file,
                     const std::optional<Settings>& settings);

/// Each attempt of the fetch of `what` ("document", "package"): where it
/// went, the status line, the bytes and the time, and why it failed; then
/// what came of the fetch where it brought nothing.
std::vector<LogLine> FetchLines(std::string_view what,
                                const FetchResult& result);

/// What putting the package together from the earlier one did: each
/// request, then what it reused and fetched, or why the whole package is
/// downloaded instead; nothing where there was no earlier package.
std::vector<LogLine> DeltaLines(const DeltaResult& delta);

/// The package put together from the earlier one failed its signature or
/// its data: it is fetched whole.
LogLine AssembledRefusedLine();

/// The document's version against `installed_version`, the lines of the
/// document that were used and, for a newer version, where the package
/// comes from.
std::vector<LogLine> VerdictLines(const UpdateVerdict& verdict,
                                  std::string_view installed_version);

/// The signature check: not made (`checked` false), passed, or the reason
/// for the refusal.
LogLine SignatureLine(bool checked, const std::optional<std::string>& refusal);

/// What applying the package did: entries staged, added and replaced, each
/// entry left out, and what failed or was rolled back, with the reasons.
std::vector<LogLine> ApplyLines(const ApplyReport& report);

/// The work folder's lock: held by another updater (`failure` null), so
/// that this run changes nothing, or not to be taken at all.
LogLine FolderLockLine(const Failure* failure);

/// A box with `text` that could not be shown.
LogLine BoxNotShownLine(const std::string& text, const Failure& failure);

/// A failure that no step handled, which abandons the run.
LogLine FailureLine(const Failure& failure);

/// The main program's command line as it is started.
LogLine LaunchLine(const std::string& command_line);

/// Why the main program could not be started.
LogLine LaunchFailedLine(const Failure& failure);

/// How the run ended.
LogLine EndLine(Ending ending);
