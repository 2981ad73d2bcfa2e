// The terminal's stand-in for the windowing toolkit.
#include "platform/posix/user_interface_posix.h"

#include <signal.h>
#include <unistd.h>

#include <cstdio>

namespace {

sigset_t ClosingSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&set, sig);
  return set;
}

}  // namespace

void PosixUserInterface::Initialize() {
  sigset_t set = ClosingSignals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void PosixUserInterface::ShowMessageBox(const std::string& caption,
                                        const std::string& text, BoxIcon) {
  std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
  std::fflush(stderr);
  if (isatty(STDIN_FILENO)) {
    int c;
    while ((c = std::getchar()) != EOF && c != '\n') {
    }
  }
}

void PosixUserInterface::RunMessageLoop(const std::string&, int, int) {
  if (quit_requested_) return;
  sigset_t set = ClosingSignals();
  int sig;
  while (sigwait(&set, &sig) != 0) {
  }
}
