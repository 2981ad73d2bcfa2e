// The form `Tupdate`: start-up, the launch step and the end of the run.
#include "app/auto.h"

#include <exception>
#include <new>
#include <optional>

#include "app/check_update_info.h"
#include "app/process_control.h"
#include "app/settings.h"
#include "app/text.h"
#include "apply/browser_address.h"
#include "apply/extract_package.h"
#include "apply/verify_package.h"
#include "net/download.h"
#include "platform/failure.h"

namespace {

// Serves both as the title of the message boxes shown here and as the application title set in
// RunProgram.
constexpr char kApplicationTitle[] = "Update";
constexpr char kMainExeName[] = "Velto20.exe";
constexpr char kSettingsFile[] = "main_serial.txt";

}  // namespace

Tupdate::Tupdate(Platform& platform, std::vector<std::string> arguments,
                 std::string public_key)
    : ClientSocket1(platform.tcp),
      platform_(platform),
      arguments_(std::move(arguments)),
      built_in_key_(std::move(public_key)) {}

void Tupdate::FormCreate() {
  RunStep([this] { StartUp(); });
}

// The failure text is only stored inside the handlers and shown after them, so the box comes once
// the step has been unwound.
void Tupdate::RunStep(const std::function<void()>& step) {
  std::optional<std::string> failure;
  try {
    // The bad_alloc handler stands first because that type derives from std::exception, and the
    // general handler would take it otherwise.
    step();
  } catch (const std::bad_alloc&) {
    failure = "Out of memory";
  } catch (const std::exception& error) {
    failure = error.what();
  }
  // Tested before the box and the assignment below, so a refusal stays kRefused instead of turning
  // into kAbandoned.
  if (ending_ == Ending::kRefused) return;
  if (failure)
    platform_.ui.ShowMessageBox(kApplicationTitle, WithFullStop(*failure),
                                BoxIcon::kError);
  // The quit request is always the run's last action, so a failure means
  // there is none.
  ending_ = quit_requested_ ? Ending::kLaunched : Ending::kAbandoned;
}

void Tupdate::StartUp() {
  DownloadState = 0;
  // The design height of 73 drops to 0 here, so the message loop later gets a form of 252 by 0.
  height_ = 0;
  // Comes before any file or network access: a second copy must leave without reading settings,
  // updating or launching.
  if (ActivatePreviousInstance(platform_, caption_)) {
    ending_ = Ending::kRefused;
    return;
  }
  run_.MainExeName = kMainExeName;
  run_.SettingsFileName = platform_.files.ExecutableFolder() + kSettingsFile;
  // A missing settings file is no failure: the update is skipped and the main program starts at
  // once. A file that exists but cannot be read throws and ends in the failure box.
  if (!platform_.files.FileExists(run_.SettingsFileName)) {
    veltoNoUpdateAvailable();
    return;
  }
  Settings settings =
      ParseSettings(platform_.files.ReadFile(run_.SettingsFileName));
  // Both addresses must be stored before UpdateCheck, because Download already uses
  // FallbackAddress when it fetches the update document.
  run_.UpdateURL = settings.package_url;
  run_.FallbackAddress = settings.fallback_address;
  UpdateCheck(settings.installed_version, settings.document_url);
}

void Tupdate::UpdateCheck(const std::string& installed_version,
                          const std::string& document_url) {
  std::string document;
  Download(document_url, kTextMode, document);
  UpdateDocument read;
  const bool newer = CheckUpdateInfo(document, installed_version,
                                     run_.UpdateURL, run_.FallbackAddress,
                                     &read);
  // Kept in the form because the signature check needs them only after the package has been
  // downloaded.
  document_version_ = read.version;
  document_signature_ = read.signature;
  if (newer)
    veltoUpdateAvailable();
  else
    veltoNoUpdateAvailable();
}

void Tupdate::veltoUpdateAvailable() {
  KillProcessByName(platform_, run_.MainExeName);
  // However the box is closed, the update goes on.
  platform_.ui.ShowMessageBox(kApplicationTitle, "Update Start.",
                              BoxIcon::kNone);
  std::string unused;
  Download(run_.UpdateURL, kFileMode, unused);
  // Any value but 1 means the package is incomplete. The return skips the launch step, so RunStep
  // finds no quit request and sets kAbandoned.
  if (DownloadDone != 1) {
    OpenInternetExplorer(run_.UpdateURL);
    return;
  }
  // A program that knows its publisher's key installs only what that
  // publisher signed; otherwise it starts the main program as it was.
  const std::string key = PackagePublicKey(platform_, built_in_key_);
  // With an empty key the test stops before VerifyDownloadedPackage is called, and the package
  // goes straight to extraction.
  if (!key.empty() && !VerifyDownloadedPackage(platform_, key,
                                               document_version_,
                                               document_signature_)) {
    veltoNoUpdateAvailable();
    return;
  }
  veltoDownloadComplete();
}

void Tupdate::veltoDownloadComplete() {
  ExtractPackage(platform_);
  veltoNoUpdateAvailable();
}

void Tupdate::veltoNoUpdateAvailable() {
  platform_.processes.StartCommandLine(
      BuildLaunchCommandLine(run_.MainExeName, arguments_));
  platform_.ui.PostQuit();
  // Set last: if starting the program throws, this stays false and the run ends kAbandoned.
  quit_requested_ = true;
}

// The driver works on the form's own DownloadState and DownloadDone, which is how the caller
// learns the result. The leading :: selects the free function instead of this member.
void Tupdate::Download(const std::string& url, int mode, std::string& text) {
  ::Download({platform_, DownloadState, DownloadDone, run_.FallbackAddress},
             url, mode, text);
}

void Tupdate::OpenInternetExplorer(const std::string& url) {
  platform_.browser.Open(BrowserAddress(url));
}

int RunProgram(Platform& platform, std::vector<std::string> arguments,
               std::string public_key) {
  platform.ui.Initialize();
  platform.ui.SetTitle(kApplicationTitle);
  Tupdate update(platform, std::move(arguments), std::move(public_key));
  update.FormCreate();
  // An abandoned run enters the loop too, without a quit request, so its window stays open.
  if (update.ending() != Ending::kRefused)
    platform.ui.RunMessageLoop(update.Caption(), update.ClientWidth(),
                               update.Height());
  return 0;
}
