// The form `Tupdate`: owner of the run's state and of the whole update run,
// which takes place in its creation handler `FormCreate`.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/platform.h"

/// The process-wide strings of one run. Empty at the start.
struct RunState {
  std::string UpdateURL;         // the package URL
  std::string MainExeName;       // the main program's file name
  std::string SettingsFileName;  // full path of "main_serial.txt"
  std::string FallbackAddress;   // dotted IPv4 address of the update server
};

/// How a run ended.
enum class Ending {
  kRunning,    // FormCreate has not finished
  kRefused,    // another copy runs: end at once, no window, no loop
  kLaunched,   // the main program was started and the quit requested
  kAbandoned,  // stopped without a quit request: the copy stays open
};

class Tupdate {
 public:
  /// `arguments` are the updater's command-line arguments without its own
  /// path; they are forwarded to the main program.
  /// `public_key` (base64), when not empty, is the publisher's key that a
  /// package must be signed with; a key stamped into the program wins.
  Tupdate(Platform& platform, std::vector<std::string> arguments,
          std::string public_key = "");

  /// The creation handler: the whole update run. Never throws; a failure
  /// that no step handles is shown in the failure box and abandons the run.
  void FormCreate();

  /// Applies a downloaded update: extracts "u.zip" over the executable's
  /// folder, showing each problem it meets in a box of its own, then runs
  /// the launch step. Only an error of another kind (out of memory) leaves
  /// it, and then nothing is launched.
  void veltoDownloadComplete();

  /// The launch step: starts the main program with the forwarded arguments
  /// and requests the quit.
  void veltoNoUpdateAvailable();

  /// The update sequence: ends every running main program, announces the
  /// update, downloads the package into "u.zip" and applies it, or, when
  /// the download did not complete, shows the package's address in the web
  /// browser and leaves the run abandoned.
  void veltoUpdateAvailable();

  /// The download driver over the form's socket, state and the run's
  /// fallback address; see net/download.h.
  void Download(const std::string& url, int mode, std::string& text);

  /// The browser fallback: shows `url` in the web browser, with "http://"
  /// in front when it has no scheme. Nothing is launched and no quit is
  /// requested afterwards, so the run is abandoned. Throws Failure when the
  /// address is not a web address (nothing is opened) or the browser cannot
  /// show it.
  void OpenInternetExplorer(const std::string& url);

  /// Runs `step` the way the creation handler runs the update: a failure
  /// that leaves it is shown in the failure box, and the run ends launched
  /// when the quit was requested, otherwise abandoned. Never throws.
  void RunStep(const std::function<void()>& step);

  const std::string& Caption() const { return caption_; }
  int ClientWidth() const { return client_width_; }
  int Height() const { return height_; }
  Ending ending() const { return ending_; }
  RunState& run() { return run_; }

  std::int32_t DownloadDone = 0;
  std::int32_t DownloadState = 0;
  TcpClient& ClientSocket1;

 private:
  void StartUp();
  void UpdateCheck(const std::string& installed_version,
                   const std::string& document_url);

  Platform& platform_;
  std::vector<std::string> arguments_;
  std::string built_in_key_;
  // What the update document said: the version and the package signature.
  std::string document_version_;
  std::string document_signature_;
  RunState run_;
  Ending ending_ = Ending::kRunning;
  bool quit_requested_ = false;

  // The form's design.
  std::string caption_ = "Autoupdate";
  int client_width_ = 252;
  int height_ = 73;
};

/// The program entry: application title, the form and its run, then the
/// message loop. Returns the process exit code, always 0.
/// `public_key` as for Tupdate.
int RunProgram(Platform& platform, std::vector<std::string> arguments,
               std::string public_key = "");
