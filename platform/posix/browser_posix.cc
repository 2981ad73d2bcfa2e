// Showing an address in the desktop's web browser through xdg-open.
#include "platform/posix/browser_posix.h"

#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>

#include <cerrno>
#include <string>
#include <system_error>
#include <thread>

#include "platform/posix/spawn_posix.h"
#include "platform/posix/system_error.h"

namespace {

constexpr char kOpener[] = "xdg-open";

// The meaning of xdg-open's exit status, from its manual.
std::string OpenerStatusText(int status) {
  if (WIFSIGNALED(status))
    return std::string(kOpener) + " was ended by signal " +
           std::to_string(WTERMSIG(status));
  int code = WEXITSTATUS(status);
  std::string text =
      std::string(kOpener) + " ended with status " + std::to_string(code);
  switch (code) {
    case 1:
      return text + " (error in command line syntax)";
    case 2:
      return text + " (a file it was given does not exist)";
    case 3:
      return text + " (a required tool could not be found)";
    case 4:
      return text + " (the action failed)";
    default:
      return text;
  }
}

// Leaves `child` to a thread that collects it whenever it ends, so that it
// does not stay behind as a zombie while the updater remains open. The
// thread starts with every signal blocked: the closing signals must reach
// the message loop, never end the program through this thread.
void CollectLater(pid_t child) {
  sigset_t all, previous;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &previous);
  try {
    std::thread([child] {
      int status;
      while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
      }
    }).detach();
  } catch (const std::system_error&) {
    // Without a thread the ended opener stays a zombie until the updater
    // exits, which is harmless.
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

}  // namespace

void PosixBrowser::Open(const std::string& url) {
  pid_t child;
  if (int error = SpawnProgram(kOpener, {kOpener, url}, child)) {
    const Failure failure = SystemFailure(error, "start", kOpener);
    throw Failure(
        failure.kind(),
        std::string("Cannot start ") + kOpener + ": " + failure.what(), "start",
        kOpener);
  }

  const auto deadline = std::chrono::steady_clock::now() + wait_limit_;
  for (;;) {
    int status;
    pid_t ended = waitpid(child, &status, WNOHANG);
    if (ended == child) {
      if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return;
      throw Failure(
          ErrorKind::kOther,
          "The web browser could not be opened: " + OpenerStatusText(status),
          "open", url);
    }
    if (ended < 0 && errno != EINTR) return;  // already collected elsewhere
    if (std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  CollectLater(child);
}
