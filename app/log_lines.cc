// The run log's lines, made from what the steps of the run returned.
#include "app/log_lines.h"

namespace {

// The quotes make an empty value visible in the log as "" and show where blanks at either end
// belong to the value.
std::string Quoted(std::string_view text) {
  std::string quoted(1, '"');
  quoted.append(text);
  quoted += '"';
  return quoted;
}

// Where an attempt went: the host, or else the address, and the port.
std::string PeerText(const TcpPeer& peer) {
  return (peer.host.empty() ? peer.address : peer.host) + ":" +
         std::to_string(peer.port);
}

// Where a request went: the peer and the proxy it went through, if any.
std::string RouteText(const TcpPeer& peer,
                      const std::optional<TcpPeer>& proxy) {
  // The proxy, when there is one, follows the destination: "server:80 through the proxy
  // gate:8080".
  return PeerText(peer) +
         (proxy ? " through the proxy " + PeerText(*proxy) : "");
}

std::string RedirectText(const Redirect& redirect) {
  return RouteText(redirect.peer, redirect.proxy) + " " +
         Quoted(redirect.status_line) + " redirects to " + redirect.to;
}

// Builds one attempt's text from fixed parts (route, status line, body size, duration), then adds
// the notes that apply. FetchLines and DeltaLines both use it, so a change here alters both kinds
// of line.
std::string AttemptText(const Attempt& attempt) {
  std::string text =
      RouteText(attempt.peer, attempt.proxy) + " " +
      (attempt.status_line.empty() ? std::string("no status line")
                                   : Quoted(attempt.status_line)) +
      ", " + std::to_string(attempt.body_bytes) + " bytes in " +
      std::to_string(attempt.duration_ms) + " ms";
  // The value is the reason for starting over, and the optional is tested before it is read. This
  // note and the next are independent of each other.
  if (attempt.resume_refused)
    text += ", started over: " + *attempt.resume_refused;
  // Zero means that no kept bytes were continued from, so nothing is said about resuming.
  if (attempt.resumed_at > 0)
    text += ", went on after the " + std::to_string(attempt.resumed_at) +
            " bytes kept";
  // Comes last because the failure text may be long and carry its own operation and path in
  // brackets.
  if (attempt.failure) text += ", failed: " + FailureLogText(*attempt.failure);
  return text;
}

// The document's lines whose values the run used.
std::string UsedLines(const UpdateDocument& document) {
  std::string names;
  // Skips empty values and puts a comma only before the second and later names. A document with
  // just a version and a signature gives "Version, Signature".
  const auto add = [&](const std::string& value, const char* name) {
    if (value.empty()) return;
    if (!names.empty()) names += ", ";
    names += name;
  };
  add(document.version, "Version");
  add(document.update_url, "UpdateURL");
  add(document.fallback_address, "Details");
  add(document.signature, "Signature");
  // With no value at all the word "none" keeps the log line from ending after its colon.
  return names.empty() ? "none" : names;
}

// What came of applying the package, with the reason where it failed.
LogLine ApplyOutcomeLine(const ApplyReport& report) {
  using Outcome = ApplyReport::Outcome;
  // Built before the switch because two results use it: a completed installation and a rollback
  // that succeeded.
  const std::string counts = "staged " + std::to_string(report.staged) +
                             ", added " + std::to_string(report.added) +
                             ", replaced " + std::to_string(report.replaced);
  // The failure is optional in the report, so a replacement text stands in for it; dereferencing
  // an empty optional would be undefined behaviour.
  const std::string why = report.failure ? FailureLogText(*report.failure)
                                         : std::string("no reason given");
  // Each outcome but kApplied returns its own line. There is no default branch, so compilers that
  // check enum switches can point out an outcome added later; until it gets a case, it would fall
  // through to the "installed" line below.
  switch (report.outcome) {
    case Outcome::kApplied:
      break;
    case Outcome::kPackageMissing:
      return {LogLevel::kError,
              "apply: the package is missing; nothing installed"};
    case Outcome::kPackageUnreadable:
      return {LogLevel::kError,
              "apply: the package is no readable ZIP archive: " + why +
                  "; nothing installed"};
    case Outcome::kFolderNotEntered:
      return {LogLevel::kError,
              "apply: the folder cannot be made current; nothing installed"};
    // Names both the bytes needed and the bytes free, so the log shows how much room is lacking:
    // 5000 needed and 3000 free means 2000 short.
    case Outcome::kNoSpace:
      return {LogLevel::kError,
              "apply: needs " + std::to_string(report.needed) + " bytes, " +
                  std::to_string(report.free) + " are free; nothing installed"};
    case Outcome::kNotInstalled:
      return {LogLevel::kError,
              "apply: not installed, " + why + "; nothing installed"};
    case Outcome::kRolledBack:
      return {LogLevel::kError, "apply: rolled back, " + why +
                                    "; every changed file was put back (" +
                                    counts + ")"};
    case Outcome::kRollbackIncomplete:
      return {LogLevel::kError, "apply: rollback incomplete, " + why +
                                    "; the next start tries again"};
    // A warning, where the other unsuccessful outcomes are errors.
    case Outcome::kCancelled:
      return {LogLevel::kWarning, "apply: cancelled; nothing changed"};
  }
  // Reached through kApplied, for example "apply: installed; staged 3, added 1, replaced 2".
  return {LogLevel::kInfo, "apply: installed; " + counts};
}

}  // namespace

// Gives the kind and message, then the operation and path in brackets where known. With message
// "Host not found", operation "open" and path "u.zip" the text after the kind is "Host not found
// (open u.zip)". Most lines in this log that report a failure take their wording from here.
std::string FailureLogText(const Failure& failure) {
  std::string text =
      std::string(KindName(failure.kind())) + ": " + failure.what();
  // With neither operation nor path the brackets are dropped altogether.
  if (!failure.operation().empty() || !failure.path().empty()) {
    std::string where = failure.operation();
    // The blank is needed only between two parts; with just one of them it would leave a stray
    // space inside the bracket.
    if (!where.empty() && !failure.path().empty()) where += " ";
    text += " (" + where + failure.path() + ")";
  }
  return text;
}

// Gives up to three lines in a fixed order: a damaged journal, files changed since, then the
// outcome. When there was nothing to recover and no file had changed, the result is empty and the
// log stays silent.
std::vector<LogLine> RecoveryLines(const RecoveryResult& result) {
  using Outcome = RecoveryResult::Outcome;
  std::vector<LogLine> lines;
  // Damage is left unmentioned when nothing was found, since the line speaks of changes being
  // undone.
  if (result.journal_damaged && result.outcome != Outcome::kNothingFound)
    lines.push_back({LogLevel::kWarning,
                     "recovery: the journal of an interrupted update failed "
                     "its check; each change was undone only as far as the "
                     "files on the disk prove it was made"});
  // Lists the paths up to kMostLoggedRefusals and marks a longer list with ", ...". The number in
  // the message is the full count, not the count of paths shown.
  if (!result.changed_since.empty()) {
    std::string paths;
    for (std::size_t i = 0;
         i < result.changed_since.size() && i < kMostLoggedRefusals; ++i)
      paths += (i ? ", " : "") + result.changed_since[i];
    if (result.changed_since.size() > kMostLoggedRefusals) paths += ", ...";
    lines.push_back(
        {LogLevel::kWarning,
         "recovery: the journal of an interrupted update is out of date and "
         "was set aside: " +
             std::to_string(result.changed_since.size()) +
             " files were changed since (a reinstall, an edit) and were left "
             "as they are: " +
             paths});
  }
  switch (result.outcome) {
    case Outcome::kNothingFound:
      break;
    case Outcome::kCleanedUp:
      lines.push_back({LogLevel::kInfo,
                       "recovery: what an earlier run left in the work "
                       "folder was removed"});
      break;
    // A warning although the update counts as installed, because the run that made it was
    // interrupted.
    case Outcome::kCompleted:
      lines.push_back({LogLevel::kWarning,
                       "recovery: an interrupted update had put every file "
                       "in place; it counts as installed"});
      break;
    case Outcome::kRolledBack:
      lines.push_back({LogLevel::kWarning,
                       "recovery: an interrupted update was rolled back, " +
                           std::to_string(result.put_back) +
                           " changes undone"});
      break;
    // The one outcome that names a folder: it tells the reader where the files moved aside and the
    // journal can be found.
    case Outcome::kKeptAside:
      lines.push_back({LogLevel::kError,
                       "recovery: an interrupted update could not be undone "
                       "completely; " +
                           std::to_string(result.kept) +
                           " files it had moved aside and its journal are "
                           "kept in " +
                           result.kept_in});
      break;
    // The failure is optional here too, so its text is read only after a test.
    case Outcome::kFailed:
      lines.push_back(
          {LogLevel::kError,
           "recovery: an interrupted update could not be undone now, "
           "everything stays for the next start: " +
               (result.failure ? FailureLogText(*result.failure)
                               : std::string("no reason given"))});
      break;
  }
  return lines;
}

// An empty optional stands for a settings file that was not found, which is a warning. Otherwise
// the line gives the installed version and the document's address, the two values the check starts
// from.
LogLine SettingsLine(const std::string& settings_file,
                     const std::optional<Settings>& settings) {
  if (!settings)
    return {LogLevel::kWarning,
            "settings: " + settings_file + " not found; nothing to check"};
  return {LogLevel::kInfo, "settings: installed version " +
                               Quoted(settings->installed_version) +
                               ", document " + settings->document_url};
}

// Follows the order of events: the dropped user name first, then each attempt with its redirects,
// the final result and last the bytes kept. `what` starts each line, so the same function can
// serve different downloads.
std::vector<LogLine> FetchLines(std::string_view what,
                                const FetchResult& result) {
  std::vector<LogLine> lines;
  if (result.user_info_dropped)
    lines.push_back({LogLevel::kWarning,
                     std::string(what) +
                         ": the user name and password in the address were "
                         "left out, they are never sent"});
  for (std::size_t i = 0; i < result.attempts.size(); ++i) {
    const Attempt& attempt = result.attempts[i];
    // Attempts are counted from 1 in the log: index 0 becomes "attempt 1". Redirect lines carry
    // the same name as their attempt, which keeps them together.
    const std::string name =
        std::string(what) + " attempt " + std::to_string(i + 1) + ": ";
    for (const Redirect& redirect : attempt.redirects)
      lines.push_back({LogLevel::kInfo, name + RedirectText(redirect)});
    // A failed attempt is only a warning, because another may still succeed; the error, if any,
    // comes from the result below.
    lines.push_back({attempt.failure ? LogLevel::kWarning : LogLevel::kInfo,
                     name + AttemptText(attempt)});
  }
  // At most one of these lines is added. A local storage failure is tested first, then a stop by
  // the user, so neither is also reported as "received from neither address". A completed download
  // adds none of them.
  if (result.local_failure)
    lines.push_back(
        {LogLevel::kError, std::string(what) + ": cannot be stored here: " +
                               FailureLogText(*result.local_failure)});
  else if (result.stopped)
    lines.push_back({LogLevel::kWarning,
                     std::string(what) +
                         ": the user stopped the download; nothing was "
                         "installed"});
  else if (!result.completed())
    lines.push_back({LogLevel::kError,
                     std::string(what) + ": received from neither address"});
  // Stands outside the chain above, so it can follow a stop or a failure and tell where the next
  // download goes on.
  if (result.kept)
    lines.push_back({LogLevel::kInfo,
                     std::string(what) + ": the first " +
                         std::to_string(result.kept->first) + " of " +
                         std::to_string(result.kept->total) +
                         " bytes are kept; the next download goes on from "
                         "there"});
  return lines;
}

std::vector<LogLine> DeltaLines(const DeltaResult& delta) {
  std::vector<LogLine> lines;
  // No attempt to reuse the earlier package means no lines at all, rather than a line about giving
  // up.
  if (!delta.tried) return lines;
  // Each request is logged as a "package part" counted from 1, with its redirects in front of it
  // as in FetchLines.
  for (std::size_t i = 0; i < delta.requests.size(); ++i) {
    const Attempt& request = delta.requests[i];
    for (const Redirect& redirect : request.redirects)
      lines.push_back({LogLevel::kInfo, "package part " +
                                            std::to_string(i + 1) + ": " +
                                            RedirectText(redirect)});
    lines.push_back({request.failure ? LogLevel::kWarning : LogLevel::kInfo,
                     "package part " + std::to_string(i + 1) + ": " +
                         AttemptText(request)});
  }
  // Exactly one closing line follows: assembled, stopped or given up. Giving up is only
  // information, because the whole package is downloaded instead. The request count in the first
  // case includes all requests listed above, failed ones too.
  if (delta.assembled)
    lines.push_back(
        {LogLevel::kInfo,
         "package: put together from the earlier package: reused " +
             std::to_string(delta.entries_reused) + " of " +
             std::to_string(delta.entries) + " entries (" +
             std::to_string(delta.bytes_reused) + " bytes), fetched " +
             std::to_string(delta.bytes_fetched) + " bytes in " +
             std::to_string(delta.requests.size()) + " requests"});
  else if (delta.stopped)
    lines.push_back({LogLevel::kWarning,
                     "package: the user stopped the download; nothing was "
                     "installed"});
  else
    lines.push_back({LogLevel::kInfo,
                     "package: not put together from the earlier package (" +
                         delta.given_up +
                         "); the whole package is downloaded"});
  return lines;
}

// A warning and not an error, since the run goes on with a full download.
LogLine AssembledRefusedLine() {
  return {LogLevel::kWarning,
          "package: what was put together from the earlier package is not "
          "the package; the whole package is downloaded"};
}

// The first line is always present and compares the two versions, for example: document: version
// "3.0" is newer than "2.9"; lines used: Version, Details.
std::vector<LogLine> VerdictLines(const UpdateVerdict& verdict,
                                  std::string_view installed_version) {
  std::vector<LogLine> lines = {
      {LogLevel::kInfo,
       "document: version " + Quoted(verdict.document.version) +
           (verdict.newer ? " is newer than " : " is not newer than ") +
           Quoted(installed_version) +
           "; lines used: " + UsedLines(verdict.document)}};
  // The addresses are logged only for a newer version, even though the document may have replaced
  // them in either case.
  if (verdict.newer)
    lines.push_back(
        {LogLevel::kInfo, "package: " + verdict.addresses.package_url +
                              ", second address " +
                              verdict.addresses.fallback_address});
  return lines;
}

// `checked` decides first, so `refusal` is ignored when no key is known. After a check an empty
// `refusal` means the signature is valid, and a value is the reason against it.
LogLine SignatureLine(bool checked, const std::optional<std::string>& refusal) {
  if (!checked)
    return {LogLevel::kInfo,
            "signature: not checked, the program knows no publisher's key"};
  if (!refusal) return {LogLevel::kInfo, "signature: valid"};
  return {LogLevel::kError,
          "signature: refused, " + *refusal + "; the package was deleted"};
}

// Lists the refused entries first, then the source of the staged files, and ends with the outcome,
// which is added for each report.
std::vector<LogLine> ApplyLines(const ApplyReport& report) {
  std::vector<LogLine> lines;
  for (std::size_t i = 0; i < report.refused.size() && i < kMostLoggedRefusals;
       ++i)
    lines.push_back(
        {LogLevel::kWarning, "apply: left out " + report.refused[i]});
  // Together with the loop above this bounds the list: three entries over the limit give the full
  // number of single lines and one more saying "3 more, not listed".
  if (report.refused.size() > kMostLoggedRefusals)
    lines.push_back(
        {LogLevel::kWarning,
         "apply: left out " +
             std::to_string(report.refused.size() - kMostLoggedRefusals) +
             " more, not listed"});
  // kNone adds nothing; the other two tell whether the files unpacked during the download were
  // used, and if not, why.
  switch (report.stream) {
    case ApplyReport::Stream::kNone:
      break;
    case ApplyReport::Stream::kUsed:
      lines.push_back({LogLevel::kInfo,
                       "apply: staged from what was unpacked while "
                       "downloading"});
      break;
    case ApplyReport::Stream::kNotUsed:
      lines.push_back({LogLevel::kInfo,
                       "apply: staged from the complete package, as the "
                       "stream could not be used: " +
                           report.stream_not_used});
      break;
  }
  lines.push_back(ApplyOutcomeLine(report));
  return lines;
}

// The pointer separates two situations. With a failure the lock itself could not be taken and the
// run goes on without it; null means another updater holds the installation and this run changes
// nothing.
LogLine FolderLockLine(const Failure* failure) {
  if (failure)
    return {LogLevel::kWarning,
            "lock: the work folder cannot be locked, going on without: " +
                FailureLogText(*failure)};
  return {LogLevel::kWarning,
          "lock: another updater is changing this installation; this run "
          "changes nothing"};
}

// Puts the box's text into the log along with the reason, so the message is still recorded when
// the user never saw it.
LogLine BoxNotShownLine(const std::string& text, const Failure& failure) {
  return {LogLevel::kWarning,
          "box: \"" + text + "\" could not be shown: " +
              FailureLogText(failure)};
}

LogLine FailureLine(const Failure& failure) {
  return {LogLevel::kError, "failure: " + FailureLogText(failure)};
}

LogLine LaunchLine(const std::string& command_line) {
  return {LogLevel::kInfo, "launch: " + command_line};
}

LogLine LaunchFailedLine(const Failure& failure) {
  return {LogLevel::kError, "launch: failed, " + FailureLogText(failure)};
}

// Closes the log with the ending and its exit code, which is worked out once from ExitCode and
// appended to each text.
LogLine EndLine(Ending ending) {
  const std::string code =
      " (exit code " + std::to_string(ExitCode(ending)) + ")";
  switch (ending) {
    case Ending::kRefused:
      return {LogLevel::kInfo,
              "end: refused, another copy is running" + code};
    // Leaves the switch for the shared return at the end, the plain success line; the other
    // endings return their own.
    case Ending::kLaunched:
      break;
    case Ending::kNotLaunched:
      return {LogLevel::kError,
              "end: the main program could not be started" + code};
    // A warning, because the updater is still open at this point and no main program was started.
    case Ending::kAbandoned:
      return {LogLevel::kWarning,
              "end: abandoned, the updater stays open until it is closed" +
                  code};
    case Ending::kCancelled:
      return {LogLevel::kWarning, "end: cancelled" + code};
  }
  return {LogLevel::kInfo, "end: launched" + code};
}
