// Runs one fetch with the real POSIX services, for the end-to-end tests:
//   download_tool URL MODE FALLBACK [OPEN_LIMIT_MS RECEIVE_LIMIT_MS]
// MODE 1 fetches the package into "u.zip" next to this program with a
// progress display; any other mode fetches a document, whose text goes to
// standard output. When both attempts fail, the box the run shows then
// appears; standard error has a line "failed KIND TEXT" for every attempt
// that failed, and then the last line tells how the fetch went:
// "attempts=N completed=0|1". A failure that passes out of the fetch is
// written as "failure: TEXT" and ends the program with code 1.
#include <cstdio>
#include <memory>
#include <string>

#include "app/messages.h"
#include "base/failure.h"
#include "net/fetch.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
  if (argc != 4 && argc != 6) {
    std::fprintf(stderr,
                 "usage: %s URL MODE FALLBACK [OPEN_LIMIT_MS RECEIVE_LIMIT_MS]\n",
                 argv[0]);
    return 2;
  }
  Platform& platform = SystemPlatform();
  // Shorter limits let a test of a silent server take a second rather than
  // half a minute.
  Transfer transfer{platform.tcp, platform.clock, platform.cancellation, {}};
  if (argc == 6) {
    transfer.limits.open_ms = std::stoi(argv[4]);
    transfer.limits.receive_ms = std::stoi(argv[5]);
  }
  const std::string package = platform.files.ExecutableFolder() + "u.zip";
  const std::string url = argv[1];
  const std::string fallback = argv[3];
  FetchResult result;
  try {
    if (std::stoi(argv[2]) == 1) {
      std::unique_ptr<ProgressWindow> window =
          platform.ui.CreateProgressWindow();
      ProgressDisplay progress(*window, platform.ui, platform.clock);
      result = FetchPackage(transfer, platform.files, progress, package, url,
                            fallback);
    } else {
      result = FetchDocument(transfer, platform.files, package, url, fallback);
    }
  } catch (const Failure& failure) {
    std::fprintf(stderr, "failure: %s\n", failure.what());
    return 1;
  }
  if (!result.completed())
    platform.ui.ShowMessageBox(kServerErrorCaption, kServerErrorText,
                               BoxIcon::kError);
  std::fwrite(result.text.data(), 1, result.text.size(), stdout);
  for (const Attempt& attempt : result.attempts)
    if (attempt.failure)
      std::fprintf(stderr, "failed %s %s\n",
                   std::string(KindName(attempt.failure->kind())).c_str(),
                   attempt.failure->what());
  std::fprintf(stderr, "attempts=%zu completed=%d\n", result.attempts.size(),
               result.completed() ? 1 : 0);
  return 0;
}
