// One run of the updater: the story of an update, told top to bottom.
#include "app/update_run.h"

#include <new>

#include "app/log_lines.h"
#include "app/messages.h"
#include "app/package_delta.h"
#include "app/process_control.h"
#include "app/settings.h"
#include "apply/apply_package.h"
#include "apply/browser_step.h"
#include "apply/package_check.h"
#include "apply/package_signature.h"
#include "apply/recovery.h"
#include "apply/streaming_stage.h"
#include "apply/swap.h"
#include "apply/work_folder.h"
#include "base/failure.h"
#include "net/fetch.h"
#include "net/progress_display.h"

namespace {

// Hands the package's bytes, as they are written, to the stream that
// unpacks them and, where the package's signature is checked, to its hash.
class UnpackWhileDownloading : public PackageTap {
 public:
  UnpackWhileDownloading(StreamingStage& stage, Sha256* hash)
      : stage_(stage), hash_(hash) {}

  void Restart() override {
    stage_.Restart();
    if (hash_) hash_->Reset();
  }
  void Take(std::string_view bytes) override {
    stage_.Take(bytes);
    if (hash_) hash_->Add(bytes);
  }

 private:
  StreamingStage& stage_;
  Sha256* hash_;
};

// A package that cannot have been the server's: it does not read as an
// archive, or an entry's data is not what its directory says, and nothing
// of the installation changed.
bool ProvedDamaged(const ApplyReport& report) {
  using Outcome = ApplyReport::Outcome;
  return report.outcome == Outcome::kPackageUnreadable ||
         (report.outcome == Outcome::kNotInstalled && report.failure &&
          report.failure->kind() == ErrorKind::kDamaged);
}

}  // namespace

int ExitCode(Ending ending) {
  switch (ending) {
    case Ending::kRefused:
    case Ending::kLaunched:
      return 0;
    case Ending::kNotLaunched:
    case Ending::kAbandoned:
      return 1;
    case Ending::kCancelled:
      break;
  }
  return 2;
}

UpdateRun::UpdateRun(Platform& platform, ProgramArguments arguments,
                     std::string public_key, TransferLimits limits,
                     StreamThreading streaming)
    : platform_(platform),
      arguments_(std::move(arguments)),
      built_in_key_(std::move(public_key)),
      transfer_{platform.tcp, platform.clock, platform.cancellation, limits,
                &platform.proxies},
      streaming_(std::move(streaming)),
      log_(platform.files, platform.clock) {}

Ending UpdateRun::Run() {
  const Ending ending = RunToItsEnd();
  UnlockWorkFolder(platform_.files, paths_.folder, std::move(folder_lock_));
  log_.Add(EndLine(ending));
  // A log that cannot be written changes nothing of the run.
  log_.Write();
  return ending;
}

Ending UpdateRun::RunToItsEnd() {
  try {
    return RunSteps();
  } catch (const Failure& failure) {
    if (failure.kind() == ErrorKind::kCancelled) return Ending::kCancelled;
    log_.Add(FailureLine(failure));
    ShowError(FailureBoxText(failure.what()));
  } catch (const std::bad_alloc&) {
    log_.Add(FailureLine(Failure(ErrorKind::kOutOfMemory, "Out of memory")));
    ShowError(FailureBoxText("Out of memory"));
  }
  // The quit request is always the run's last action, so after a failure
  // there is none.
  return Ending::kAbandoned;
}

Ending UpdateRun::RunSteps() {
  if (ActivatePreviousInstance(platform_.processes, platform_.ui,
                               kWindowCaption))
    return Ending::kRefused;
  paths_ = InstallPathsIn(platform_.files.ExecutableFolder());
  // A run that died half-way through an update is undone first, by the one
  // updater that may change the folder.
  if (HasUnfinishedWork(platform_.files, paths_.folder)) {
    if (!HoldFolderLock()) return LaunchMainProgram();
    const RecoveryResult recovery =
        RecoverInterruptedUpdate(platform_.files, paths_.folder);
    log_.Add(RecoveryLines(recovery));
    if (std::optional<std::string> text = RecoveryText(recovery)) {
      ShowError(*text);
      if (recovery.outcome == RecoveryResult::Outcome::kFailed)
        return LaunchMainProgram();
    }
  }
  const std::optional<Settings> settings =
      ReadSettings(platform_.files, paths_.settings_file);
  log_.Add(SettingsLine(paths_.settings_file, settings));
  if (!settings) return LaunchMainProgram();

  // The package fetched the time before stays, so that the next one need
  // only bring what changed; the document fetch empties the package file.
  KeepEarlierPackage(platform_.files, paths_.package_file);
  const FetchResult document =
      FetchDocument(transfer_, platform_.files, paths_.package_file,
                    settings->document_url, settings->fallback_address);
  log_.Add(FetchLines("document", document));
  if (!document.completed()) ShowServerError();
  const UpdateVerdict verdict =
      CheckUpdateInfo(document.text, settings->installed_version,
                      {settings->package_url, settings->fallback_address});
  log_.Add(VerdictLines(verdict, settings->installed_version));
  if (!verdict.newer || !HoldFolderLock()) return LaunchMainProgram();

  KillProgramProcesses(platform_.processes, paths_.main_program_path);
  // However the box is closed, the update goes on.
  ShowBox(kApplicationTitle, kUpdateStartText, BoxIcon::kNone);
  // The package is unpacked into the work folder, and hashed for its
  // signature, while it downloads; nothing of the installation changes
  // until it is complete and checked.
  const std::string key = PackagePublicKey(platform_.files, built_in_key_);
  // A package put together from the earlier one that proves wrong (its
  // signature, its data) is fetched whole once more.
  for (bool from_earlier = true;; from_earlier = false) {
    StreamingStage stream(platform_.files, paths_.folder, streaming_);
    Sha256 hash;
    UnpackWhileDownloading tap(stream, key.empty() ? nullptr : &hash);
    bool assembled = false;
    const FetchResult package =
        DownloadPackage(verdict.addresses, tap, from_earlier, assembled);
    if (package.stopped) {
      // The user closed the progress window: nothing changes, and the main
      // program starts as it was.
      stream.Discard();
      return LaunchMainProgram();
    }
    if (package.local_failure) {
      stream.Discard();
      ShowError(LocalDownloadText(*package.local_failure, paths_.package_file,
                                  paths_.folder));
      return LaunchMainProgram();
    }
    if (!package.completed()) {
      stream.Discard();
      ShowServerError();
      ShowInBrowser(platform_.browser, verdict.addresses.package_url);
      return Ending::kAbandoned;
    }
    if (std::optional<std::string> refusal =
            CheckSignature(verdict.document, key, hash.Hex())) {
      stream.Discard();
      if (assembled) {
        log_.Add(AssembledRefusedLine());
        continue;
      }
      ShowError(UnverifiedPackageText(*refusal));
      return LaunchMainProgram();
    }
    const StreamedPackage streamed = stream.Finish();
    const ApplyReport report =
        ApplyPackage(platform_.files, platform_.ui, platform_.cancellation,
                     paths_.package_file, paths_.folder, &streamed);
    log_.Add(ApplyLines(report));
    if (report.outcome == ApplyReport::Outcome::kCancelled)
      return Ending::kCancelled;
    if (assembled && ProvedDamaged(report)) {
      log_.Add(AssembledRefusedLine());
      continue;
    }
    for (const std::string& text :
         ApplyReportTexts(report, paths_.package_file, paths_.folder))
      ShowError(text);
    return LaunchMainProgram();
  }
}

bool UpdateRun::HoldFolderLock() {
  if (folder_lock_) return true;
  try {
    folder_lock_ = LockWorkFolder(platform_.files, paths_.folder);
  } catch (const Failure& failure) {
    // A folder without locks (a network share without them, no right to
    // write): as changeable as it ever was.
    log_.Add(FolderLockLine(&failure));
    return true;
  }
  if (folder_lock_) return true;
  log_.Add(FolderLockLine(nullptr));
  return false;
}

FetchResult UpdateRun::DownloadPackage(const UpdateAddresses& addresses,
                                       PackageTap& tap, bool from_earlier,
                                       bool& assembled) {
  std::unique_ptr<ProgressWindow> window = platform_.ui.CreateProgressWindow();
  ProgressDisplay progress(*window, platform_.ui, platform_.clock);
  if (from_earlier) {
    DeltaResult delta =
        FetchPackageDelta(transfer_, platform_.files, progress,
                          paths_.package_file, addresses.package_url,
                          addresses.fallback_address, &tap);
    log_.Add(DeltaLines(delta));
    if (delta.assembled || delta.stopped) {
      assembled = delta.assembled;
      FetchResult result;
      result.attempts = std::move(delta.requests);
      result.stopped = delta.stopped;
      return result;
    }
  }
  FetchResult result =
      FetchPackage(transfer_, platform_.files, progress, paths_.package_file,
                   addresses.package_url, addresses.fallback_address, &tap);
  log_.Add(FetchLines("package", result));
  return result;
}

std::optional<std::string> UpdateRun::CheckSignature(
    const UpdateDocument& document, const std::string& key,
    const std::string& sha256_hex) {
  // A program that knows its publisher's key installs only what that
  // publisher signed.
  if (key.empty()) {
    log_.Add(SignatureLine(false, std::nullopt));
    return std::nullopt;
  }
  std::optional<std::string> refusal =
      CheckPackageSignature(platform_.files, paths_.package_file, sha256_hex,
                            key, document.version, document.signature);
  log_.Add(SignatureLine(true, refusal));
  return refusal;
}

void UpdateRun::ShowBox(const std::string& caption, const std::string& text,
                        BoxIcon icon) {
  try {
    platform_.ui.ShowMessageBox(caption, text, icon);
  } catch (const Failure& failure) {
    // The run goes on as after a box the user closed; the log keeps what
    // the user was never told.
    log_.Add(BoxNotShownLine(text, failure));
  }
}

void UpdateRun::ShowServerError() {
  ShowBox(kServerErrorCaption, kServerErrorText, BoxIcon::kError);
}

void UpdateRun::ShowError(const std::string& text) {
  ShowBox(kApplicationTitle, text, BoxIcon::kError);
}

Ending UpdateRun::LaunchMainProgram() {
  const LaunchCommand command =
      BuildLaunchCommand(paths_.main_program, arguments_);
  log_.Add(LaunchLine(command.command_line));
  Ending ending = Ending::kLaunched;
  try {
    platform_.processes.Start(command);
  } catch (const Failure& failure) {
    log_.Add(LaunchFailedLine(failure));
    ShowError(NotLaunchedText(paths_.main_program, failure));
    ending = Ending::kNotLaunched;
  }
  platform_.ui.PostQuit();
  return ending;
}

int RunProgram(Platform& platform, ProgramArguments arguments,
               std::string public_key, TransferLimits limits,
               StreamThreading streaming) {
  platform.ui.Initialize();
  platform.ui.SetTitle(kApplicationTitle);
  const Ending ending = UpdateRun(platform, std::move(arguments),
                                  std::move(public_key), limits,
                                  std::move(streaming))
                            .Run();
  if (ending != Ending::kRefused && ending != Ending::kCancelled)
    platform.ui.RunMessageLoop(kWindowCaption, kWindowWidth, kWindowHeight);
  return ExitCode(ending);
}
