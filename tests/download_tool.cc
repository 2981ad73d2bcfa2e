// Runs one download with the real POSIX services, for the end-to-end tests:
//   download_tool URL MODE FALLBACK [OPEN_LIMIT_MS RECEIVE_LIMIT_MS]
// "u.zip" lands next to this program. Standard output gets the text of a
// text-mode download; the last line on standard error gives the form's
// fields, after any message box. A failure that passes out of the download
// is written as "failure: TEXT" and ends the program with code 1.
#include <cstdint>
#include <cstdio>
#include <string>

#include "net/download.h"
#include "platform/failure.h"
#include "platform/platform.h"

namespace {

// The system's TCP client with shorter time limits, so that a test of a
// silent server takes a second rather than half a minute.
class ShortLimits : public TcpClient {
 public:
  ShortLimits(TcpClient& inner, int open_ms, int receive_ms)
      : inner_(inner), open_ms_(open_ms), receive_ms_(receive_ms) {}
  void SetHost(const std::string& host) override { inner_.SetHost(host); }
  void SetAddress(const std::string& a) override { inner_.SetAddress(a); }
  void SetPort(int port) override { inner_.SetPort(port); }
  void SetTimeLimits(int, int) override {
    inner_.SetTimeLimits(open_ms_, receive_ms_);
  }
  void Open() override { inner_.Open(); }
  int Send(std::string_view bytes) override { return inner_.Send(bytes); }
  int Receive(char* buffer, int size) override {
    return inner_.Receive(buffer, size);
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
  Platform& system = SystemPlatform();
  ShortLimits limited(system.tcp, argc == 6 ? std::stoi(argv[4]) : 0,
                      argc == 6 ? std::stoi(argv[5]) : 0);
  Platform platform{system.files, system.processes, system.ui,
                    argc == 6 ? static_cast<TcpClient&>(limited) : system.tcp,
                    system.clock,    system.archives,  system.browser};
  std::int32_t state = 0;
  std::int32_t done = 0;
  const std::string fallback = argv[3];
  std::string text;
  try {
    Download({platform, state, done, fallback}, argv[1], std::stoi(argv[2]),
             text);
  } catch (const Failure& failure) {
    std::fprintf(stderr, "failure: %s\n", failure.what());
    return 1;
  }
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fprintf(stderr, "DownloadState=%d DownloadDone=%d\n", state, done);
  return 0;
}
