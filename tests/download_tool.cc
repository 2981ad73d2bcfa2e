// Runs one fetch with the real POSIX services, for the end-to-end tests:
//   download_tool URL MODE FALLBACK [OPEN_LIMIT_MS RECEIVE_LIMIT_MS]
// MODE 1 fetches the package into "u.zip" next to this program with a
// progress display; any other mode fetches a document, whose text goes to
// standard output. When both attempts fail, the box the run shows then
// appears; the last line on standard error tells how the fetch went:
// "attempts=N completed=0|1". A failure that passes out of the fetch is
// written as "failure: TEXT" and ends the program with code 1.
#include <cstdio>
#include <memory>
#include <string>

#include "app/messages.h"
#include "base/failure.h"
#include "net/fetch.h"
#include "platform/platform.h"

namespace {

// The system's TCP client with shorter time limits, so that a test of a
// silent server takes a second rather than half a minute.
class ShortLimits : public TcpClient {
 public:
  ShortLimits(TcpClient& inner, int open_ms, int receive_ms)
      : inner_(inner), open_ms_(open_ms), receive_ms_(receive_ms) {}
  void Open(const TcpPeer& peer, int) override { inner_.Open(peer, open_ms_); }
  int Send(std::string_view bytes, int) override {
    return inner_.Send(bytes, receive_ms_);
  }
  int Receive(char* buffer, int size, int) override {
    return inner_.Receive(buffer, size, receive_ms_);
  }
  void Close() override { inner_.Close(); }

 private:
  TcpClient& inner_;
  int open_ms_;
  int receive_ms_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 && argc != 6) {
    std::fprintf(stderr,
                 "usage: %s URL MODE FALLBACK [OPEN_LIMIT_MS RECEIVE_LIMIT_MS]\n",
                 argv[0]);
    return 2;
  }
  Platform& platform = SystemPlatform();
  ShortLimits limited(platform.tcp, argc == 6 ? std::stoi(argv[4]) : 0,
                      argc == 6 ? std::stoi(argv[5]) : 0);
  TcpClient& tcp = argc == 6 ? static_cast<TcpClient&>(limited) : platform.tcp;
  Transfer transfer{tcp, platform.clock, platform.cancellation, {}};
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
  std::fprintf(stderr, "attempts=%zu completed=%d\n", result.attempts.size(),
               result.completed() ? 1 : 0);
  return 0;
}
