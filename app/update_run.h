// One run of the updater, from the single-instance guard to the launch of
// the main program, and the program around it.
#pragma once

#include <string>
#include <vector>

#include "app/check_update_info.h"
#include "app/install_paths.h"
#include "app/run_log.h"
#include "apply/streaming_stage.h"
#include "net/fetch.h"
#include "net/http_get.h"
#include "platform/platform.h"

/// How a run ended.
enum class Ending {
  kRefused,      // another copy runs: end at once, no window, no loop
  kLaunched,     // the main program was started and the quit requested
  kNotLaunched,  // it could not be started: a box said so, quit requested
  kAbandoned,    // stopped without a quit request: the copy stays open
  kCancelled,    // the user or the system asked it to stop: end at once
};

/// The process's exit code after a run that ended so: 0 when the main
/// program was started or another copy was running, 1 after a failure box
/// or the browser step (however the copy is closed later), 2 when it was
/// cancelled.
int ExitCode(Ending ending);

/// The caption and size of the updater's one window, which exists only
/// once the run is over: a later start finds an open copy by the caption.
inline constexpr char kWindowCaption[] = "Autoupdate";
inline constexpr int kWindowWidth = 252;
inline constexpr int kWindowHeight = 0;

class UpdateRun {
 public:
  /// `arguments` are the updater's own, as the system gave them; they are
  /// forwarded to the main program, each whole. `public_key` (base64),
  /// when not empty, is the publisher's key that a package must be signed
  /// with; a key stamped into the program wins. `limits` end the
  /// transfers that would otherwise wait for ever. `streaming` says where
  /// the package is unpacked while it downloads.
  UpdateRun(Platform& platform, ProgramArguments arguments,
            std::string public_key = "", TransferLimits limits = {},
            StreamThreading streaming = {});

  /// The whole run. Never throws: a failure that no step handles is shown
  /// in the failure box and abandons the run; a cancellation ends it at
  /// once, the partial download removed, an apply in progress undone. Its
  /// log is written last.
  Ending Run();

 private:
  /// The run without its log's end: the ending, with every failure caught.
  Ending RunToItsEnd();
  Ending RunSteps();
  /// The package into the package file, with the progress window on the
  /// screen while it comes, each byte handed to `tap` too: put together
  /// from the earlier package where `from_earlier` allows it and that
  /// works (`assembled` then says so), else downloaded whole. Logs what
  /// it did.
  FetchResult DownloadPackage(const UpdateAddresses& addresses,
                              PackageTap& tap, bool from_earlier,
                              bool& assembled);
  /// The signature check where the program knows its publisher's `key`,
  /// of the package whose SHA-256 was taken as it came; the reason for the
  /// refusal when the package fails it.
  std::optional<std::string> CheckSignature(const UpdateDocument& document,
                                            const std::string& key,
                                            const std::string& sha256_hex);
  /// True when this run may change the installation's folder: it holds the
  /// work folder's lock, or the folder has no lock to take. False when
  /// another updater still holds it after a short wait.
  bool HoldFolderLock();
  /// Shows the box; one that cannot be shown is logged with its text, and
  /// the run goes on as after a box the user closed.
  void ShowBox(const std::string& caption, const std::string& text,
               BoxIcon icon);
  void ShowServerError();
  void ShowError(const std::string& text);
  /// Starts the main program with the forwarded arguments and requests the
  /// quit: the run's last action. A program that cannot be started is
  /// logged and shown.
  Ending LaunchMainProgram();

  Platform& platform_;
  ProgramArguments arguments_;
  std::string built_in_key_;
  Transfer transfer_;
  StreamThreading streaming_;
  InstallPaths paths_;
  RunLog log_;
  std::unique_ptr<FileLock> folder_lock_;
};

/// The program: application title, the run, then the message loop unless
/// the run was refused or cancelled. Returns the process exit code
/// (ExitCode).
int RunProgram(Platform& platform, ProgramArguments arguments,
               std::string public_key = "", TransferLimits limits = {},
               StreamThreading streaming = {});
