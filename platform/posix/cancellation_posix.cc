// The closing signals of a POSIX system as the run's cancellation.
#include "platform/posix/cancellation_posix.h"

#include <signal.h>

#include <csignal>

namespace {

volatile std::sig_atomic_t g_requested = 0;

extern "C" void OnClosingSignal(int) { g_requested = 1; }

constexpr int kClosingSignals[] = {SIGTERM, SIGINT, SIGHUP};

}  // namespace

void SignalCancellation::Install() {
  struct sigaction action = {};
  action.sa_handler = OnClosingSignal;
  sigemptyset(&action.sa_mask);
  // No SA_RESTART: a wait in progress returns, and its loop asks again.
  action.sa_flags = 0;
  for (int signal : kClosingSignals) sigaction(signal, &action, nullptr);
}

bool SignalCancellation::Requested() { return g_requested != 0; }

void SignalCancellation::WaitForSignal() {
  sigset_t closing, previous;
  sigemptyset(&closing);
  for (int signal : kClosingSignals) sigaddset(&closing, signal);
  // Blocked while the flag is looked at, so that no signal slips in
  // between the look and the wait.
  pthread_sigmask(SIG_BLOCK, &closing, &previous);
  sigset_t waiting = previous;
  for (int signal : kClosingSignals) sigdelset(&waiting, signal);
  while (!g_requested) sigsuspend(&waiting);
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}
